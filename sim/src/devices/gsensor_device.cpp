/*
 * Plays the G-sensor's sysfs directory under the simulation root: setup writes the attribute files
 * with their starting text and a sample at rest, and later writes replace the sample. Files are
 * written under a temporary name and then renamed, so a reader finds the old content or the new,
 * never half of it.
 */
#include "sim/gsensor_device.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <string>

#include "sim/sim_root.h"

namespace {

std::string dir() { return sim_root() + "/sys/devices/virtual/input/input0"; }

bool write_whole(const std::string &path, const void *bytes, size_t size)
{
    const std::string temp = path + ".tmp";
    FILE *file = fopen(temp.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = fwrite(bytes, 1, size, file) == size;
    // The close comes before the rename, and a failed write or close skips the rename, leaving the
    // previous file in place.
    return fclose(file) == 0 && ok && rename(temp.c_str(), path.c_str()) == 0;
}

bool write_text(const char *name, const char *text)
{
    return write_whole(dir() + "/" + name, text, std::char_traits<char>::length(text));
}

}  // namespace

int sim_gsensor_setup()
{
    if (sim_root().empty())
        return -1;
    // Not checked here: if the directory can't be made, the first attribute write fails and setup
    // returns -1.
    std::error_code error;
    std::filesystem::create_directories(dir(), error);
    static const struct {
        const char *name;
        const char *text;
    } attributes[] = {{"name", "gsensor\n"}, {"probing", "1\n"}, {"enable", "0\n"}, {"bandwidth", "0\n"},
                      {"delay", "0\n"},      {"range", "0\n"},   {"gather", "0\n"}};
    const bool written = std::all_of(std::begin(attributes), std::end(attributes),
                                     [](const auto &a) { return write_text(a.name, a.text); });
    if (!written)
        return -1;
    return sim_gsensor_write(SIM_GSENSOR_REST, SIM_GSENSOR_REST, SIM_GSENSOR_REST);
}

int sim_gsensor_remove()
{
    if (sim_root().empty())
        return -1;
    std::error_code error;
    std::filesystem::remove_all(dir(), error);
    return error ? -1 : 0;
}

int sim_gsensor_write(int16_t x, int16_t y, int16_t z)
{
    const int16_t axes[3] = {x, y, z};
    // Two bytes an axis, low byte first, and the last two stay zero: x = -2 is 0xFFFE and is
    // stored as FE FF.
    uint8_t sample[8] = {};
    for (int axis = 0; axis < 3; ++axis) {
        sample[axis * 2] = static_cast<uint8_t>(axes[axis] & 0xFF);
        sample[axis * 2 + 1] = static_cast<uint8_t>((axes[axis] >> 8) & 0xFF);
    }
    return write_whole(dir() + "/value", sample, sizeof sample) ? 0 : -1;
}
