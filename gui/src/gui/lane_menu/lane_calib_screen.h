// The lane calibration screen as the lane departure menu drives it: the
// menu chooses the mode, opens it with showScreen(true), asks after its
// own closing whether a calibration was stored meanwhile, and follows the
// screen's two notices.  The calibration screen's source registers how it
// is made, under the menu and its "auto" button:
//   DASHUI_SUB_SCREEN("MenuLdwsCtrl", "auto", []() -> BaseCtrl * { return new CalibLdwsCtrl(); });
// and the controller it makes derives from LaneCalibScreen as well.
#pragma once

#include "mms/mmssignal.h"

enum LaneCalibMode : int { LANE_CALIB_MANUAL = 0, LANE_CALIB_AUTO = 1 };

class LaneCalibScreen {
public:
    // LANE_CALIB_AUTO or LANE_CALIB_MANUAL, before showScreen(true).
    virtual void setCalibMode(int mode) = 0;
    // A calibration was stored since the screen was last loaded.
    virtual bool isCalibSaved() const = 0;

    // Closed through its own buttons or on completion: the menu redraws.
    MMSSignal<void> calibDone;
    // Closed by the core with every screen: the menu gives up the
    // recorder's statuses before its own time-out runs.
    MMSSignal<void> calibClosed;

protected:
    LaneCalibScreen() = default;
    ~LaneCalibScreen() = default;
};
