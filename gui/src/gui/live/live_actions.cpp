// The live view's queued actions, run one at a time on the live request
// queue's thread.
#include "base/live_queue.h"
#include "base/mode_port.h"
#include "base/screen_devices.h"
#include "gui/menu/menu_main_ctrl.h"
#include "gui/live/live_ctrl.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "system/services/environment.h"
#include "proto/msgq_ids.h"
#include "system/services/msgq_record.h"
#include "system/services/system_msgq.h"
#include "sysio/console.h"
#include "utils/display_timer.h"

namespace {

constexpr int kNoticeSeconds = 2;
// The record-stop notice: the recorder's "stopcfm" closes it sooner.
constexpr const char *kRecordStopImage = "share/images/msgbox/record_stop.png";
constexpr int kRecordStopSeconds = 10;

SysStatus &status() { return *Environment::getSysStatus(); }
SysEnv &settings() { return *Environment::getSysEnv(); }

// Codes answered with screen_click() before anything else, even when the display is off for heat
// and the action itself is then dropped.
bool is_click_code(int32_t code)
{
    return code == LIVE_OPEN_MENU || code == LIVE_TOGGLE_MIC || code == LIVE_TOGGLE_PARKING ||
           code == LIVE_TOGGLE_TVOUT || code == LIVE_CHANGE_VIEW;
}

// Run even while the display is off for heat.
bool is_display_code(int32_t code)
{
    return code == LIVE_WAKE || code == LIVE_LCD_OFF || code == LIVE_LCD_ON;
}

}  // namespace

// The fields passed in are "off" flags, so a set field shows offImage. With micOff at 0, a tap
// makes it 1, updates the icon, calls screen_mic_mute(true) and shows disable_voice.png. The
// settings are written last, with the new value in them.
void LiveCtrl::toggleSetting(int32_t &field, void (LiveCtrl::*update)(), const char *offImage,
                             const char *onImage, void (*apply)(bool set))
{
    // Works for 0 and 1 alone: 1 - 0 is 1 and 1 - 1 is 0. Another stored value would not toggle.
    field = 1 - field;
    (this->*update)();
    if (apply)
        apply(field != 0);
    MsgBox::getInstance()->Show(field ? offImage : onImage, false, MSGBOX_NOTICE, kNoticeSeconds);
    screen_refresh_timer(true, false);
    Environment::getInstance()->writeSysEnv(SYSENV_PATH, settings());
}

void LiveCtrl::onRecBlink()
{
    // States 4 and 2 come from the words "evt" and "mot", and 4 from a manual event too. Other
    // states, such as the two end states, take the path back to the normal look.
    const int32_t state = recState;
    if (state == 4 || state == 2) {
        recIconState = 4;
        screen_led_event_recording(status().recMode);
        updateRecIcons(true);
        return;
    }
    // With the menu open recording has been asked to stop, so the LED shows the stopped look
    // instead of the normal one.
    recIconState = 0;
    if (menuOpen)
        screen_led_record_stopped();
    else
        screen_led_normal_recording(status().recMode);
    // Lets LIVE_MANUAL_EVENT be accepted again.
    status().recEvent = 0;
    updateRecIcons(false);
}

void LiveCtrl::onDriveMode()
{
    // An event files box already on display is not replaced by the start notice; the wait further
    // down then holds for that box instead.
    if (MsgBox::getInstance()->getType() != MSGBOX_EVENT_FILES) {
        MsgBox::getInstance()->Show("share/images/msgbox/booting.png", false, MSGBOX_NOTICE, kNoticeSeconds);
        screen_backlight(true);
        screen_auto_refresh(true);
    }
    screen_play_sound("share/sound/004.pcm");
    status().liveReady = 2;
    status().booting = 0;
    status().recEvent = 0;
    updateRecIcons(false);
    applyView();
    showBottomBar(true);
    screen_rear_plug_check(status().rearCamOn != 0);
    screen_led_normal_recording(status().recMode);
    // Holds the queue's thread until the box has gone. Only then is menuBusy cleared and the touch
    // panel switched on, so no tap reaches the view under the box.
    if (MsgBox::getInstance()->isShown())
        MsgBox::getInstance()->waitClose();
    screen_refresh_timer(true, false);
    status().menuBusy = 0;
    screen_touch(true);
    SysEnv &env = settings();
    // Mode 0 means off, and the presets are shifted up by one to keep clear of it: with the
    // warning on, preset 0 is sent as 1 and preset 2 as 3.
    env.ldwsMode = env.ldwsOn ? env.ldwsSpeed + 1 : 0;
    sendQ(MSGQ_SYSTEM, MSG_UI_LDWS_MODE, env.ldwsMode);
    parkingScreen = false;
}

