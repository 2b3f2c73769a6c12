// The system controller: owns the program's system side.  It builds the
// runtime, runs the start-up step and the recorder handshake, is the one
// receiver of the in-process "ZIVUDURUREVEDE" events and hands them to the
// controllers, and on its own thread runs the micro controller's line and
// through it the power rules, the shutdown and the reboot.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/base_ctrl.h"
#include "base/card_format_port.h"
#include "device_one/m3_link.h"
#include "m3/m3_serial.h"
#include "mms/mmsevent.h"
#include "mms/mmsthread.h"
#include "mms/mmstimer.h"
#include "system/control/event_dispatch.h"
#include "system/control/power_policy.h"

// How a card format goes: the card's device (null when none was found),
// the split preset, whether the recorder runs and must be stopped, whether
// the settings folder is copied aside and back, whether the settings'
// preset goes into the NAND record first, the progress popup, the sound
// as the format starts (null: none), the shortest run from the
// recorder stop to the restart, whether the card is unmounted lazily and
// formatted whatever the unmount did (the start-up format, with nothing of
// the program's open on the card), and whether every LED goes on with the
// shutdown image.
struct CardFormatSteps {
    const char *device;
    int preset;
    bool stopRecorder;
    bool keepConfigs;
    bool splitToTiny;
    const char *progressImage;
    int32_t progressType;
    const char *sound;
    unsigned leastMs;
    bool lazyUnmount = false;
    bool allLedsOn = false;
};

// The start-up format, before the recorder runs; ends in a restart.
[[noreturn]] void runDiskFormatBootSys();

// The boot-time history's key-file flows: each returns only when its key
// file is refused, else ends in the shutdown (the clear returns in debug
// mode, where the information screen uses it).
void resetBootStorage();
void dumpBootStorage();

class ReporterCtrl;

class SysCtrl : public BaseCtrl, public MMSThread, public M3LinkClient, public PowerActions {
public:
    static constexpr unsigned kMinShutdownMs = 3000;
    static constexpr unsigned kOtherShutdownMs = 10000;
    static constexpr unsigned kFinalFrameMs = 250;

    SysCtrl();
    // The one system controller, or null before it is built.
    static SysCtrl *getInstance();

    void initialize(int unused);
    int bootSequence();
    void onInputEvent(MMSEvent *event);

    void runRecordEvent(const std::string &status, const std::string &value) override;
    void runShutDownEvent() override;

    // Power and shutdown.
    void requestShutDown(int reason) override;
    [[noreturn]] void requestDirectReboot();
    // Formats the card and restarts the board; never returns.
    [[noreturn]] void runDiskFormat();
    // The damaged-card prompt for 30 s; confirmed, the format follows.
    void formatIfConfirmed();
    [[noreturn]] void formatCard(const CardFormatSteps &steps);
    // The memory card menu's format and the factory reset's: the card
    // mounted now, the preset given; all LEDs on, then the reset.
    [[noreturn]] void formatFromMenu(int preset, CardFormatVariant variant);
    void clearEventCtrls();
    void chkBatteryTimerStart() { policy.startParkingTimer(); }
    void stopParkingTimer() override { parkingTimer->stop(); }
    void batteryCutTimeTimeOut();
    void m3PowerKeyCallback();
    void jackTimeOut();

    // The report device's signals.
    void onRearCamReport(bool inserted);
    void onSdReport();
    void onGpsReport(bool connected);
    void onNaviReport(int level);
    void onGpsPower(bool on);

    M3Serial &serial() { return m3Serial; }
    PowerPolicy &power() { return policy; }

    void createHandleInputTimer() override {}
    void runHandleInput() override {}
    void startHandleInputTimer() override {}
    void runTimeOutEvent() override {}
    bool init() override;
    bool loadDialog() override;
    void showScreen(bool) override {}
    bool unloadCurrentWindows() override { return true; }
    bool loadingCurrentWindows() override { return true; }

    void threadMain() override;

    // The micro controller's line.
    bool linkRunning() override;
    bool onStatusFrame(const uint8_t frame[M3_STATUS_FRAME_SIZE]) override;
    void onLinkPass() override;

    // What the power rules ask for.
    bool requestMode(int32_t code) override;
    void startParkingTimer(unsigned intervalMs) override { parkingTimer->start(intervalMs); }
    void pushLive(int32_t code) override;
    void sendHeatOff(uint8_t acc) override { m3Serial.send(M3_CMD_HEAT_OFF, acc); }
    void sendPoll() override { m3Serial.send(M3_CMD_POLL, 0); }
    void powerLost() override { jackTimeOut(); }
    void powerKeyPressed() override { m3PowerKeyCallback(); }

private:
    // Sets SysStatus::shuttingDown; when another shutdown runs already,
    // waits for it to go first.
    void enterShutdown();
    void parkShutDown();
    // Opens the first log file and waits until the logger takes lines.
    void startLogger();
    void connectReports(ReporterCtrl &reporter);
    void startReporter();
    // The front sensor's image (unless its register file is loaded) and the
    // rear chip's start, image and mirror from the settings.
    void setUpCameras();
    void showShutdownImage(const char *image, int seconds);
    void unmountCard();
    // Every format's steps up to the shutdown image.
    void formatSteps(const CardFormatSteps &steps);
    // Power-off (or reset with ACC on) frames until the board goes dark.
    [[noreturn]] void finalPowerFrames();
    [[noreturn]] void finalResetFrames(unsigned pauseMs, unsigned rebootPauseMs);

    std::atomic<bool> initDone{false};
    EventDispatch events;
    std::atomic<unsigned> shutdownStamp{0};
    std::atomic<bool> shutdownPending{true};
    std::unique_ptr<MMSTimer> parkingTimer;
    std::unique_ptr<MMSEventSignup> signup;
    M3Serial m3Serial;
    PowerPolicy policy;
};
