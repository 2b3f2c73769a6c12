/*
 * Drives panel refreshes in one of two ways at a time: the driver's own continuous refresh, or a
 * timer here that requests them one by one. Switching either way first ends the other, and the
 * flags record which is active. Driver refresh needs openRefresh to have succeeded; timed requests
 * fall back to the frame buffer until then. Touch and backlight are plain shell echoes.
 */
#include "device_one/lcd_ctrl.h"

#include <fcntl.h>

#include <cstdio>

#include "mms/mmsfb.h"
#include "mms/mmstimer.h"
#include "platform/platform.h"
#include "qv_mux/qv_mux_abi.h"
#include "system/services/environment.h"

const char *const FBREFRESH_PATH = QV_MUX_FBREFRESH_PATH;

namespace {

constexpr const char *kTouch = "/proc/tcc_ts";
constexpr const char *kBacklight = "/sys/devices/platform/mavo-gpio/backlight";
constexpr unsigned kBurstMs = 35;
constexpr int kBurstRefreshes = 3;

void echo(const char *value, const char *path)
{
    char command[128];
    snprintf(command, sizeof command, "/bin/echo %s > %s", value, path);
    plat_system(command);
}

}  // namespace

LcdCtrl *LcdCtrl::getInstance()
{
    static LcdCtrl *instance = new LcdCtrl();
    return instance;
}

LcdCtrl::LcdCtrl() : timer_(std::make_unique<MMSTimer>(false))
{
    timer_->timeOut.connect([this] { onRefreshTimer(); });
}

LcdCtrl::~LcdCtrl()
{
    timer_->stop();
    if (fd_ > 0)
        plat_close(fd_);
}

int LcdCtrl::openRefresh()
{
    if (fd_ > 0)
        return 1;
    int fd = plat_open(FBREFRESH_PATH, O_WRONLY);
    // Descriptor 0 counts as a failure, because the other methods take only values above 0 as
    // open.
    if (fd <= 0)
        return 0;
    fd_ = fd;
    return 1;
}

void LcdCtrl::setTouch(bool on) { echo(on ? "i" : "d", kTouch); }

void LcdCtrl::setBacklight(bool on)
{
    echo(on ? "200" : "0", kBacklight);
    Environment::getSysStatus()->backlightOn = on ? 1 : 0;
}

void LcdCtrl::setAutoRefresh(bool on)
{
    if (fd_ <= 0)
        return;
    burst_ = false;
    timer_->stop();
    plat_ioctl(fd_, on ? IOCTL_SET_FBREFRESH_ON : IOCTL_SET_FBREFRESH_OFF, nullptr);
    autoRefresh_ = on;
}

// Starts the count afresh, so a request during a burst gives three further refreshes, at about 35,
// 70 and 105 ms from now.
void LcdCtrl::restartBurst()
{
    left_ = kBurstRefreshes;
    timer_->stop();
    timer_->start(kBurstMs);
}

void LcdCtrl::setRefreshTimer(bool on, bool continuous)
{
    // autoRefresh_ is set only with the device open, so fd_ is valid here.
    if (autoRefresh_) {
        plat_ioctl(fd_, IOCTL_SET_FBREFRESH_OFF, nullptr);
        autoRefresh_ = false;
    }
    if (!on) {
        burst_ = false;
        timer_->stop();
        return;
    }
    burst_ = true;
    continuous_ = continuous;
    restartBurst();
}

void LcdCtrl::stopRefresh()
{
    setAutoRefresh(false);
    setRefreshTimer(false, false);
}

void LcdCtrl::refresh()
{
    const bool open = fd_ > 0;
    // With the device open, a continuous burst is not spared: it is cut down to three last
    // refreshes.
    if ((open && autoRefresh_) || (!open && burst_ && continuous_))
        return;
    continuous_ = false;
    burst_ = true;
    restartBurst();
}

void LcdCtrl::refreshOnce()
{
    if (autoRefresh_)
        setAutoRefresh(false);
    if (burst_)
        setRefreshTimer(false, false);
    refreshNow();
}

void LcdCtrl::refreshNow()
{
    static const char kRequest = 1;
    if (fd_ > 0)
        plat_write(fd_, &kRequest, 1);
    else if (mmsfb)
        mmsfb->getFBDev()->requestRefresh();
}

void LcdCtrl::onRefreshTimer()
{
    refreshNow();
    // Continuous bursts leave the count alone; otherwise the third tick brings it from 3 to 0 and
    // stops the timer.
    if (continuous_)
        return;
    if (--left_ <= 0) {
        burst_ = false;
        timer_->stop();
    }
}
