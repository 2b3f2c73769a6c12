/*
 * Runs the live view: recorder words and display time-outs change the shared status, and drawing
 * that must run in turn is pushed as codes to the live queue, whose thread calls onQueueingLive().
 * runRecordEvent() takes the recorder's words and passes mode changes to toDriveMode() and
 * toParkingMode(), which set recMode before they push their code, because the drawing reads it.
 * applyView() turns the chosen view into the recorder's number and a body look, through
 * setBodyClockView() and setBodyStyle(). The stage in liveReady decides what the next time-out
 * does. Messages to the recorder go through the system queue.
 */
#include "gui/live/live_ctrl.h"

#include "base/live_queue.h"
#include "base/mode_port.h"
#include "base/screen_devices.h"
#include "gui/menu/menu_main_ctrl.h"
#include "mms/mmsdialogmanager.h"
#include "mms/mmserror.h"
#include "mms/mmsimagemanager.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmstimer.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "system/services/environment.h"
#include "proto/msgq_ids.h"
#include "system/services/msgq_record.h"
#include "system/services/system_msgq.h"
#include "sysio/console.h"

namespace {

constexpr const char *kLiveDialog = "share/script/live.xml";
constexpr const char *kLogoImage = "share/images/live/logo.png";
constexpr unsigned kStatusPeriodMs = 1000;

// Colour key through which the video shows, and the other body looks.
constexpr MMSFBColor kBodyVideo{50, 50, 60, 255};
constexpr MMSFBColor kBodyClock{74, 154, 198, 255};
constexpr MMSFBColor kBodyDark{29, 31, 34, 255};

SysStatus &status() { return *Environment::getSysStatus(); }
SysEnv &settings() { return *Environment::getSysEnv(); }

void send_system(int32_t id, int32_t value) { sendQ(MSGQ_SYSTEM, id, value); }

void send_alpha_blend(int value)
{
    SystemMsgQ *client = getSystemMsgQ();
    if (client)
        client->sendAlphaBlend(value, status().osdState);
}

// Leaves a widget alone when it already has the wanted state, so no needless redraw is asked for.
void set_visible(MMSWidget *widget, bool on)
{
    if (widget && widget->isVisible() != on)
        widget->setVisible(on, true);
}

}  // namespace

LiveCtrl::LiveCtrl()
{
    name = "LiveCtrl";
    addToCtrlList();
    liveThread = live_queue();
    // From here each queued code is handled by onQueueingLive(); the destructor breaks this link
    // before it takes the mutexes.
    queueConnection = liveThread->output.connect(sigc::mem_fun(*this, &LiveCtrl::onQueueingLive));
    enableTimeOutEvent();
    enableRecordEvent();
    statusTimer = std::make_unique<MMSTimer>(false);
    statusTimer->timeOut.connect(sigc::mem_fun(*this, &LiveCtrl::onStatusTimer));
    mainMenu = std::make_unique<MenuMainCtrl>();
    // Virtual dispatch does not reach a derived class during construction; the qualified call
    // makes plain which version runs.
    LiveCtrl::loadingCurrentWindows();
    // Makes the first time-out take stage one, which pushes LIVE_SHOW if the view is not up yet.
    status().liveReady = 1;
    parkingGuardSeconds = 120;
}

LiveCtrl::~LiveCtrl()
{
    // The sources of new work are cut first. The locks then wait for an action or input handler
    // already running, and after that the timer, menu and window can go.
    statusTimer->stop();
    queueConnection.disconnect();
    inputConnection.disconnect();
    std::lock_guard<std::mutex> actions(actionMutex);
    std::lock_guard<std::mutex> input(inputMutex);
    statusTimer.reset();
    mainMenu.reset();
    delete liveWindow;
}

bool LiveCtrl::statusTimerRunning() const { return statusTimer->isRunning(); }

bool LiveCtrl::loadingCurrentWindows()
{
    // An existing window is kept, and the result is false although nothing failed.
    if (liveWindow) {
        TRACE(name.c_str(), "Already Loading");
        return false;
    }
    // A failed load is only traced here; init() then finds no window and returns false, which
    // becomes the result. The events are enabled in either case.
    if (!loadDialog())
        TRACE(name.c_str(), "%s loadDialog() Error", name.c_str());
    bool ok = init();
    if (!ok)
        TRACE(name.c_str(), "%s init() Error", name.c_str());
    enableTimeOutEvent();
    enableHandleInput();
    enableRecordEvent();
    return ok;
}

