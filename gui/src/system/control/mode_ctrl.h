// The mode controller: every change of the recorder's operating mode the
// program asks for (menu stop and restart, driving and parking, rear camera
// in and out, a recorder mode that disagrees with ACC) is one queued
// request, handled one at a time on the mode thread, each waiting for the
// recorder's confirmation before the next may start.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/base_ctrl.h"
#include "base/mode_port.h"
#include "system/control/queueing_mode_thread.h"

// The requests the system side adds to the screens' ones.
constexpr int32_t MODE_ACCHI = 16;
constexpr int32_t MODE_ACCLO = 32;
constexpr int32_t MODE_ACCNOTEQUAL = 0x10000040;

// The name of a request in the mode thread's console lines.
const char *mode_request_label(int32_t code);

class ModeCtrl : public BaseCtrl {
public:
    static constexpr int32_t kWaitSeconds = 3600;
    static constexpr unsigned kConfirmStepMs = 250;
    static constexpr unsigned kConfirmLimitMs = 60000;
    static constexpr unsigned kLiveShownLimitMs = 30000;
    static constexpr int kIdleSteps = 5001;

    ModeCtrl();
    ~ModeCtrl() override;

    // The registered mode controller, or null.
    static ModeCtrl *find();

    // 1 when queued, 0 when refused (held, one waiting, one in hand).
    int request(int32_t code, int32_t toggle);
    void setPlayerActive(bool active) { playerActive = active; }
    bool isPlayerActive() const { return playerActive; }
    // A request is handled (until its hand-over has fully returned).
    bool isBusy() const { return currentRequest != 0 || modeThread->isHanding(); }
    bool isQueueEmpty() const { return modeThread->isEmpty(); }
    bool isHeld() const { return hold != 0; }
    bool isConfirmPending() const { return confirmPending != 0; }
    void waitIdle();
    void waitLiveShown();
    void waitConfirm();
    void sendModeEvent();
    // How long a confirmation is awaited (tests shorten it).
    void setConfirmLimitMs(unsigned ms) { confirmLimitMs = ms; }

    void runRecordEvent(const std::string &status, const std::string &value) override;

    void createHandleInputTimer() override {}
    void runHandleInput() override {}
    void startHandleInputTimer() override {}
    void runTimeOutEvent() override {}
    bool init() override { return true; }
    bool loadDialog() override { return true; }
    void showScreen(bool) override {}
    bool unloadCurrentWindows() override { return true; }
    bool loadingCurrentWindows() override { return true; }

private:
    void onQueuingCallback(int32_t code);
    void modeStop();
    void modeStart();
    void toDrive();
    void toParking(bool modeEvent);
    void modeAccNotEqual();
    void modeRearCamIn(bool modeEvent);
    void modeRearCamOut(bool modeEvent);
    void showLiveFirst();
    void showStatusPopup(const char *image, int seconds);
    // Arms the confirmation and sends; a failed send disarms it.
    void armAndSend(int32_t id, int32_t value);
    void alphaOff();

    std::atomic<int32_t> confirmPending{0};
    std::unique_ptr<QueueingModeThread> modeThread;
    std::atomic<int32_t> currentRequest{0};
    std::atomic<int32_t> hold{0};
    std::atomic<bool> playerActive{false};
    std::atomic<unsigned> confirmLimitMs{kConfirmLimitMs};
    // Set by the destructor: the request in hand waits no longer.
    std::atomic<bool> closing{false};
};
