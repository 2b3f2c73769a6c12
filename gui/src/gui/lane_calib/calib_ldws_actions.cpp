// What the calibration screen does with an accepted tap or lane event, on
// the input timer's thread.
#include "base/screen_devices.h"
#include "gui/lane_calib/calib_ldws_ctrl.h"
#include "gui/lane_calib/calib_ldws_images.h"
#include "mms/mmstimer.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "sysio/tools.h"
#include "system/services/environment.h"
#include "system/services/msgq_record.h"
#include "system/services/system_msgq.h"
#include "utils/display_timer.h"

namespace {

constexpr unsigned kPollMs = 1000;
constexpr unsigned kRunSettleMs = 150;
constexpr unsigned kCompleteStepMs = 10;
constexpr int kCompleteSteps = 6;
constexpr unsigned kCloseSettleMs = 50;

}  // namespace

// Actions that break share the ending below, one refresh and then endAction. Those that return do
// their own ending: goBack calls endAction itself, and LaneComplete skips the refresh because its
// screen is already closed.
void CalibLdwsCtrl::runAction(Action action)
{
    switch (action) {
    case Home:
        // The live view takes over: the touch panel stays off for it.
        goHome();
        return;
    case Back: goBack(); return;
    case EditBonnet:
    case EditVanish:
    case EditTyres:
    case EditLeftTyre:
    case EditRightTyre: editItem(action); break;
    case ArrowLeft:
    case ArrowRight:
        // A hidden arrow does nothing, so an item can only be moved along the directions editItem
        // showed for it. Which windows are shown decides what moves: with both marks shown the
        // pair moves, with one only that mark.
        if ((action == ArrowLeft ? leftButton : rightButton)->isVisible())
            moveTireMarks(ltireWindow->isShown(), rtireWindow->isShown(), action == ArrowLeft, true);
        break;
    case ArrowUp:
    case ArrowDown:
        if ((action == ArrowUp ? upButton : downButton)->isVisible())
            moveLines(vanishWindow->isShown(), bonnetWindow->isShown(), action == ArrowUp, true);
        break;
    case ToggleTyreMode:
        setTyreModeLooks(tyreMode() == lane_calib::TyreMode::Position ? lane_calib::TyreMode::Width
                                                                      : lane_calib::TyreMode::Position);
        break;
    case LaneComplete:
        completeAutomaticRun();
        endAction();
        return;
    case LanesDetected: placeTireMarks(); break;
    case None: break;
    }
    screen_refresh_once();
    endAction();
}

void CalibLdwsCtrl::goHome()
{
    screen_touch(false);
    screen_refresh_timer(true, false);
    sendQ(MSGQ_SYSTEM, MSG_UI_LDWS_MODE, 0);
    disableHandleInput();
    if (pollTimer)
        pollTimer->stop();
    // Rereading the settings puts the stored geometry back in geom, so setSysInfoT below compares
    // that and not the positions of the interrupted run. autoRunning is cleared here so that
    // runTimeOutEvent does not send the stop message again.
    if (autoRunning) {
        sendQ(MSGQ_SYSTEM, MSG_UI_LDWS_AUTOCALIB, 0);
        // The marks' detected positions are dropped.
        getSysInfo();
        autoRunning = false;
    }
    setSysInfoT(true);
    returnToLive();
}

void CalibLdwsCtrl::returnToLive()
{
    stopDisplayTimeOut();
    disableRecordEvent();
    if (BaseCtrl *live = findCtrlByName("LiveCtrl"))
        live->enableRecordEvent();
    // The live view takes over as on a display time-out; this screen and
    // the menu close through their runTimeOutEvent.
    displayTimeOut();
}

// Back has three meanings. In automatic mode with no stored calibration it starts the first run;
// in manual mode with the selection bar hidden, so with an item being edited, it returns to the
// bar; otherwise it leaves the screen.
void CalibLdwsCtrl::goBack()
{
    if (Environment::getSysEnv()->ldwsCalibrated == 0 && calibMode == LANE_CALIB_AUTO) {
        startFirstAutomaticRun();
    } else if (calibMode == LANE_CALIB_MANUAL && !bottomWindow->isShown()) {
        backToSelectBar();
    } else {
        leave();
        endAction();
        return;
    }
    screen_refresh_once();
    endAction();
}

