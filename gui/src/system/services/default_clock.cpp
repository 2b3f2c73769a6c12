/*
 * Checks the system clock's local year and, when it is before 2017, sets a fixed date and copies
 * it to the hardware clock.
 */
#include "system/services/default_clock.h"

#include <ctime>

#include "mms/mmstools.h"
#include "platform/platform.h"
#include "sysio/console.h"

namespace {

constexpr int kFirstValidYear = 2017;
constexpr unsigned kHardwareClockPauseMs = 1000;

}  // namespace

bool SetSysDefaultDateTime()
{
    time_t now = plat_time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    if (local.tm_year + 1900 >= kFirstValidYear)
        return false;
    struct tm reset {};
    // tm_year counts from 1900, giving 117, and tm_mon from 0, so 1 is February.
    reset.tm_year = kFirstValidYear - 1900;
    reset.tm_mon = 1;
    reset.tm_mday = 1;
    // Lets mktime work out whether daylight saving applies.
    reset.tm_isdst = -1;
    struct timespec wall {};
    wall.tv_sec = mktime(&reset);
    if (wall.tv_sec == time_t(-1)) {
        ERROR_LINE("the default date does not convert");
        return false;
    }
    if (plat_set_wall_clock(&wall) != 0)
        ERROR_LINE("the clock was not set");
    // Writes the system time to the hardware clock in UTC.
    plat_system("/sbin/hwclock -uw");
    msleep(kHardwareClockPauseMs);
    INFO("Reset RTC Time");
    INFO("Reset RTC Time");
    return true;
}
