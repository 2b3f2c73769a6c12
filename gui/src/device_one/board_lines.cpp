/*
 * Reads board attributes directly and writes them by running a shell echo. Reads look at the first
 * character only, so a trailing newline doesn't matter. The rear camera command is the one call
 * here that sleeps.
 */
#include "device_one/board_lines.h"

#include <cstdio>

#include "mms/mmstools.h"
#include "platform/platform.h"
#include "sysio/tools.h"

const char *const ACC_ATTRIBUTE = "/sys/devices/platform/mavo-gpio/acc";
const char *const REAR_CHECK_ATTRIBUTE = "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/check";

namespace {

constexpr const char *kRearPower = "/sys/devices/platform/mavo-gpio/rcamenable";
constexpr const char *kRearCommand = "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/utc";
constexpr unsigned kRearCommandMs = 500;

}  // namespace

void board_echo(int value, const char *path)
{
    char command[160];
    snprintf(command, sizeof command, "/bin/echo %d > %s", value, path);
    plat_system(command);
}

bool board_line_is_one(const char *path)
{
    char text[8] = {};
    return read_sysfs(path, text, sizeof text) >= 0 && text[0] == '1';
}

int board_acc()
{
    char text[8] = {};
    if (read_sysfs(ACC_ATTRIBUTE, text, sizeof text) < 0)
        return 1;
    // The line is active low: "0" gives 1 and "1" gives 0.
    return text[0] == '0' ? 1 : 0;
}

void board_rear_power(bool on) { board_echo(on ? 1 : 0, kRearPower); }

bool board_rear_connected() { return board_line_is_one(REAR_CHECK_ATTRIBUTE); }

void board_rear_command(int code)
{
    if (code >= 0)
        board_echo(code, kRearCommand);
    // Blocks the caller for the full 500 ms, even for a negative code. Code 10, for example,
    // writes 10, waits, then writes 0.
    msleep(kRearCommandMs);
    board_echo(0, kRearCommand);
}
