/*
 * Plays a firmware flashing program without writing to any target. A run logs its command line,
 * reads the whole image to log its size and hash, waits for a configurable time and then ends with
 * success or a configured failure. The outcome goes to the journal and into the exit code.
 * Settings live in a small text file of key and value words under the simulator's root, which one
 * function rewrites and each run that gets past the image reads afresh, so they carry over between
 * processes.
 */
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "sim/sim_journal.h"
#include "sim/sim_programs.h"
#include "sim/sim_root.h"

const char *const SIM_FLASH_TOOL_PATH = "/bin/pxl7740_fwup";

namespace {

constexpr int kFailed = 1;
// Covers an unreadable image as well as missing options.
constexpr int kBadUse = 2;
constexpr long kDefaultImageMs = 400;

std::string conf_path() { return sim_root() + "/sim/flashtool.conf"; }

// A missing file gives an empty map, so the defaults apply. Lines with fewer than two words are
// skipped, words after the second are ignored, and the last line for a key wins.
std::map<std::string, std::string> load_conf()
{
    std::map<std::string, std::string> conf;
    std::ifstream in(conf_path());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, value;
        if (words >> key >> value)
            conf[key] = value;
    }
    return conf;
}

// Starts at the FNV-1a offset basis, so an empty image still has a defined hash.
struct ImageSum {
    uint64_t bytes = 0;
    uint32_t fnv = 2166136261u;
};

bool sum_image(const char *path, ImageSum &sum)
{
    char host[PATH_MAX];
    if (sim_map_path(path, host, sizeof host) != 0)
        return false;
    FILE *image = fopen(host, "rb");
    if (!image)
        return false;
    unsigned char block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, image)) > 0) {
        for (size_t i = 0; i < got; i++)
            sum.fnv = (sum.fnv ^ block[i]) * 16777619u;
        sum.bytes += got;
    }
    // fread returns 0 at the end and on an error alike; only ferror tells a complete sum from a
    // partial one.
    bool ok = !ferror(image);
    fclose(image);
    return ok;
}

}  // namespace

int sim_flash_tool_main(int argc, const char *const argv[])
{
    std::string line;
    for (int i = 0; i < argc; i++)
        line += std::string(i ? " " : "") + argv[i];
    sim_journal("flash: %s", line.c_str());
    const char *image = nullptr;
    const char *target = nullptr;
    // Options are taken in pairs: an unknown one is skipped with its value, and a last word
    // without a partner is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "-f") == 0)
            image = argv[i + 1];
        else if (strcmp(argv[i], "-t") == 0)
            target = argv[i + 1];
    }
    if (!image || !target) {
        sim_journal("flash: usage: -f IMAGE -t TARGET");
        return kBadUse;
    }
    ImageSum sum;
    if (!sum_image(image, sum)) {
        sim_journal("flash: %s: cannot read %s: %s", target, image, strerror(errno));
        return kBadUse;
    }
    sim_journal("flash: %s: image %s, %llu bytes, fnv1a %08x", target, image,
                static_cast<unsigned long long>(sum.bytes), sum.fnv);
    std::map<std::string, std::string> conf = load_conf();
    // Text that is not a number reads as 0, which means no wait, as does a negative value.
    long imageMs = conf.count("image_ms") ? strtol(conf["image_ms"].c_str(), nullptr, 10) : kDefaultImageMs;
    usleep(static_cast<useconds_t>(imageMs > 0 ? imageMs : 0) * 1000);
    // Checked after the wait, so a failing run takes as long as a good one; only an exact target
    // name matches.
    if (conf.count("fail") && conf["fail"] == target) {
        sim_journal("flash: %s: failed (as configured)", target);
        return kFailed;
    }
    sim_journal("flash: %s: done", target);
    return 0;
}

// A null or empty value removes the key. The whole file is written anew, and since load_conf reads
// single words, a value with a space would come back cut short.
int sim_flash_tool_set(const char *key, const char *value)
{
    std::map<std::string, std::string> conf = load_conf();
    if (value && *value)
        conf[key] = value;
    else
        conf.erase(key);
    std::ofstream out(conf_path(), std::ios::trunc);
    for (const auto &[name, setting] : conf)
        out << name << ' ' << setting << '\n';
    // Closing first flushes the data, so a failed write shows in the stream state tested next.
    out.close();
    return out ? 0 : -1;
}
