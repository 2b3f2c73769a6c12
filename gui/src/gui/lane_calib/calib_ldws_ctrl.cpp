/*
 * Opens, lays out and closes the lane calibration screen. showScreen(true) reads the geometry,
 * loads all windows and widgets or gives up, then shows them for a first calibration, an automatic
 * run or manual editing. Taps arrive through the window input connections, and a timer polls the
 * recorder during a run. Closing clears the loaded flag, then stops the poll, then deletes the
 * windows; that order matters because the poll thread uses the windows and may be waiting to hand
 * over an action.
 */
#include "gui/lane_calib/calib_ldws_ctrl.h"

#include <cstdint>
#include <cstdio>

#include "base/mode_port.h"
#include "base/screen_devices.h"
#include "gui/settings/sub_screens.h"
#include "gui/lane_calib/calib_ldws_images.h"
#include "mms/mmsimagemanager.h"
#include "mms/mmstimer.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "system/services/environment.h"
#include "system/services/msgq_record.h"
#include "system/services/system_msgq.h"
#include "sysio/console.h"
#include "sysio/tools.h"

namespace {

constexpr unsigned kPollMs = 1000;
constexpr unsigned kNoticeSettleMs = 150;
constexpr unsigned kReadyPollMs = 10;
// 1501 polls of 10 ms bound the wait for the recorder to about 15 seconds.
constexpr int kReadyPolls = 1501;
constexpr int kInstructionSeconds = 5;
constexpr const char *kInstructionImage = "share/images/msgbox/init_ldws.png";

}  // namespace

CalibLdwsCtrl::CalibLdwsCtrl()
{
    name = "CalibLdwsCtrl";
    addToEventCtrlList();
    addToCtrlList();
    disableTimeOutEvent();
    disableHandleInput();
}

CalibLdwsCtrl::~CalibLdwsCtrl()
{
    // Cleared first: a poll still reposting its completion holds pollMutex until it sees this
    // flag, and stopPolling waits for that mutex.
    loaded = false;
    stopPolling();
    deleteWindows();
    deleteHandleInputTimer();
}

lane_calib::CalibGeometry CalibLdwsCtrl::geometry() const
{
    std::lock_guard<std::mutex> lock(geometryMutex);
    return geom;
}

bool CalibLdwsCtrl::loadDialog()
{
    // Same order as CALIB_DIALOGS, which is indexed alongside it.
    MMSWindow **const windows[] = {&topWindow,    &bodyWindow,  &bottomWindow, &vanishWindow,
                                   &bonnetWindow, &ltireWindow, &rtireWindow};
    for (size_t i = 0; i < std::size(windows); ++i)
        *windows[i] = loadChildWindow(CALIB_DIALOGS[i]);
    // Looks at the last window only; init refuses the screen when any of the seven is missing.
    return rtireWindow != nullptr;
}

bool CalibLdwsCtrl::init()
{
    if (!topWindow || !bodyWindow || !bottomWindow || !vanishWindow || !bonnetWindow || !ltireWindow ||
        !rtireWindow)
        return false;
    homeButton = topWindow->findWidget("common_home");
    backButton = topWindow->findWidget("common_back");
    if (!homeButton || !backButton)
        return false;
    // The connection is kept so that deleteWindows can cut it before the window is deleted.
    bodyConnection =
        bodyWindow->onBeforeHandleInput.connect(sigc::mem_fun(*this, &CalibLdwsCtrl::onWindowInput));
    for (const auto &[widget, states] :
         {std::pair{"left", 1}, {"up", 1}, {"down", 1}, {"right", 1}, {"function", 2}})
        setButtonsConn(bodyWindow, widget, states);
    leftButton = bodyWindow->findWidget("left");
    rightButton = bodyWindow->findWidget("right");
    upButton = bodyWindow->findWidget("up");
    downButton = bodyWindow->findWidget("down");
    functionButton = bodyWindow->findWidget("function");
    if (!leftButton || !rightButton || !upButton || !downButton || !functionButton)
        return false;
    showArrowButtons(false, false, false, false, false);
    setTyreImage(ltireWindow, Environment::getSysEnv()->offX);
    setTyreImage(rtireWindow, Environment::getSysEnv()->offY);
    bottomConnection =
        bottomWindow->onBeforeHandleInput.connect(sigc::mem_fun(*this, &CalibLdwsCtrl::onWindowInput));
    for (const char *widget : {"bonnet", "vanish", "tire", "ltire", "rtire"})
        setButtonsConn(bottomWindow, widget, 1);
    bonnetButton = bottomWindow->findWidget("bonnet");
    vanishButton = bottomWindow->findWidget("vanish");
    tireButton = bottomWindow->findWidget("tire");
    ltireButton = bottomWindow->findWidget("ltire");
    rtireButton = bottomWindow->findWidget("rtire");
    if (!bonnetButton || !vanishButton || !tireButton || !ltireButton || !rtireButton)
        return false;
    // The mode is stored as an integer in the button's data pointer, so there is no memory behind
    // it to free.
    functionButton->setBinData(reinterpret_cast<void *>(intptr_t(lane_calib::TyreMode::Position)));
    return true;
}