bool LiveCtrl::loadDialog()
{
    if (!dialogManager) {
        TRACE(name.c_str(), "(%s) loading XML Error: no root window", kLiveDialog);
        return false;
    }
    try {
        liveWindow = dialogManager->loadChildDialog(kLiveDialog);
    } catch (const MMSError &error) {
        // A broken dialog file ends in a null window, not in an exception for the caller.
        TRACE(name.c_str(), "(%s) loading XML Error: %s", kLiveDialog, error.what());
        liveWindow = nullptr;
    }
    return liveWindow != nullptr;
}

bool LiveCtrl::findWidgets()
{
    // In the order they are looked up; the first one missing ends the search.
    const struct {
        const char *name;
        // One of the two targets is set in each row: label for widgets that need the label class,
        // plain for the rest.
        MMSLabelWidget **label;
        MMSWidget **plain;
    } kWidgets[] = {
        {"top_datetime", &topDatetime, nullptr},
        {"top_rec", nullptr, &topRec},
        {"top_gps", nullptr, &topGps},
        {"top_volt", &topVolt, nullptr},
        {"body_ampm", &bodyAmpm, nullptr},
        {"body_time", &bodyTime, nullptr},
        {"body_date", &bodyDate, nullptr},
        {"debug", &debugLine, nullptr},
        {"bottom_rec", nullptr, &buttons[BTN_REC]},
        {"bottom_mic", nullptr, &buttons[BTN_MIC]},
        {"bottom_parking", nullptr, &buttons[BTN_PARKING]},
        {"bottom_system", nullptr, &buttons[BTN_SYSTEM]},
        {"body_cvbs", nullptr, &buttons[BTN_CVBS]},
        {"live_widget", nullptr, &liveWidget},
        {"top_widget", nullptr, &topWidget},
    };
    for (const auto &entry : kWidgets) {
        MMSWidget *found = liveWindow->findWidget(entry.name);
        if (entry.label) {
            *entry.label = dynamic_cast<MMSLabelWidget *>(found);
            // A widget of the wrong class turns null in the cast and is then treated like a
            // missing one.
            found = *entry.label;
        } else {
            *entry.plain = found;
        }
        if (!found) {
            TRACE(name.c_str(), "no widget %s in %s", entry.name, kLiveDialog);
            return false;
        }
    }
    return true;
}

bool LiveCtrl::init()
{
    if (!liveWindow)
        return false;
    inputConnection = liveWindow->onBeforeHandleInput.connect(
        sigc::mem_fun(*this, &LiveCtrl::liveWindow_onBeforeHandleInput));
    // Stops before the first drawing when a widget is missing, as the steps below draw on the
    // widgets looked up here.
    if (!findWidgets())
        return false;
    updateClockView();
    setBodyClockView(false);
    showBottomBar(true);
    updateStatusBar(false);
    getSysInfo();
    return true;
}

void LiveCtrl::getSysInfo()
{
    int32_t stored = settings().liveView;
    // A stored 4 becomes 2; other values are taken as they are. applyView() copes with values
    // outside 0 to 3.
    view = stored == 4 ? 2 : stored;
}

void LiveCtrl::showScreen(bool show)
{
    ScreenLock lock(screenMutex);
    if (!show) {
        statusTimer->stop();
        // 10 matches none of the states in onRecStatus(), so no old event look survives the
        // hiding.
        recState = 10;
        recIconState = 10;
        if (liveWindow && liveWindow->isShown()) {
            liveWindow->hide(false, false);
            // The window must be gone before liveReady returns to 0, the stage from which a
            // time-out starts recording again.
            liveWindow->waitUntilHidden();
            status().liveReady = 0;
        }
        status().liveShown = 0;
        return;
    }
    menuOpen = false;
    // When the window is already up, the call just clears menuOpen and sets liveShown; nothing is
    // redrawn and the time-out is not restarted.
    if (liveWindow && !liveWindow->isShown()) {
        screen_touch(false);
        enableRecordEvent();
        updateParkingIcon();
        updateMicIcon();
        status().recEvent = 0;
        updateRecIcons(false);
        if (status().debugMode)
            updateDebugLine();
        // The bar's clock and supply were last drawn before the screen hid.
        refreshBarTexts();
        liveWindow->show();
        liveWindow->waitUntilShown();
        // During start-up the body is left alone and no view is sent to the recorder;
        // onDriveMode() applies the view once booting ends.
        if (status().booting) {
            status().liveReady = 2;
            setBodyStyle(2);
            updateStatusBar(false);
        } else {
            applyView();
        }
        resetDisplayTimeOut();
    }
    status().liveShown = 1;
}

