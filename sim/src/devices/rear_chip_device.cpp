/*
 * Serves the rear camera chip's check attribute through the device registry, with a file under the
 * device root holding the plug state. Opening copies the file's text into the handle, and reads
 * hand out that copy piece by piece. Writes to the attribute are checked but do not alter the
 * state; sim_rear_camera_plug sets it for the same path.
 */
#include "sim/rear_chip_device.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "sim/sim_device.h"
#include "sim/sim_root.h"
#include "switch_file.h"

const char *const SIM_REAR_CHECK_PATH = "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/check";

namespace {

// What one open reads: the plug state when it was opened.
struct check_open {
    std::string text;
    // Never passes text.size(), which keeps the subtraction in read_check from wrapping around.
    size_t at = 0;
};

void *open_check(const char *path, int)
{
    char host[PATH_MAX];
    if (sim_map_path(path, host, sizeof host) != 0)
        return nullptr;
    // A board without the chip has no attribute.
    FILE *state = fopen(host, "r");
    if (!state)
        return nullptr;
    auto *open = new check_open;
    char block[16];
    // Reads until fread returns nothing, so the text may be longer than one block.
    for (size_t got; (got = fread(block, 1, sizeof block, state)) > 0;)
        open->text.append(block, got);
    fclose(state);
    return open;
}

int close_check(void *handle)
{
    delete static_cast<check_open *>(handle);
    return 0;
}

ssize_t read_check(void *handle, void *buf, size_t len)
{
    auto *open = static_cast<check_open *>(handle);
    // With "1\n" and a one-byte buffer, reads give "1", then the newline, then 0 for the end.
    size_t count = std::min(len, open->text.size() - open->at);
    memcpy(buf, open->text.data() + open->at, count);
    open->at += count;
    return static_cast<ssize_t>(count);
}

// Arming takes 1 or 0; the reading stays the camera's.
ssize_t write_check(void *, const void *buf, size_t len)
{
    std::string word(static_cast<const char *>(buf), len);
    // Lets the output of echo through, which ends in a newline.
    while (!word.empty() && (word.back() == '\n' || word.back() == ' '))
        word.pop_back();
    if (word != "0" && word != "1") {
        errno = EINVAL;
        return -1;
    }
    // Counts the trimmed characters too; a smaller number would look like a short write and invite
    // a retry.
    return static_cast<ssize_t>(len);
}

const sim_device_ops check_ops = {open_check, close_check, read_check, write_check,
                                  nullptr,    nullptr,     nullptr,    nullptr};

}  // namespace

void sim_rear_chip_attach()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        if (sim_device_register(SIM_REAR_CHECK_PATH, &check_ops) != 0)
            fprintf(stderr, "rear chip: %s is already served\n", SIM_REAR_CHECK_PATH);
    });
}

// A handle that is already open keeps its old text, so a reader must reopen the attribute to see
// the change.
int sim_rear_camera_plug(bool plugged)
{
    return switch_file_write(SIM_REAR_CHECK_PATH, plugged ? "1\n" : "0\n");
}
