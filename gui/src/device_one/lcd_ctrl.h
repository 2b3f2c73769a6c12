// The LCD: refreshes of the panel through the display mux's refresh device
// (single, bursts of three 35 ms apart, continuous bursts, or the driver's
// own continuous refresh), the backlight and the touch panel.  Before the
// refresh device is open, refreshes go through the framework's frame
// buffer.
#pragma once

#include <atomic>
#include <memory>

class MMSTimer;

extern const char *const FBREFRESH_PATH;  // "/dev/fbrefresh"

class LcdCtrl {
public:
    static LcdCtrl *getInstance();
    // The process has one, from getInstance; tests make their own.
    LcdCtrl();
    ~LcdCtrl();

    // 1 once the refresh device is open, else 0.
    int openRefresh();
    void setTouch(bool on);
    void setBacklight(bool on);
    void setAutoRefresh(bool on);
    // on: a burst of three refreshes (endless when continuous) on the
    // 35 ms timer; off: the timer stopped.
    void setRefreshTimer(bool on, bool continuous);
    void stopRefresh();
    // A burst, unless the driver or a continuous burst refreshes already.
    void refresh();
    void refreshOnce();

    bool autoRefreshOn() const { return autoRefresh_; }

private:
    void refreshNow();
    void restartBurst();
    void onRefreshTimer();

    std::atomic<int> fd_{-1};
    std::atomic<bool> autoRefresh_{false};
    std::atomic<bool> burst_{false};
    std::atomic<int> left_{0};
    std::atomic<bool> continuous_{false};
    std::unique_ptr<MMSTimer> timer_;
};
