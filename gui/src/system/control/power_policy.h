// The power rules of the board: driving or parking by ACC, the low-voltage
// cut-off for 12 V and 24 V systems, the heat rules, and what a status
// frame from the micro controller says (external power lost, power key).
// They run once per pass of the micro controller's receive loop; what they
// decide is carried out by the system controller through PowerActions.
#pragma once

#include <cstdint>
#include <functional>

#include "m3/m3_frames.h"

class PowerActions {
public:
    virtual ~PowerActions() = default;
    // ModeCtrl::request without toggling the hold; true when queued.
    virtual bool requestMode(int32_t code) = 0;
    virtual void requestShutDown(int reason) = 0;
    virtual void startParkingTimer(unsigned intervalMs) = 0;
    virtual void stopParkingTimer() = 0;
    virtual void pushLive(int32_t code) = 0;
    virtual void sendHeatOff(uint8_t acc) = 0;
    virtual void sendPoll() = 0;
    // jackTimeOut: the external power is gone.
    virtual void powerLost() = 0;
    // m3PowerKeyCallback.
    virtual void powerKeyPressed() = 0;
};

// Shutdown reasons.
constexpr int SHUTDOWN_PARKING = 0;
constexpr int SHUTDOWN_HEAT = 3;
constexpr int SHUTDOWN_POWER_RULE = 4;

constexpr int ACC_CHANGE_CHECKS = 5;
constexpr unsigned ACC_CHECK_SPACING_MS = 950;
constexpr int LOW_VOLTAGE_PASSES = 60;
constexpr double TEMP_LCD_ON = 65;
constexpr double TEMP_LCD_OFF = 70;
constexpr double TEMP_POWER_OFF = 90;

// The low-voltage cut-off of a preset (0..3) on a 12 V (0) or 24 V (1) system.
float low_voltage_threshold(int volt24, int preset);
// The parking timer's interval for SysEnv::parkingTime; 0 when off (5).
unsigned parking_interval_ms(int32_t parkingTime);

class PowerPolicy {
public:
    using Clock = std::function<unsigned()>;  // milliseconds, monotonic

    PowerPolicy(PowerActions &actions, Clock clock);

    // One pass: ACC from its line, heat, 12/24 V, low voltage, ACC rule.
    void checkPower(int accLine);
    void checkAcc(int acc);
    void checkLowVoltage(int acc);
    // displayRules false (debug switch): only the power-off from 90 degrees.
    void temperatureSequence(bool displayRules);
    // chkBatteryTimerStart.
    void startParkingTimer();
    // The recorder reported a mode that disagrees with ACC.
    void accNotEqual();

    // Parses one status frame (m3PackParsing); true when the next poll may go out.
    bool onStatusFrame(const uint8_t frame[M3_STATUS_FRAME_SIZE]);

    void setInitDone() { initDone_ = true; }
    bool initDone() const { return initDone_; }
    bool powerOffRequest() const { return powerOffRequest_; }
    void setPowerOffRequest(bool on) { powerOffRequest_ = on; }
    int accInput() const { return accInput_; }
    int accChangeCount() const { return accChangeCount_; }
    void resetAccCount() { accChangeCount_ = 0; }
    int lowVoltageCount() const { return lowVoltCount_; }
    // Major * 256 + minor once a frame carried it, else -1.
    int firmwareVersion() const { return firmwareVersion_; }

private:
    void writeOverlay();
    void heatDisplayOff(bool atPowerOffLevel, double temperature);

    PowerActions &actions_;
    Clock clock_;
    bool initDone_ = false;
    bool powerOffRequest_ = false;
    int accInput_ = 1;
    int accChangeCount_ = 0;
    unsigned accStamp_ = 0;
    bool accStamped_ = false;
    int lowVoltCount_ = 0;
    bool aboveHistory_[2] = {false, false};
    int historyPos_ = 0;
    int firmwareVersion_ = -1;
};
