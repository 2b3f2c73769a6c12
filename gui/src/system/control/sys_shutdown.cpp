// The system controller's shutdown and reboot sequences, each ending in
// frames to the micro controller repeated until it cuts the power or
// resets the board.
#include "base/screen_devices.h"
#include "device_one/board_lines.h"
#include "device_one/camera.h"
#include "device_one/m3_link.h"
#include "device_one/reporter_ctrl.h"
#include "device_one/sound.h"
#include "platform/platform.h"
#include "popup/msgbox.h"
#include "system/services/environment.h"
#include "proto/msgq_ids.h"
#include "m3/final_frames.h"
#include "system/services/orderly_exit.h"
#include "system/services/logger.h"
#include "system/control/queueing_live_thread.h"
#include "system/control/sys_ctrl.h"
#include "system/services/system_msgq.h"
#include "sysio/console.h"
#include "sysio/tools.h"

namespace {

constexpr unsigned kLiveWaitStepMs = 10;
constexpr int kLiveWaitSteps = 101;
constexpr unsigned kKeyWaitStepMs = 10;
constexpr int kKeyWaitSteps = 100;
constexpr unsigned kPopupSettleMs = 100;
constexpr unsigned kAlphaSettleMs = 5;
constexpr unsigned kResetPauseMs = 50;
constexpr unsigned kRebootPauseMs = 5000;
constexpr const char *kShutdownImage = "share/images/msgbox/shutdown.png";
constexpr const char *kShutdownSound = "share/sound/003.pcm";

SysStatus &status() { return *Environment::getSysStatus(); }

void alpha_off()
{
    if (SystemMsgQ *client = getSystemMsgQ())
        client->sendAlphaBlend(0, status().osdState);
}

}  // namespace

// exchange() returns the old value, so the first caller passes at once. A later one sleeps ten
// seconds and then carries on by itself if the board still has power.
void SysCtrl::enterShutdown()
{
    // Two paths may start a shutdown at once; the later one lets the
    // earlier go ahead.
    if (status().shuttingDown.exchange(1))
        msleep(kOtherShutdownMs);
}

void SysCtrl::clearEventCtrls()
{
    // shutDownEventType is left alone here, so a SHUTDOWN event still has its effect;
    // requestDirectReboot() clears this controller's own separately.
    for (BaseCtrl *ctrl : getCtrlList()) {
        ctrl->recordEventType = 0;
        ctrl->timeOutEventType = 0;
    }
}

void SysCtrl::showShutdownImage(const char *image, int seconds)
{
    if (status().lcdOff)
        return;
    MsgBox::getInstance()->ShowFull(image, false, MSGBOX_SHUTDOWN, seconds);
}

void SysCtrl::requestShutDown(int reason)
{
    enterShutdown();
    CameraCtrl::getInstance()->rearReportsOff();
    clearEventCtrls();
    QueueingLiveThread *live = QueueingLiveThread::getInstance();
    // Waiting codes are discarded first, so only the one in hand has to finish. The wait is at
    // most 101 steps of 10 ms, 1010 ms, and the shutdown goes on even if the queue is still busy.
    live->clear();
    for (int step = 0; step < kLiveWaitSteps && live->isBusy(); step++)
        msleep(kLiveWaitStepMs);
    if (BaseCtrl *browser = findCtrlByName("BrowserCtrl"))
        browser->runShutDownEvent();
    sendQ(MSGQ_SYSTEM, MSG_UI_SET_ALPHABLEND, 0);
    ERROR_LINE("requestShutDown");
    ReporterCtrl::getInstance()->stop();
    // Starts the minimum time that runShutDownEvent() keeps before the screen goes dark.
    shutdownStamp = getMTimeStamp();
    // A heat shutdown plays its own sound and shows no image; the other reasons share one sound
    // and differ only in the image.
    if (reason == SHUTDOWN_HEAT) {
        screen_queue_sound("share/sound/012.pcm");
    } else {
        showShutdownImage(
            reason == SHUTDOWN_PARKING ? "share/images/msgbox/parking_shutdown.png" : kShutdownImage, 60);
        Sound::getInstance()->queueFileAlways(kShutdownSound);
    }
    if (!status().lcdOff) {
        screen_auto_refresh(true);
        screen_backlight(true);
    }
    // The recorder gets ten seconds to finish. A SHUTDOWN event may call runShutDownEvent()
    // meanwhile, in which case the call below returns at once.
    if (recorderPid != 0) {
        sendQ(MSGQ_SYSTEM, MSG_POWER_OFF, 0);
        msleep(kOtherShutdownMs);
    }
    runShutDownEvent();
}

void SysCtrl::runShutDownEvent()
{
    // The first caller takes the flag and goes on to the final frames; any later caller leaves
    // here.
    if (!shutdownPending.exchange(false))
        return;
    screen_auto_refresh(true);
    LoggerCtrl::getInstance()->quit();
    // Lets the queued shutdown sound play out, as stopping the sound earlier would cut it off.
    while (screen_sound_playing())
        msleep(kLiveWaitStepMs);
    Sound::getInstance()->stop();
    board_rear_power(false);
    // With 1200 ms passed since the stamp, 1800 ms are left to sleep; after the ten-second
    // recorder wait there is nothing left.
    unsigned passed = m3_ms_since(shutdownStamp);
    if (passed < kMinShutdownMs)
        msleep(kMinShutdownMs - passed);
    INFO("Get Die Vidrec Application");
    screen_backlight(false);
    unmountCard();
    plat_system("/bin/df");
    finalPowerFrames();
}

