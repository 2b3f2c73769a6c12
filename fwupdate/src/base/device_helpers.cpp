/*
 * Turns each device request into shell commands for plat_system(), mostly an echo into a sysfs or
 * proc file; setDeviceMode() issues two. The display refresh alone goes through the framework's
 * frame buffer object instead.
 */
#include "base/device_helpers.h"

#include <cstdio>
#include <iterator>

#include "mms/mmsfb.h"
#include "platform/platform.h"

namespace {

constexpr const char *kBacklight = "/sys/devices/platform/mavo-gpio/backlight";
constexpr const char *kTouch = "/proc/ak4184";
constexpr const char *kGpioMode = "/sys/devices/platform/mavo-gpio/mode";
constexpr const char *kI2cMode = "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0060/mode";

// The level is the index and the table's size is the upper bound, so a new row widens the accepted
// range by itself.
const char *const kVolumeCommands[] = {
    "/usr/bin/amixer cset numid=17  0", "/usr/bin/amixer cset numid=17 15",
    "/usr/bin/amixer cset numid=17 18", "/usr/bin/amixer cset numid=17 21",
    "/usr/bin/amixer cset numid=17 24", "/usr/bin/amixer cset numid=17 26",
};
const int kBacklightValues[] = {500, 1600, 2900, 5000};

void echo_number(int value, const char *path)
{
    char command[128];
    snprintf(command, sizeof command, "/bin/echo %d > %s", value, path);
    plat_system(command);
}

}  // namespace

void setVolumeLevel(int level)
{
    if (level >= 0 && level < int(std::size(kVolumeCommands)))
        plat_system(kVolumeCommands[level]);
}

void setBacklightLevel(int level)
{
    // Unlike the volume, an unknown level still writes: 2 gives 2900, while 4 and -1 both give 0.
    bool known = level >= 0 && level < int(std::size(kBacklightValues));
    echo_number(known ? kBacklightValues[level] : 0, kBacklight);
}

void setTouchEnable(bool on)
{
    char command[128];
    snprintf(command, sizeof command, "/bin/echo %s > %s", on ? "i" : "d", kTouch);
    plat_system(command);
}

void setDeviceMode(int mode)
{
    echo_number(mode, kGpioMode);
    echo_number(mode, kI2cMode);
}

int requestDisplayRefresh() { return mmsfb ? mmsfb->getFBDev()->requestRefresh() : -1; }
