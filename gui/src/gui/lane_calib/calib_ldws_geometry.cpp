// The calibration screen's geometry on its windows: loading it from the
// settings, showing and moving the line and mark windows, following the
// recorder's lane record during an automatic run, and storing the result
// in the settings and in the recorder.
#include <cstdint>

#include "base/screen_devices.h"
#include "gui/lane_calib/calib_ldws_ctrl.h"
#include "gui/lane_calib/calib_ldws_images.h"
#include "gui/settings/settings_screen.h"
#include "mms/mmstimer.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/lane_info.h"
#include "proto/msgq_ids.h"
#include "sysio/console.h"
#include "sysio/tools.h"
#include "system/services/environment.h"
#include "system/services/msgq_record.h"
#include "system/services/shared_segments.h"
#include "system/services/system_msgq.h"

namespace {

constexpr int kSaveNoticeSeconds = 2;
constexpr unsigned kRepostMs = 10;

// A hidden window moved to (x, y), shown over the others, taking no touch.
void raiseShown(MMSWindow *window, int32_t x, int32_t y)
{
    // A window already shown is left where it is, so callers that want it placed afresh hide it
    // first. The move comes before the show so that it does not appear at its old place.
    if (window->isShown())
        return;
    window->moveTo(x, y);
    window->show();
    window->waitUntilShown();
    window->raiseToTop();
    window->setFocusable(false);
}

void hideShown(MMSWindow *window)
{
    if (!window->isShown())
        return;
    window->hide(false, false);
    window->waitUntilHidden();
}

// Sets both coordinates despite its name, while moveY below keeps the window's current x.
void moveX(MMSWindow *window, int32_t x, int32_t y) { window->moveTo(x, y); }

void moveY(MMSWindow *window, int32_t y) { window->moveTo(window->getGeometry().x, y); }

}  // namespace

void CalibLdwsCtrl::getSysInfo()
{
    // Worked out before the lock is taken, so the mutex covers only the assignment.
    const lane_calib::CalibGeometry g = lane_calib::geometryFromSettings(*Environment::getSysEnv());
    {
        std::lock_guard<std::mutex> lock(geometryMutex);
        geom = g;
    }
    TRACE(name.c_str(), "T:(%3d) B:(%3d) lT:(%3d) RT:(%3d) offset:(%3d,%3d)", g.vanishY, g.bonnetY, g.leftX,
          g.rightX, g.leftOffset, g.rightOffset);
}

void CalibLdwsCtrl::showLines(bool vanish, bool bonnet, bool show)
{
    // Works on a copy, so geometryMutex is not held while the window calls wait for a show or hide
    // to finish.
    const lane_calib::CalibGeometry g = geometry();
    if (vanish)
        show ? raiseShown(vanishWindow, vanishWindow->getGeometry().x, g.vanishY) : hideShown(vanishWindow);
    if (bonnet)
        show ? raiseShown(bonnetWindow, bonnetWindow->getGeometry().x, g.bonnetY) : hideShown(bonnetWindow);
}

void CalibLdwsCtrl::showTireMarks(bool left, bool right, bool show)
{
    const lane_calib::CalibGeometry g = geometry();
    // The image is set before the window is shown, and a mark already shown keeps its image and
    // place. The position used is that of a mark on its own, which may differ from leftX.
    if (left && show && !ltireWindow->isShown()) {
        setTyreImage(ltireWindow, g.leftOffset);
        raiseShown(ltireWindow, lane_calib::leftMarkAloneX(g), lane_calib::markY(g));
    } else if (left && !show) {
        hideShown(ltireWindow);
    }
    if (right && show && !rtireWindow->isShown()) {
        setTyreImage(rtireWindow, g.rightOffset);
        raiseShown(rtireWindow, lane_calib::rightMarkAloneX(g), lane_calib::markY(g));
    } else if (right && !show) {
        hideShown(rtireWindow);
    }
}

void CalibLdwsCtrl::placeTireMarks()
{
    const lane_calib::CalibGeometry g = geometry();
    // Uses leftX and rightX directly, the values a lane reading updates, without the placement for
    // a single mark.
    moveX(ltireWindow, g.leftX, lane_calib::markY(g));
    moveX(rtireWindow, g.rightX, lane_calib::markY(g));
    bodyWindow->refresh();
}

void CalibLdwsCtrl::moveLines(bool vanish, bool bonnet, bool up, bool step)
{
    // A hidden line is neither moved nor changed in geom.
    vanish = vanish && vanishWindow->isShown();
    bonnet = bonnet && bonnetWindow->isShown();
    lane_calib::CalibGeometry g;
    {
        // The change and the copy share one lock, so the windows move to exactly the values this
        // step produced.
        std::lock_guard<std::mutex> lock(geometryMutex);
        lane_calib::moveLines(geom, vanish, bonnet, up, step);
        g = geom;
    }
    if (vanish)
        moveY(vanishWindow, g.vanishY);
    if (bonnet)
        moveY(bonnetWindow, g.bonnetY);
}