void SysCtrl::unmountCard()
{
    // The lazy unmount detaches the card even while files on it are open, so cached data is
    // flushed first.
    plat_system("/bin/sync");
    plat_system("/bin/umount -l /mnt/SD0");
    // Stores the system time in the hardware clock as UTC, so the time outlives the power cut.
    plat_system("/sbin/hwclock -wu\n");
    INFO("Set System Time To H/W Time");
}

void SysCtrl::finalPowerFrames()
{
    repeat_until_dark(
        [this] {
            // Booting, a power-off request or ACC off each lead to power-off; a reset needs ACC on
            // and none of the others. The test is repeated with each frame, so a change of ACC
            // switches the command.
            if (status().booting || policy.powerOffRequest() || !board_acc())
                m3Serial.M3Poweroff();
            else
                m3Serial.M3Reset();
        },
        kFinalFrameMs);
}

void SysCtrl::finalResetFrames(unsigned pauseMs, unsigned rebootPauseMs)
{
    repeat_until_dark(
        [this, pauseMs] {
            // The micro controller is asked first; if the board still runs after the pause, the
            // system's own reboot is tried as well.
            m3Serial.M3Reset();
            msleep(pauseMs);
            plat_system("/sbin/reboot");
        },
        rebootPauseMs);
}

void SysCtrl::batteryCutTimeTimeOut()
{
    INFO("Parking TimeOut");
    LoggerCtrl::getInstance()->write("POWER", "TSOF\r\n");
    // Makes no power-off request, so if ACC is on again by the final frames and nothing else asked
    // for power-off, the board is reset instead.
    requestShutDown(SHUTDOWN_POWER_RULE);
}

void SysCtrl::m3PowerKeyCallback()
{
    INFO("m3PowerKeyCallback");
    LoggerCtrl::getInstance()->write("POWER", "KSOF\r\n");
    // Waits up to 100 steps of 10 ms, one second, for initialize() to finish; a longer start-up is
    // not waited for.
    for (int step = 0; step < kKeyWaitSteps && !initDone; step++)
        msleep(kKeyWaitStepMs);
    policy.setPowerOffRequest(true);
    requestShutDown(SHUTDOWN_POWER_RULE);
}

void SysCtrl::jackTimeOut()
{
    // Image and sound go out before enterShutdown(), which may sleep ten seconds. The stamp is
    // also taken before it, so that sleep counts towards the minimum shutdown time.
    showShutdownImage(kShutdownImage, 10);
    Sound::getInstance()->queueFileAlways(kShutdownSound);
    screen_refresh_once();
    msleep(kPopupSettleMs);
    alpha_off();
    msleep(kAlphaSettleMs);
    shutdownStamp = getMTimeStamp();
    enterShutdown();
    policy.resetAccCount();
    // Without external power a reset would only restart the board on its
    // reserve: the final frames power it off whatever ACC says.
    policy.setPowerOffRequest(true);
    // From here the rear camera, GPS and navigation handlers ignore their reports.
    status().powerDown = 1;
    ERROR_LINE("Jack: Run PowerDown");
    board_rear_power(false);
    LoggerCtrl::getInstance()->write("POWER", "DCUP\r\n");
    clearEventCtrls();
    ReporterCtrl::getInstance()->stop();
    plat_system("/bin/echo 0 > /sys/devices/platform/mavo-gpio/mode");
    plat_system("/bin/echo 0 > /sys/devices/platform/mavo-gpio/gpsenable");
    plat_system("/bin/echo 0 > /sys/devices/virtual/input/input0/enable");
    // Set before the recorder is told to power off, so the flag is in place by the time it exits.
    status().exitExpected = 1;
    sendQ(MSGQ_SYSTEM, MSG_POWER_OFF, 0);
    screen_backlight(true);
    if (recorderPid != 0)
        msleep(kOtherShutdownMs);
    runShutDownEvent();
}

void SysCtrl::requestDirectReboot()
{
    enterShutdown();
    ReporterCtrl::getInstance()->stop();
    INFO("requestDirectReboot");
    if (recorderPid != 0) {
        // The coming SHUTDOWN event must not start the power-off sequence.
        shutDownEventType = 0;
        sendQ(MSGQ_SYSTEM, MSG_POWER_OFF, 0);
    }
    CameraCtrl::getInstance()->rearReportsOff();
    LoggerCtrl::getInstance()->quit();
    if (!status().lcdOff) {
        showShutdownImage(kShutdownImage, 10);
        screen_refresh_once();
        msleep(kPopupSettleMs);
        screen_backlight(true);
    }
    shutdownStamp = getMTimeStamp();
    // Always the full three seconds, unlike runShutDownEvent(), which sleeps only the remainder.
    // This is also the time the recorder has after its power-off message before the card is
    // unmounted.
    msleep(kMinShutdownMs);
    screen_backlight(false);
    unmountCard();
    finalResetFrames(kResetPauseMs, kRebootPauseMs);
}
