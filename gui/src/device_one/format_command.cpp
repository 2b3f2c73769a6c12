/*
 * Builds the formatter's command line from a preset's region shares and a device path. The checked
 * entry first admits the device, then measures a trial line, and only then has the plain entry
 * fill the caller's buffer, which stays untouched on refusal.
 */
#include "device_one/format_command.h"

#include <cstdio>
#include <cstring>

#include "device_one/card_volume.h"
#include "sysio/console.h"

const char *const FORMATTER_PATH = "/nand1/kestovia/bin/mkfs.zefs";
const char *const VOLUME_LABEL = "KESTOVIA";

namespace {

// Shares of the regions, by preset (normal, parking, time-lapse, event,
// then the three small ones).
const char *const kShares[] = {
    "20/40/10/30/1/1/1", "30/20/20/30/1/1/1", "40/30/10/20/1/1/1", "50/20/20/10/1/1/1", "50/30/10/10/1/1/1",
};
constexpr int kPresets = sizeof kShares / sizeof kShares[0];

int line_of(int preset, char buffer[FORMAT_COMMAND_SIZE], const char *device)
{
    // Row 0 also serves negative and too large presets, so the table is not read out of bounds.
    const char *shares = kShares[preset > 0 && preset < kPresets ? preset : 0];
    return snprintf(buffer, FORMAT_COMMAND_SIZE, "%s -n %s -F 32 -s 128 %s -P %s", FORMATTER_PATH,
                    VOLUME_LABEL, device, shares);
}

}  // namespace

void genFormatCommand(int preset, char buffer[FORMAT_COMMAND_SIZE], const char *device)
{
    line_of(preset, buffer, device);
    console_trace("genFormatCommand", "genFormatCommand", __LINE__, "%s", buffer);
}

bool format_command_checked(int preset, const char *device, char buffer[FORMAT_COMMAND_SIZE])
{
    if (!device || (strcmp(device, SD_PARTITION_DEVICE) != 0 && strcmp(device, SD_WHOLE_DEVICE) != 0)) {
        ERROR_LINE("not a card device: %s", device ? device : "(none)");
        return false;
    }
    char whole[FORMAT_COMMAND_SIZE * 2];
    int length = line_of(preset, whole, device);
    // snprintf returns the length the full line needs, even when it cuts it: 127 still fits beside
    // the closing zero, 128 does not.
    if (length < 0 || size_t(length) >= FORMAT_COMMAND_SIZE) {
        ERROR_LINE("the format command does not fit its buffer");
        return false;
    }
    genFormatCommand(preset, buffer, device);
    return true;
}
