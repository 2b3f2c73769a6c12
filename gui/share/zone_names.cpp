// Writes the language files' names of the time zones, which the clock
// screen shows through the framework's translator: DIR/CODE.xml for each
// language code the board sets.
#include <cstdio>
#include <string>

#include "system/services/timezone.h"

namespace {

constexpr int kLanguages[] = {1, 2, 3, 12};

bool write_language(const std::string &path)
{
    FILE *out = std::fopen(path.c_str(), "w");
    if (!out)
        return false;
    std::fprintf(out, "<language>\n");
    for (int zone = 0; zone < TIMEZONE_COUNT; ++zone)
        std::fprintf(out, "  <text key=\"%s\" value=\"%s\"/>\n", timezone_key(zone).c_str(),
                     timezone_name(zone).c_str());
    std::fprintf(out, "</language>\n");
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dashui_zone_names DIR\n");
        return 2;
    }
    for (int code : kLanguages) {
        const std::string path = std::string(argv[1]) + "/" + std::to_string(code) + ".xml";
        if (!write_language(path)) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