void CalibLdwsCtrl::moveTireMarks(bool left, bool right, bool towardLeft, bool offsetStep)
{
    // A unique_lock, so it can be released before the window calls; the early returns release it
    // on their way out.
    std::unique_lock<std::mutex> lock(geometryMutex);
    // With both marks the pair moves according to the tyre mode, and offsetStep has no effect.
    if (left && right) {
        lane_calib::moveTyrePair(geom, tyreMode(), towardLeft);
        const lane_calib::CalibGeometry g = geom;
        lock.unlock();
        moveX(ltireWindow, g.leftX, lane_calib::markY(g));
        moveX(rtireWindow, g.rightX, lane_calib::markY(g));
        return;
    }
    // Picks the right mark whenever left is false, so the test below must also catch the case of
    // neither.
    MMSWindow *mark = left ? ltireWindow : rtireWindow;
    if ((!left && !right) || !mark->isShown())
        return;
    // When the step is refused, the image and position stay as they are.
    if (offsetStep && !(left ? lane_calib::stepLeftOffset(geom, towardLeft)
                             : lane_calib::stepRightOffset(geom, towardLeft)))
        return;
    const lane_calib::CalibGeometry g = geom;
    lock.unlock();
    if (!offsetStep) {
        moveX(mark, left ? g.leftX : g.rightX, lane_calib::markY(g));
        return;
    }
    setTyreImage(mark, left ? g.leftOffset : g.rightOffset);
    moveX(mark, left ? lane_calib::leftMarkAloneX(g) : lane_calib::rightMarkAloneX(g), lane_calib::markY(g));
}

// Prepares the picture and then starts the recorder's run. The bonnet line is shown, the tyre
// offsets are dropped, and the marks are placed from the vanishing line window's x and width. The
// geometry lock must end before showTireMarks, which takes the same mutex through geometry().
void CalibLdwsCtrl::startAutoCalibration()
{
    stopDisplayTimeOut();
    showLines(false, true, true);
    moveLines(true, true, true, false);
    const MMSFBRectangle line = vanishWindow->getGeometry();
    {
        std::lock_guard<std::mutex> lock(geometryMutex);
        geom.leftOffset = geom.rightOffset = lane_calib::TYRE_OFFSET_NONE;
        lane_calib::marksUnderVanishLine(geom, line.x, line.w);
    }
    showTireMarks(true, true, true);
    moveTireMarks(true, true, true, false);
    // Set before the message goes out, so the run already counts as running when the recorder
    // hears of it.
    autoRunning = true;
    sendQ(MSGQ_SYSTEM, MSG_UI_LDWS_AUTOCALIB, 1);
}

void CalibLdwsCtrl::onLanePollTimer()
{
    // Held for the whole tick, so stopPolling can wait for a tick under way before it destroys the
    // timer.
    std::lock_guard<std::mutex> poll(pollMutex);
    const void *segment = lane_shm();
    // Nothing is read while a message box is open or a needed window is missing; a later tick
    // tries again.
    if (!topWindow || !ltireWindow || !rtireWindow || !bonnetWindow || !segment ||
        MsgBox::getInstance()->isShown())
        return;
    lane_info_t record{};
    lane_info_decode(static_cast<const uint8_t *>(segment), &record);
    lane_calib::LaneReading reading;
    {
        // The reading works on geom itself, so it must not overlap with a move on the input
        // timer's thread.
        std::lock_guard<std::mutex> lock(geometryMutex);
        reading = lane_calib::readLaneRecord(record, geom);
    }
    if (reading == lane_calib::LaneReading::Detected) {
        // The result is ignored: a dropped update is made good by the next tick that detects
        // lanes.
        postCalibAction(LanesDetected);
        return;
    }
    if (reading != lane_calib::LaneReading::Complete)
        return;
    autoRunning = false;
    resetDisplayTimeOut();
    // Only stopped here; stopPolling would wait for the mutex this method holds.
    pollTimer->stop();
    bool posted = postCalibAction(LaneComplete);
    // The recorder is told to stop whether or not the action was taken.
    sendQ(MSGQ_SYSTEM, MSG_UI_LDWS_AUTOCALIB, 0);
    // Dropped, the run could never end by itself: posted again until the
    // action is taken or the screen closes.
    while (!posted && loaded) {
        msleep(kRepostMs);
        posted = postCalibAction(LaneComplete);
    }
}

// Stores the geometry only when it differs from the settings. With no difference there is no
// write, message or notice, and calibSaved stays as it was.
void CalibLdwsCtrl::setSysInfoT(bool showSave)
{
    SysEnv *env = Environment::getSysEnv();
    const lane_calib::CalibGeometry g = geometry();
    if (lane_calib::matchesSettings(g, *env))
        return;
    const SysEnv next = lane_calib::settingsWithGeometry(g, *env);
    // Only these eight fields are copied back, so a different setting changed in the meantime is
    // not overwritten by the older value in next.
    for (int32_t SysEnv::*field :
         {&SysEnv::offX, &SysEnv::offY, &SysEnv::ldwsT, &SysEnv::ldwsB, &SysEnv::ldwsLT, &SysEnv::ldwsRT,
          &SysEnv::ldwsCalibrated, &SysEnv::ldwsMode})
        env->*field = next.*field;
    sendQ(MSGQ_SYSTEM, MSG_UI_LDWS_MODE, env->ldwsMode);
    Environment::getInstance()->writeSysEnv(SYSENV_PATH, *env);
    // Blocks until the notice closes. A silent store, as at the start of the first automatic run,
    // does not set calibSaved.
    if (showSave) {
        MsgBox::getInstance()->Show(SAVE_NOTICE_IMAGE, false, MSGBOX_NOTICE, kSaveNoticeSeconds);
        screen_refresh_timer(true, false);
        MsgBox::getInstance()->waitClose();
        calibSaved = true;
    }
    TRACE(name.c_str(), "T:(%3d) B:(%3d) lT:(%3d) RT:(%3d)", env->ldwsT, env->ldwsB, env->ldwsLT,
          env->ldwsRT);
    // Sent from the updated settings, so the recorder gets the same values that were just written
    // to the file.
    for (const lane_calib::LaneMessage &message : lane_calib::laneMessages(*env))
        sendQ(MSGQ_SYSTEM, message.id, message.value);
}