bool CalibLdwsCtrl::loadingCurrentWindows()
{
    // Without every window and widget the screen is not used at all.
    if (!loadAndInit())
        return false;
    // Starts idle, so an action left over from the last time the screen was open cannot block or
    // run in this one.
    clickBusy = false;
    calibAction = None;
    createHandleInputTimer();
    enableTimeOutEvent();
    enableRecordEvent();
    enableHandleInput();
    // Connected only when the timer is created, so one tick never calls the poll twice.
    if (!pollTimer) {
        pollTimer = std::make_unique<MMSTimer>(false);
        pollConnection = pollTimer->timeOut.connect(sigc::mem_fun(*this, &CalibLdwsCtrl::onLanePollTimer));
    }
    autoRunning = false;
    calibSaved = false;
    loaded = true;
    return true;
}

// Must not be called from onLanePollTimer: that method holds pollMutex for its whole run, and the
// mutex is not recursive.
void CalibLdwsCtrl::stopPolling()
{
    if (!pollTimer)
        return;
    pollTimer->stop();
    // A poll under way ends before its timer goes.
    std::lock_guard<std::mutex> lock(pollMutex);
    pollConnection.disconnect();
    pollTimer.reset();
}

void CalibLdwsCtrl::deleteWindows()
{
    MMSWindow **const windows[] = {&topWindow,    &bodyWindow,  &bottomWindow, &vanishWindow,
                                   &bonnetWindow, &ltireWindow, &rtireWindow};
    // Each window is hidden, cut from its input handler and only then deleted. The pointers are
    // nulled, so a second call, as from the destructor after a normal close, does nothing.
    for (MMSWindow **window : windows) {
        if (!*window)
            continue;
        if ((*window)->isShown()) {
            (*window)->hide(false, false);
            (*window)->waitUntilHidden();
        }
        if (*window == bodyWindow)
            bodyConnection.disconnect();
        else if (*window == bottomWindow)
            bottomConnection.disconnect();
        delete *window;
        *window = nullptr;
    }
}

bool CalibLdwsCtrl::unloadCurrentWindows()
{
    // As in the destructor, this comes before stopPolling so that a reposting poll can finish and
    // release its mutex.
    loaded = false;
    disableTimeOutEvent();
    disableRecordEvent();
    disableHandleInput();
    // Closing runs on the input timer's own thread: it is only stopped.
    if (handleInputTimer)
        handleInputTimer->stop();
    // The mode does not outlast a close: an automatic run needs setCalibMode again before the next
    // opening.
    calibMode = LANE_CALIB_MANUAL;
    stopPolling();
    deleteWindows();
    DisConnectButtons(false);
    releaseScreenImages();
    return true;
}

void CalibLdwsCtrl::releaseScreenImages()
{
    // Each file is released twice, once per slot; without a root window there is no cache and
    // nothing is released.
    MMSImageManager *cache = rootWindow ? rootWindow->getImageManager() : nullptr;
    for (const std::string &file : calib_screen_images())
        for (int slot = 0; cache && slot < 2; ++slot)
            cache->releaseImage(CALIB_IMAGE_DIR, file);
}

// Only the first three windows and their flags are used. Each is fully shown before the next, and
// the menu is hidden last, so the new windows are up before it goes.
void CalibLdwsCtrl::pushWindows(MMSWindow *w1, MMSWindow *w2, MMSWindow *w3, MMSWindow *, MMSWindow *,
                                bool show1, bool show2, bool show3, bool, bool)
{
    MMSWindow *const windows[] = {w1, w2, w3};
    const bool shows[] = {show1, show2, show3};
    for (size_t i = 0; i < std::size(windows); ++i)
        if (windows[i] && shows[i]) {
            windows[i]->show();
            windows[i]->waitUntilShown();
        }
    // The menu beneath hides; its entry stays on top of the stack.
    for (MMSWindow *window : topWindowSet()) {
        window->hide(false, false);
        window->waitUntilHidden();
    }
}