void LiveCtrl::nextView()
{
    // One copy is used for both the test and the sum, so the step is worked out from a single
    // value.
    int32_t current = view;
    // With a rear camera the views run 0, 1, 2, 3 and back to 0. Without one, 3 goes to 0 and
    // anything else to 3, so a leftover 2 goes to 3.
    if (status().rearCamOn)
        view = current >= 3 ? 0 : current + 1;
    else
        view = current == 3 ? 0 : 3;
}

void LiveCtrl::applyView()
{
    // Indexed by view: with a rear camera view 1 sends 3 and view 2 sends 0.
    static constexpr int32_t kRecorderViews[] = {2, 3, 0, 2};
    int32_t current = view;
    // The range test keeps the index inside the table. No rear camera, or a view outside 0 to 3,
    // sends 2.
    int32_t value = status().rearCamOn && current >= 0 && current <= 3 ? kRecorderViews[current] : 2;
    bool send = true;
    // With a navigation unit detected and TV output on, the view is forced to the clock and the
    // output state is sent instead of a view. During start-up the clock is chosen and nothing is
    // sent.
    if (status().naviDetected == 1) {
        if (status().tvOut) {
            view = 3;
            send_system(MSG_UI_SET_TVOUT, status().tvOut);
            send = false;
        } else if (status().booting == 1) {
            view = 3;
            send = false;
        }
    }
    if (send && status().recorderOn)
        send_system(MSG_UI_SET_VIEW, value);
    setBodyClockView(view == 3);
}

void LiveCtrl::showLabels(bool on)
{
    for (MMSWidget *label : {static_cast<MMSWidget *>(bodyAmpm), static_cast<MMSWidget *>(bodyTime),
                             static_cast<MMSWidget *>(bodyDate)})
        set_visible(label, on);
}

void LiveCtrl::setBodyClockView(bool on)
{
    // Parking or a display off for heat overrides the argument: the body goes dark, colour key and
    // blending are sent as 0, and the labels are hidden.
    if (status().recMode == 2 || status().lcdOff == 1) {
        setBodyStyle(3);
        send_system(MSG_UI_SET_COLORKEY, 0);
        send_alpha_blend(0);
        showLabels(false);
        return;
    }
    if (on) {
        // The clock needs a running recorder or the start-up phase; otherwise the body keeps its
        // present look.
        if (!status().recorderOn && !status().booting) {
            ERROR_LINE("%s", "");
            return;
        }
        // The texts are brought up to date before the labels appear, so no old time flashes up.
        updateClockView();
        setBodyStyle(1);
        showLabels(true);
        if (status().recorderOn) {
            send_system(MSG_UI_SET_COLORKEY, 0);
            send_alpha_blend(0);
        }
        return;
    }
    if (status().recorderOn) {
        setBodyStyle(0);
    } else if (!status().booting) {
        ERROR_LINE("%s", "");
        return;
    }
    showLabels(false);
    // Blending is switched to 1 for the video only with the recorder running and acc at 1;
    // otherwise the previous blend stays.
    if (status().recorderOn && status().acc == 1) {
        send_system(MSG_UI_SET_COLORKEY, 0);
        send_alpha_blend(1);
    }
}

