// The four LEDs: run, status and ring on the gpio device, and the rear
// camera's LED behind the rear video chip, set to one of six patterns.
// Each pattern remembers itself, so setting it again writes nothing.
#pragma once

#include <cstdint>
#include <string>

class LedCtrl {
public:
    // Settings 0, 1, 2 (SysEnv frontLed and rearLed) give the presets 2,
    // 1, 0; other values leave a preset as it is.  The second argument is
    // not used.
    void setConfig(int front, int frontAgain, int rear);

    // Recording stopped: run on, the rest off (state 6).
    void setRecording();
    // Every LED on (state 5).
    void setAllOn();
    // Normal recording in recMode 1 (state 3) or another mode (state 4).
    void setStopped(int mode);
    // Event recording in recMode 1 (state 1) or another mode (state 2).
    void setEventRecording(int mode);

    uint8_t state() const { return state_; }

private:
    std::string name = "LedCtrl";
    uint8_t state_ = 0;
    int32_t frontDrive_ = 0;
    int32_t frontPark_ = 0;
    int32_t rearDrive_ = 0;
    int32_t rearPark_ = 0;
};
