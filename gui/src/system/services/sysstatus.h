// The run-time state shared by every thread of the program; never stored.
// Each field is an atomic of the width the state has, so a reader on
// another thread always sees a whole, current value without a lock.
#pragma once

#include <atomic>
#include <cstdint>

struct SysStatus {
    std::atomic<uint8_t> shuttingDown{0};
    std::atomic<double> voltage{0.0};
    std::atomic<double> rawVoltage{0.0};
    std::atomic<double> sysTemp{0.0};
    std::atomic<int32_t> lcdOff{0};
    std::atomic<int32_t> acc{1};
    std::atomic<int32_t> volt24{0};
    std::atomic<int32_t> backlightOn{1};
    std::atomic<int32_t> recorderOn{0};
    std::atomic<int32_t> exitExpected{0};
    std::atomic<int32_t> sdRemoved{0};
    std::atomic<int32_t> rearCamOn{1};
    std::atomic<int32_t> gpsConnected{0};
    std::atomic<int32_t> gpsOff{0};
    std::atomic<int32_t> recMode{1};
    std::atomic<int32_t> savedView{0};
    std::atomic<int32_t> naviDetected{0};
    std::atomic<int32_t> tvOut{0};
    std::atomic<int32_t> liveReady{1};
    std::atomic<int32_t> voltError{0};
    std::atomic<int32_t> accOnPending{1};
    std::atomic<int32_t> lcdOffMode3{0};
    std::atomic<int32_t> highTempNoCheck{0};
    std::atomic<int32_t> debugZefs{0};
    std::atomic<int32_t> debugFocus{0};
    std::atomic<uint8_t> osdState{0};
    std::atomic<int32_t> gpsSpeed{0};
    std::atomic<int32_t> booting{1};
    std::atomic<int32_t> recEvent{0};
    std::atomic<int32_t> powerDown{0};
    std::atomic<int32_t> keepClusters{0};
    std::atomic<int32_t> restartPending{0};
    std::atomic<int32_t> liveShown{0};
    std::atomic<int32_t> accChanging{0};
    std::atomic<int32_t> menuBusy{0};
    std::atomic<int32_t> liveReturning{0};
    std::atomic<int32_t> screenOpening{0};
    std::atomic<int32_t> debugMode{0};
    std::atomic<int32_t> bootTime{0};
};

static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint8_t>::is_always_lock_free,
              "the signal handler reads these flags");
