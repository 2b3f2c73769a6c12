#include "device_one/board_lines.h"

#include <cstdio>

#include "mms/mmstools.h"
#include "platform/platform.h"
#include "utils/tools.h"

const char *const ACC_ATTRIBUTE = "/sys/devices/platform/mavo-gpio/acc";

namespace {

constexpr const char *kRearPower = "/sys/devices/platform/mavo-gpio/rcamenable";
constexpr const char *kRearCheck = "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/check";
constexpr const char *kRearOutReport = "/sys/devices/platform/report/r_out_enable";
constexpr const char *kRearInReport = "/sys/devices/platform/report/r_in_enable";
constexpr unsigned kPowerOffMs = 50;
constexpr unsigned kPowerOnMs = 2000;
constexpr unsigned kChipSettleMs = 5000;

void echo(int value, const char *path)
{
    char command[160];
    snprintf(command, sizeof command, "/bin/echo %d > %s", value, path);
    plat_system(command);
}

}  // namespace

int board_acc()
{
    char text[8] = {};
    if (read_sysfs(ACC_ATTRIBUTE, text, sizeof text) < 0)
        return 1;
    return text[0] == '0' ? 1 : 0;
}

void board_rear_power(bool on) { echo(on ? 1 : 0, kRearPower); }

bool board_rear_connected()
{
    char text[8] = {};
    return read_sysfs(kRearCheck, text, sizeof text) >= 0 && text[0] == '1';
}

void board_rear_reports_off()
{
    echo(0, kRearOutReport);
    echo(0, kRearInReport);
}

void board_rear_chip_reset()
{
    board_rear_power(false);
    msleep(kPowerOffMs);
    board_rear_power(true);
    msleep(kPowerOnMs);
    msleep(kChipSettleMs);
}