void LiveCtrl::onParkingMode()
{
    status().recEvent = 0;
    showBottomBar(false);
    updateStatusBar(false);
    applyView();
    updateRecIcons(false);
    // The bar has just been hidden, so a button still held is released here and does not come back
    // later with its pressed look.
    for (MMSWidget *button : buttons)
        if (button && button->isPressed())
            button->setPressed(false, true);
    if (status().booting)
        releaseLogo();
    screen_rear_plug_check(status().rearCamOn != 0);
    screen_led_normal_recording(status().recMode);
    screen_backlight(false);
    MsgBox::getInstance()->Delete();
    screen_touch(true);
    status().booting = 0;
    status().menuBusy = 0;
    parkingScreen = true;
}

void LiveCtrl::onWake()
{
    // Waits for a mode change in progress, so that the recorder's state is settled before the view
    // is drawn from it.
    mode_wait_idle();
    if (status().liveShown) {
        updateMicIcon();
        status().recEvent = 0;
        updateRecIcons(false);
        applyView();
        return;
    }
    stopDisplayTimeOut();
    // The live view goes up before the other screens close.
    showScreen(true);
    closeAllScreens();
    displayTimeOut();
}

void LiveCtrl::onOpenMenu()
{
    // Set before recording is stopped: from here runRecordEvent() ignores "rec" words and
    // onRecBlink() picks the stopped LED. showScreen(true) clears it again.
    menuOpen = true;
    MsgBox::getInstance()->Show(kRecordStopImage, false, MSGBOX_NOTICE, kRecordStopSeconds);
    screen_refresh_once();
    mainMenu->showScreen(true);
    showScreen(false);
    screen_auto_refresh(true);
    // The queue's first request only set the mode hold; this one stops.
    mode_request(MODE_STOP, 1);
    // Returns when "stopcfm" has closed the notice, or when its 10 seconds are over if no
    // confirmation comes.
    MsgBox::getInstance()->waitClose();
    setBodyStyle(0);
}

void LiveCtrl::onOpenEventFiles()
{
    // Taps stay blocked until the stop notice has closed, so the file list cannot be used while
    // the recorder is still stopping.
    screen_touch(false);
    MsgBox::getInstance()->Show(kRecordStopImage, false, MSGBOX_NOTICE, kRecordStopSeconds);
    screen_refresh_timer(true, false);
    mainMenu->showEventFiles(eventFrom, eventTo);
    showScreen(false);
    screen_auto_refresh(true);
    mode_request(MODE_STOP, 0);
    MsgBox::getInstance()->waitClose();
    screen_touch(true);
}

