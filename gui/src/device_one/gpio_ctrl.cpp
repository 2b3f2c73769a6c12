/*
 * Forwards each request to the shared board helpers, adding the sysfs path where one is needed;
 * nothing is remembered between calls, and the one instance is built on first use.
 */
#include "device_one/gpio_ctrl.h"

#include "device_one/board_lines.h"

namespace {

constexpr const char *kGpsPower = "/sys/devices/platform/mavo-gpio/gpsenable";
constexpr const char *kGpsDetect = "/sys/devices/platform/report/gpsdec";
constexpr const char *kNaviDetect = "/sys/devices/platform/report/navidec";

}  // namespace

GpioCtrl *GpioCtrl::getInstance()
{
    static GpioCtrl instance;
    return &instance;
}

void GpioCtrl::setGpsPower(bool on) { board_echo(on ? 1 : 0, kGpsPower); }

bool GpioCtrl::isGpsDetected() { return board_line_is_one(kGpsDetect); }

bool GpioCtrl::isNaviDetected() { return board_line_is_one(kNaviDetect); }

int GpioCtrl::getAcc() { return board_acc(); }