// The menu beneath comes back only when the stack holds more than one entry and no close of all
// screens is under way.
void CalibLdwsCtrl::popWindows(bool)
{
    if (windowStackDepth() <= 1 || closeAllState != 0)
        return;
    for (MMSWindow *window : topWindowSet()) {
        window->show();
        window->waitUntilShown();
    }
}

void CalibLdwsCtrl::waitRecorderReady()
{
    // Gives up silently when the time is over; the callers go on either way.
    for (int i = 0; i < kReadyPolls && Environment::getSysStatus()->recorderOn != 1; ++i)
        msleep(kReadyPollMs);
}

void CalibLdwsCtrl::showScreen(bool show)
{
    ScreenLock lock(screenMutex);
    if (!show) {
        popWindows(true);
        unloadCurrentWindows();
        return;
    }
    // Read before the windows load, so later placement works from the stored settings and not from
    // the last session's edits.
    getSysInfo();
    // Without its windows the screen stays closed over the menu.
    if (!loadingCurrentWindows())
        return;
    screen_stop_refresh();
    showOnScreen();
}

void CalibLdwsCtrl::showOnScreen()
{
    // Sampled once, so the layout below and the start further down take the same branch.
    const bool calibratedBefore = Environment::getSysEnv()->ldwsCalibrated == 1;
    const char *title = "top_man.png";
    if (!calibratedBefore) {
        title = "top_bonnet.png";
        pushWindows(topWindow, bottomWindow, bodyWindow);
        // A first calibration begins with the bonnet line, so the other four choices are hidden.
        for (MMSWidget *item : {vanishButton, tireButton, ltireButton, rtireButton})
            item->setVisible(false);
    } else if (calibMode == LANE_CALIB_AUTO) {
        title = "top_auto.png";
        // The selection bar is passed but not shown, as an automatic run offers nothing to choose.
        pushWindows(topWindow, bottomWindow, bodyWindow, nullptr, nullptr, true, false, true);
    } else {
        pushWindows(topWindow, bottomWindow, bodyWindow);
    }
    // Showing raises a window: the bar goes back over the body it was loaded above.
    if (bottomWindow->isShown())
        bottomWindow->raiseToTop();
    setTitleImage(title);
    topWindow->raiseToTop();
    topWindow->setFocusable(false);
    if (!calibratedBefore) {
        // Touch is off while the recorder gets ready and the instruction comes up. It must be on
        // again before waitClose, since a touch may close the box.
        screen_touch(false);
        waitRecorderReady();
        MsgBox::getInstance()->Show(kInstructionImage, false, MSGBOX_TOUCH_CLOSE, kInstructionSeconds);
        screen_refresh_timer(true, false);
        sendVideoKey(1);
        screen_touch(true);
        MsgBox::getInstance()->waitClose();
        msleep(kNoticeSettleMs);
    } else if (calibMode == LANE_CALIB_AUTO) {
        waitRecorderReady();
        // The run is set up before the timer starts, so the first tick finds the marks placed.
        startAutoCalibration();
        if (pollTimer)
            pollTimer->start(kPollMs);
    }
    screen_refresh_timer(true, false);
    // A first calibration has already sent the key above, before waiting on the instruction.
    if (Environment::getSysEnv()->ldwsCalibrated == 1)
        sendVideoKey(1);
}

void CalibLdwsCtrl::sendVideoKey(int blend)
{
    sendQ(MSGQ_SYSTEM, MSG_UI_SET_COLORKEY, 0);
    if (SystemMsgQ *client = getSystemMsgQ())
        client->sendAlphaBlend(blend, Environment::getSysStatus()->osdState);
}

// Also the last step of goHome, through displayTimeOut. The calibClosed signal goes out while the
// windows still exist; after goHome the run flag is already clear and no second stop message is
// sent.
void CalibLdwsCtrl::runTimeOutEvent()
{
    BaseCtrl *live = findCtrlByName("LiveCtrl");
    disableRecordEvent();
    calibClosed.emit();
    if (live)
        live->enableRecordEvent();
    if (pollTimer)
        pollTimer->stop();
    // The recorder's calibration would otherwise run on with nobody to end it.
    if (autoRunning.exchange(false))
        sendQ(MSGQ_SYSTEM, MSG_UI_LDWS_AUTOCALIB, 0);
    showScreen(false);
    if (Environment::getSysStatus()->recorderOn == 1 && mode_is_busy())
        Environment::getSysStatus()->liveReady = 1;  // the live view's time-out stage
}

DASHUI_SUB_SCREEN("MenuLdwsCtrl", "auto", []() -> BaseCtrl * { return new CalibLdwsCtrl(); });