void LiveCtrl::onQueueingLive(int32_t code)
{
    // The destructor takes the same mutex, so an action under way finishes before the members it
    // uses are destroyed.
    std::lock_guard<std::mutex> lock(actionMutex);
    SysStatus &s = status();
    if (is_click_code(code))
        screen_click();
    const bool hot = s.lcdOff == 1;
    if (hot)
        screen_backlight(false);
    // While the display is off for heat, other codes are dropped, not kept for later. A drive mode
    // code still plays its sound, but onDriveMode() does not run.
    if (hot && !is_display_code(code)) {
        if (code == LIVE_DRIVE_MODE)
            screen_play_sound("share/sound/004.pcm");
        else
            screen_refresh_timer(true, false);
        return;
    }
    switch (code) {
    case LIVE_MANUAL_EVENT:
        // recEvent blocks a second request while the first is being marked; onRecBlink() clears it
        // when the event ends.
        if (!s.recEvent) {
            recState = 4;
            sendQ(MSGQ_SYSTEM, MSG_UI_MANUAL_EVENT, 0);
            s.recEvent = 1;
            updateRecIcons(true);
        }
        break;
    case LIVE_OPEN_MENU: onOpenMenu(); break;
    case LIVE_TOGGLE_MIC:
        toggleSetting(settings().micOff, &LiveCtrl::updateMicIcon, "share/images/msgbox/disable_voice.png",
                      "share/images/msgbox/enable_voice.png", screen_mic_mute);
        break;
    case LIVE_TOGGLE_PARKING:
        toggleSetting(settings().parkRecOff, &LiveCtrl::updateParkingIcon,
                      "share/images/msgbox/disable_parking.png", "share/images/msgbox/enable_parking.png",
                      nullptr);
        break;
    case LIVE_TOGGLE_TVOUT:
        // Without a running recorder the tap changes nothing. Otherwise the loading box stays
        // until "tvoutcfm" deletes it or its time runs out.
        if (s.recorderOn) {
            s.tvOut = 1 - s.tvOut;
            sendQ(MSGQ_SYSTEM, MSG_UI_SET_TVOUT, s.tvOut);
            setBodyClockView(s.tvOut != 0);
            MsgBox::getInstance()->Loading(5);
            screen_refresh_timer(true, false);
        }
        break;
    case LIVE_OPEN_EVENT_FILES: onOpenEventFiles(); break;
    case LIVE_SHOW: showScreen(true); break;
    case LIVE_REFRESH: refreshStatus(); break;
    case LIVE_REC_BLINK: onRecBlink(); break;
    case LIVE_DRIVE_MODE: onDriveMode(); break;
    case LIVE_PARKING_MODE: onParkingMode(); break;
    case LIVE_CHANGE_VIEW:
        nextView();
        applyView();
        break;
    case LIVE_CLOCK_VIEW:
        setClockView();
        applyView();
        break;
    // Going out sends view 2 to the recorder first, then shares the screen handling of coming in.
    case LIVE_RCAM_OUT: sendQ(MSGQ_SYSTEM, MSG_UI_SET_VIEW, 2); [[fallthrough]];
    case LIVE_RCAM_IN:
        // View 3 is the clock view, which already hides the top bar, so it keeps its look.
        if (view != 3) {
            updateStatusBar(false);
            setBodyStyle(3);
        }
        resetDisplayTimeOut();
        break;
    case LIVE_TVOUT_DETECT:
        // The output follows the detection. When it is lost, tvOut becomes 0, the view falls back
        // to 2, and applyView() below sends it to the recorder.
        s.tvOut = s.naviDetected.load();
        sendQ(MSGQ_SYSTEM, MSG_UI_SET_TVOUT, s.tvOut);
        if (!s.tvOut)
            view = 2;
        setBodyClockView(s.tvOut != 0);
        showBottomBar(true);
        if (!s.naviDetected)
            applyView();
        break;
    case LIVE_LCD_OFF:
        screen_queue_sound("share/sound/011.pcm");
        showBottomBar(false);
        setBodyClockView(false);
        MsgBox::getInstance()->ShowFull("share/images/msgbox/lcdoff.png", false, MSGBOX_LCD_OFF, 3);
        screen_refresh_timer(true, false);
        // The backlight may have been cut at the top of this method, so it is switched on for the
        // notice and off again once the notice has closed.
        screen_backlight(true);
        MsgBox::getInstance()->waitClose();
        screen_volume_level(settings().speakerVolume);
        screen_backlight(false);
        stopDisplayTimeOut();
        break;
    case LIVE_LCD_ON:
        applyView();
        showBottomBar(s.recMode == 1);
        // Mode 1 is driving, as set by toDriveMode(), and follows the user's display setting;
        // parking leaves the backlight off.
        if (s.recMode == 1)
            applyLcdOffMode();
        else
            screen_backlight(false);
        break;
    case LIVE_WAKE: onWake(); break;
    case LIVE_PARKING_ALERT:
        MsgBox::getInstance()->ShowFull("share/images/msgbox/parking_alert.png", false, MSGBOX_PARKING_ALERT,
                                        10);
        // Matches the 10 seconds of the alert, so the display time-out falls due as the alert
        // ends.
        startDisplayTimeOut(10);
        break;
    default: break;
    }
    // Display codes are refreshed even with the live window hidden. Other codes ask for a refresh
    // only while it is shown, since a menu may have taken its place.
    if (is_display_code(code)) {
        screen_refresh_timer(true, false);
    } else if (liveWindow && liveWindow->isShown()) {
        if (code == LIVE_REFRESH)
            screen_refresh_once();
        else
            screen_refresh_timer(true, false);
    }
}
