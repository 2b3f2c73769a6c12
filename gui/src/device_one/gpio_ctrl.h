// The gpio device's GPS power line and the report device's detection
// lines of the GPS receiver and the navigation unit, with the ignition.
#pragma once

class GpioCtrl {
public:
    static GpioCtrl *getInstance();

    void setGpsPower(bool on);
    // An unreadable line reads as not detected.
    bool isGpsDetected();
    bool isNaviDetected();
    // 1 ACC on, 0 off; an unreadable line reads as on.
    int getAcc();

private:
    GpioCtrl() = default;
};