void LiveCtrl::setBodyStyle(int style)
{
    auto body = [this](const MMSFBColor &colour) {
        if (!liveWidget)
            return;
        liveWidget->setBgImageName("", false, false);
        liveWidget->setBgColor(colour, true);
    };
    // 0 is the video look, 1 the clock, 2 the start-up look and 3 the dark one. Style 2 leaves the
    // body colour alone, and styles 2 and 3 leave the bottom bar as it was. Another number does
    // nothing.
    switch (style) {
    case 0:
        showBottomBar(true);
        body(kBodyVideo);
        set_visible(topWidget, true);
        set_visible(topGps, false);
        break;
    case 1:
        showBottomBar(true);
        body(kBodyClock);
        set_visible(topGps, false);
        set_visible(topWidget, false);
        break;
    case 2:
        set_visible(topWidget, true);
        set_visible(topRec, false);
        set_visible(topGps, false);
        break;
    case 3:
        body(kBodyDark);
        set_visible(topGps, false);
        set_visible(topWidget, false);
        break;
    default: break;
    }
}

void LiveCtrl::showBottomBar(bool on)
{
    // Starts the bar's countdown at 10 with the long setting and at 5 without; -1 marks a hidden
    // bar.
    barCountdown = on ? (settings().statusBarLong ? 10 : 5) : -1;
    // Relies on the four bar buttons being neighbours in the enum, from BTN_REC to BTN_SYSTEM. The
    // CVBS button has a condition of its own.
    for (size_t i = BTN_REC; i <= BTN_SYSTEM; ++i)
        if (buttons[i])
            buttons[i]->setVisible(on, true);
    showCvbsButton(on);
}

void LiveCtrl::showCvbsButton(bool on)
{
    if (buttons[BTN_CVBS])
        buttons[BTN_CVBS]->setVisible(status().naviDetected && on, true);
}

void LiveCtrl::runRecordEvent(const std::string &word, const std::string &value)
{
    // A rear camera box is left standing when recording starts or stops; other boxes are deleted
    // by those confirmations, which ends a waitClose() on the queue's thread.
    const bool rearPopup = MsgBox::getInstance()->getType() == MSGBOX_REAR_CAMERA;
    if (word == "ready") {
        TRACE(name.c_str(), "READY");
        status().recorderOn = 1;
        // A navigation unit present at start-up switches TV output on without a tap.
        if (status().naviDetected == 1 && status().booting == 1) {
            status().tvOut = 1;
            send_system(MSG_UI_SET_TVOUT, 1);
        }
        screen_led_config(sysenv_valid_or_default(&SysEnv::frontLed, settings().frontLed),
                          sysenv_valid_or_default(&SysEnv::rearLed, settings().rearLed));
        // Queued, so that the drawing in onWake() runs in turn with the other live actions.
        pushCode(LIVE_WAKE);
        screen_led_normal_recording(status().recMode);
    } else if (word == "startcfm") {
        if (!rearPopup)
            MsgBox::getInstance()->Delete();
    } else if (word == "stopcfm") {
        if (!rearPopup) {
            screen_play_sound("share/sound/007.pcm");
            MsgBox::getInstance()->Delete();
        }
        // From here "rec" words are ignored and applyView() sends no view, until "ready" sets the
        // flag again.
        status().recorderOn = 0;
        screen_led_record_stopped();
        // No recording mark while nothing is recorded: the tick that
        // blinks it rests until "ready".
        if (topRec && topRec->isVisible())
            topRec->setVisible(false, true);
    } else if (word == "tvoutcfm") {
        MsgBox::getInstance()->Delete();
    } else if (word == "drive") {
        toDriveMode();
    } else if (word == "parking") {
        toParkingMode();
    } else if (word == "rec") {
        if (status().recorderOn && !menuOpen)
            onRecStatus(value);
    }
}

void LiveCtrl::onRecStatus(const std::string &word)
{
    static const struct {
        const char *word;
        int32_t state;
    } kWords[] = {{"nor", 0}, {"evt", 4}, {"evtend", 5}, {"mot", 2}, {"motend", 3}};
    // These leave the state, the LED and the icons as they are.
    if (word.empty() || word == "norend")
        return;
    // An unknown word matches no row and keeps the old state; the LED below is still set again
    // from it.
    for (const auto &entry : kWords)
        if (word == entry.word)
            recState = entry.state;
    const int32_t state = recState;
    if (state == 4) {
        if (!settings().eventAlarmOff)
            screen_play_sound("share/sound/event.pcm");
        addParkingEvent();
    }
    if (state == 4 || state == 2)
        screen_led_event_recording(status().recMode);
    else
        screen_led_normal_recording(status().recMode);
    // "nor" gives state 0 and is not pushed, so it changes the LED but not the recording icons.
    // Starts and ends of events and motion are pushed.
    if (state == 5 || state == 3 || state == 4 || state == 2)
        pushCode(LIVE_REC_BLINK);
}