void CalibLdwsCtrl::startFirstAutomaticRun()
{
    {
        // Set before setSysInfoT, so the geometry compared and stored there already carries the
        // flag. The lock ends first because setSysInfoT takes the same mutex.
        std::lock_guard<std::mutex> lock(geometryMutex);
        geom.calibrated = 1;
    }
    setSysInfoT(false);
    screen_stop_refresh();
    setTitleImage("top_sens.png");
    showArrowButtons(false, false, false, false, false);
    showSelectBar(false);
    // Windows already shown are not repositioned by the show methods, so marks and lines are
    // hidden here and startAutoCalibration brings up the ones it needs at their new places.
    showTireMarks(true, true, false);
    showLines(true, true, false);
    setCalibMode(LANE_CALIB_AUTO);
    startAutoCalibration();
    screen_refresh_timer(true, false);
    // onLanePollTimer ignores its ticks while a message box is shown, so the box goes before
    // polling starts.
    MsgBox::getInstance()->Delete();
    msleep(kRunSettleMs);
    if (pollTimer)
        pollTimer->start(kPollMs);
}

void CalibLdwsCtrl::backToSelectBar()
{
    // Every edit starts again in Position mode, whatever the function button was last set to.
    setTyreModeLooks(lane_calib::TyreMode::Position);
    setButtonsConnItemPos("function", 0);
    setTitleImage("top_man.png");
    showArrowButtons(false, false, false, false, false);
    showTireMarks(true, true, false);
    showLines(true, true, false);
    showSelectBar(true);
    screen_refresh_once();
}

void CalibLdwsCtrl::leave()
{
    disableRecordEvent();
    if (pollTimer)
        pollTimer->stop();
    resetDisplayTimeOut();
    screen_stop_refresh();
    showTireMarks(true, true, false);
    showLines(true, true, false);
    screen_refresh_once();
    // Decided before showScreen(false), which deletes bottomWindow and puts calibMode back to
    // manual. With the bar shown the geometry is stored if it changed; an automatic run is stopped
    // and nothing is stored.
    if (bottomWindow->isShown()) {
        setSysInfoT(true);
    } else if (calibMode == LANE_CALIB_AUTO) {
        sendQ(MSGQ_SYSTEM, MSG_UI_LDWS_AUTOCALIB, 0);
        autoRunning = false;
    }
    screen_stop_refresh();
    MsgBox::getInstance()->Delete();
    showScreen(false);
    // Emitted after the windows are gone, so a listener finds the screen closed.
    calibDone.emit();
    screen_auto_refresh(true);
    sendVideoKey(0);
}

void CalibLdwsCtrl::editItem(Action action)
{
    struct Item {
        Action action;
        const char *title;
        bool left, right, up, down, function;
    };
    static constexpr Item kItems[] = {
        {EditBonnet, "top_bonnet.png", false, false, true, true, false},
        {EditVanish, "top_line.png", false, false, true, true, false},
        {EditTyres, "top_tire_pos.png", true, true, false, false, true},
        {EditLeftTyre, "top_l_tire.png", true, true, false, false, false},
        {EditRightTyre, "top_r_tire.png", true, true, false, false, false},
    };
    // The rows follow the enum from EditBonnet on: EditTyres is 4, so it takes row 4 - 2 = 2. A
    // new edit action needs its row at the same place.
    const Item &item = kItems[action - EditBonnet];
    if (action == EditBonnet || action == EditVanish) {
        showLines(true, true, false);
        showTireMarks(true, true, false);
    }
    if (action == EditBonnet && Environment::getSysEnv()->ldwsCalibrated == 0) {
        std::lock_guard<std::mutex> lock(geometryMutex);
        geom.calibrated = 1;
    }
    // Editing the pair drops both single-tyre offsets, and the mark images are set to match.
    if (action == EditTyres) {
        std::lock_guard<std::mutex> lock(geometryMutex);
        geom.leftOffset = geom.rightOffset = lane_calib::TYRE_OFFSET_NONE;
        setTyreImage(ltireWindow, geom.leftOffset);
        setTyreImage(rtireWindow, geom.rightOffset);
    }
    setTitleImage(item.title);
    showSelectBar(false);
    showArrowButtons(item.left, item.right, item.up, item.down, item.function);
    // The vanishing line is shown for its own edit only; all other items show the bonnet line.
    showLines(action == EditVanish, action != EditVanish, true);
    // Relies on the tyre actions being the last edit values: EditTyres shows both marks,
    // EditLeftTyre the left one and EditRightTyre the right one.
    if (action >= EditTyres)
        showTireMarks(action != EditRightTyre, action != EditLeftTyre, true);
}

void CalibLdwsCtrl::completeAutomaticRun()
{
    placeTireMarks();
    setTitleImage("top_sens_complete.png");
    // Six waits of 10 ms and the 150 ms after them keep the completion title up for about 210 ms
    // before the result is stored.
    for (int step = 0; step < kCompleteSteps; ++step)
        msleep(kCompleteStepMs);
    msleep(kRunSettleMs);
    // Waits for the save notice to close when something changed. calibSaved is not cleared by the
    // unload, so listeners of calibDone can still read it.
    setSysInfoT(true);
    screen_stop_refresh();
    showScreen(false);
    msleep(kCloseSettleMs);
    screen_auto_refresh(true);
    sendVideoKey(0);
    calibDone.emit();
}
