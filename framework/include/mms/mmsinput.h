// Input events and the input manager that dispatches them to windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

enum MMSINPUTEVENTTYPE {
    MMSINPUTEVENTTYPE_NONE = 0,
    MMSINPUTEVENTTYPE_KEYPRESS = 1,
    MMSINPUTEVENTTYPE_KEYRELEASE = 2,
    MMSINPUTEVENTTYPE_BUTTONPRESS = 3,
    MMSINPUTEVENTTYPE_BUTTONRELEASE = 4,
    MMSINPUTEVENTTYPE_AXISMOTION = 5,
};

struct MMSInputEvent {
    MMSINPUTEVENTTYPE type = MMSINPUTEVENTTYPE_NONE;
    int key = 0;       // key code of key events
    int16_t posx = 0;  // screen position; window-relative in window slots
    int16_t posy = 0;
};

class MMSInputManager {
public:
    MMSInputManager();
    ~MMSInputManager();
    MMSInputManager(const MMSInputManager &) = delete;
    MMSInputManager &operator=(const MMSInputManager &) = delete;

    // Dispatches one event: calibration first (touch events only), then the
    // key exit rule, then the window under the touch.
    void handleInput(MMSInputEvent *inputevent);

    // The calibration maps raw panel coordinates to the screen.  The
    // setters take no lock; the GUI switches the panel off around them.
    void setTouchCalibration(bool on);
    bool getTouchCalibration() const;
    void setTouchCalibrationCoefficients(double aX, double bX, double dX, double aY, double bY, double dY);
    void getTouchCalibrationCoefficients(double &aX, double &bX, double &dX, double &aY, double &bY,
                                         double &dY) const;

    // The transform alone, as handleInput applies it.
    void calibrate(MMSInputEvent *inputevent) const;

    struct Impl;
    Impl &impl() { return *impl_; }

private:
    std::atomic<bool> calibration_{false};
    std::atomic<double> aX_{1.0}, bX_{1.0}, dX_{1.0}, aY_{1.0}, bY_{1.0}, dY_{1.0};
    std::unique_ptr<Impl> impl_;
};
