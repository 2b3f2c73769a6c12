// The cameras: the front image sensor and the rear camera's video receiver
// chip, driven through their board attributes, the front sensor's
// register file from the card, and the two frame-rate settings sent to the
// recorder.  No state of its own.
#pragma once

extern const char *const SENSOR_CONFIG_PATH;  // "/mnt/SD0/NT142.cfg"

class CameraCtrl {
public:
    static CameraCtrl *getInstance();

    void sendFrontFrameRate();
    void sendRearFrameRate();
    bool hasSensorConfig();
    void setRearPower(bool on);
    void clearRearAlive();
    void setFrontNightMode();
    // Settings 0..2 each (SysEnv), the sensor's presets written in order.
    void setFrontImage(int nightBright, int contrast, int sharpness);
    void setRearImage(int bright, int nightBright, int sharpness);
    void setRearMirror(int mirror);
    // Rear camera removal and insertion reports, armed only while the rear
    // camera is in use (parking with it, or ACC on).
    void RPlugOutCheck(bool enable);
    void RPlugInCheck(bool enable);
    // Both reports switched off.
    void rearReportsOff();
    bool isRearConnected();
    // Mode 1: shows the rear chip's state, 0.  Otherwise initialises the
    // front sensor in up to 10 tries: 1 when it answers.
    int Init(int mode);
    // Loads the register file into the sensor; true when read to its end.
    bool FDevelop();
    // Power cycle of the rear camera with its settling waits, then its
    // image and mirror from the settings.
    void rearPowerCycle();

private:
    CameraCtrl() = default;
};
