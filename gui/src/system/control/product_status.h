// What the factory test takes from the micro controller's status frames:
// the firmware version, or the temperature, voltage and ACC, and whether
// external power is gone (the test then powers the board off).
#pragma once

#include <atomic>
#include <cstdint>

#include "m3/m3_frames.h"

class ProductStatus {
public:
    enum class Result { Invalid, Version, Status, StatusWithoutPower };

    // Checks the frame (error lines for a bad one) and stores what it says
    // in SysStatus and here.
    Result take(const uint8_t frame[M3_STATUS_FRAME_SIZE]);

    bool versionKnown() const { return versionKnown_; }
    bool statusReceived() const { return statusReceived_; }
    int versionMajor() const { return major_; }
    int versionMinor() const { return minor_; }

private:
    std::atomic<bool> versionKnown_{false};
    std::atomic<bool> statusReceived_{false};
    std::atomic<int> major_{0};
    std::atomic<int> minor_{0};
};