void LiveCtrl::toDriveMode()
{
    // Set before LIVE_DRIVE_MODE is pushed: with mode 2 still in place setBodyClockView() would
    // draw the dark parking body.
    status().recMode = 1;
    if (!status().lcdOff)
        screen_backlight(true);
    resetDisplayTimeOut();
    // The pending mark is used once. GPS is released here only when getParkingEventFiles() returns
    // false, and powered only if a receiver is detected.
    if (status().accOnPending == 1) {
        status().accOnPending = 0;
        if (!getParkingEventFiles()) {
            status().gpsOff = 0;
            if (screen_gps_detected())
                screen_gps_power(true);
        }
    }
    pushCode(LIVE_DRIVE_MODE);
    send_system(MSG_UI_SWITCH_NOR_CFM, 0);
    statusTimer->start(kStatusPeriodMs);
}

void LiveCtrl::releaseLogo()
{
    if (rootWindow)
        rootWindow->getImageManager()->releaseImage(kLogoImage);
}

void LiveCtrl::toParkingMode()
{
    // Stopped first, so that no status tick starts while the screen changes over; toDriveMode()
    // starts the timer again.
    statusTimer->stop();
    screen_stop_refresh();
    // The logo is needed only during start-up, so its image is released when parking cuts the
    // start-up short.
    if (status().booting) {
        releaseLogo();
        status().booting = 0;
        status().recEvent = 0;
    }
    screen_auto_refresh(true);
    status().gpsOff = 1;
    status().recMode = 2;
    screen_gps_power(false);
    stopDisplayTimeOut();
    status().liveReady = 2;
    send_system(MSG_UI_SWITCH_PARK_CFM, 0);
    // Clears the list before the parking screen is queued, so that events added later by
    // onRecStatus() belong to this parking period.
    clearParkingEvents();
    pushCode(LIVE_PARKING_MODE);
}

void LiveCtrl::runTimeOutEvent()
{
    // A hidden view starts at 0: the time-out asks for recording, or wakes the view if the
    // recorder already runs, and moves on to 1. Stage 1 makes sure the view is shown, and stage 2
    // applies the display-off setting.
    switch (status().liveReady) {
    case 0:
        TRACE(name.c_str(), "TIMEOUT_STAGE_ZERO");
        screen_touch(false);
        if (!status().recorderOn) {
            mode_request(MODE_START, 0);
            MsgBox::getInstance()->Show("share/images/msgbox/record_start.png", false, MSGBOX_NOTICE, 10);
        } else {
            pushCode(LIVE_WAKE);
            toDriveMode();
        }
        // The time-out rests while the recorder starts. "ready" pushes LIVE_WAKE, and showing the
        // view sets it going again.
        stopDisplayTimeOut();
        status().liveReady = 1;
        break;
    case 1:
        TRACE(name.c_str(), "TIMEOUT_STAGE_ONE");
        status().liveReady = 2;
        resetDisplayTimeOut();
        if (!status().liveShown)
            pushCode(LIVE_SHOW);
        break;
    case 2:
        TRACE(name.c_str(), "TIMEOUT_STAGE_TWO");
        stopDisplayTimeOut();
        if (status().recMode == 1)
            applyLcdOffMode();
        else
            screen_backlight(false);
        break;
    default: break;
    }
}

void LiveCtrl::applyLcdOffMode()
{
    // Modes 0 and 1 switch the backlight off, 2 keeps it on and changes to the clock, and 3 keeps
    // it on with the present view.
    switch (sysenv_valid_or_default(&SysEnv::lcdOffMode, settings().lcdOffMode)) {
    case 0:
    case 1: screen_backlight(false); break;
    case 2:
        screen_backlight(true);
        // Pushed and not drawn here, because LIVE_LCD_ON reaches this method from inside
        // onQueueingLive(), which still holds actionMutex.
        pushCode(LIVE_CLOCK_VIEW);
        break;
    case 3: screen_backlight(true); break;
    default: break;
    }
}

void LiveCtrl::pushCode(int32_t code) { liveThread->push(code); }
