/*
 * Builds the lane departure settings screen from its layout, ties it to the calibration screen's
 * two signals and decides when the recorder's statuses come here. Loading a window switches the
 * statuses on and starts the recorder watch afresh; unloading, a time-out or the calibration's
 * closing switches them off. The base class does the showing, loading and unloading, and the
 * overrides add their steps before or after it. A calibration saved by the time of unloading arms
 * a short timer that calls sysEnvToTiny().
 */
#include "gui/lane_menu/menu_ldws_ctrl.h"

#include "gui/lane_menu/lane_calib_screen.h"
#include "gui/lane_menu/lane_warning_mode.h"
#include "gui/settings/settings_layouts.h"
#include "gui/settings/sub_screens.h"
#include "mms/mmstimer.h"
#include "sysio/console.h"
#include "system/services/environment.h"

namespace {

// The NAND copy of a stored calibration follows the menu's closing.
constexpr unsigned kTinySaveDelayMs = 50;

SysStatus &status() { return *Environment::getSysStatus(); }

}  // namespace

// The screen stores both states itself, together with the warning's mode
// derived from them, which is what the recorder is told.
const SettingsLayout MENU_LDWS_LAYOUT{
    "MenuLdwsCtrl",
    "share/script/ldws.xml",
    "share/images/ldws",
    {{"on_off", 2, &SysEnv::ldwsOn, MenuLdwsCtrl::kOnOffBase, 0},
     {"speed", LDWS_SPEED_PRESETS, &SysEnv::ldwsSpeed, MenuLdwsCtrl::kSpeedBase, 0},
     {"auto"},
     {"man"}},
    {"auto.png", "auto_n.png", "auto_p.png", "manual.png", "manual_n.png", "manual_p.png", "onoff_00_n.png",
     "onoff_00_p.png", "onoff_01_n.png", "onoff_01_p.png", "speed_00.png", "speed_00_n.png", "speed_00_p.png",
     "speed_01.png", "speed_01_n.png", "speed_01_p.png", "speed_02.png", "speed_02_n.png", "speed_02_p.png"},
    false};
DASHUI_SETTINGS_LAYOUT(MENU_LDWS_LAYOUT);

MenuLdwsCtrl::MenuLdwsCtrl() : MenuLdwsCtrl(nullptr) {}

MenuLdwsCtrl::MenuLdwsCtrl(BaseCtrl *calibration)
    : SettingsScreen(MENU_LDWS_LAYOUT), tinySaveTimer(std::make_unique<MMSTimer>(true))
{
    disableRecordEvent();
    // Found by name as well as dispatched to.
    addToCtrlList();
    tinySaveConnection = tinySaveTimer->timeOut.connect(sigc::mem_fun(*this, &MenuLdwsCtrl::onTinySaving));
    calibCtrl = calibration ? calibration : subScreen("auto");
    calib = dynamic_cast<LaneCalibScreen *>(calibCtrl);
    // Both pointers end up null together, because openCalibration() tests calib and then shows
    // calibCtrl.
    if (calibCtrl && !calib) {
        ERROR_LINE("%s: the screen made for \"auto\" is no lane calibration screen", name.c_str());
        calibCtrl = nullptr;
    }
    if (calib) {
        calibClosedConnection =
            calib->calibClosed.connect(sigc::mem_fun(*this, &MenuLdwsCtrl::onCalibClosed));
        calibDoneConnection = calib->calibDone.connect(sigc::mem_fun(*this, &MenuLdwsCtrl::onCalibDone));
    }
}

MenuLdwsCtrl::~MenuLdwsCtrl()
{
    tinySaveTimer->stop();
    tinySaveConnection.disconnect();
    calibDoneConnection.disconnect();
    calibClosedConnection.disconnect();
}

void MenuLdwsCtrl::showScreen(bool show)
{
    // menuBusy goes up before the base class shows the screen and comes down after it has hidden
    // it, so the flag covers both transitions.
    if (show)
        status().menuBusy = 1;
    SettingsScreen::showScreen(show);
    if (!show)
        status().menuBusy = 0;
}

bool MenuLdwsCtrl::loadingCurrentWindows()
{
    // Remembered before the base class runs: a repeated call on a loaded window must not reset the
    // watch and lose what it has learned from the recorder.
    const bool wasLoaded = window != nullptr;
    const bool ok = SettingsScreen::loadingCurrentWindows();
    if (window && !wasLoaded) {
        enableRecordEvent();
        recorder.reset();
    }
    return ok;
}

bool MenuLdwsCtrl::unloadCurrentWindows()
{
    disableRecordEvent();
    // Tested before the base class unloads, while window still tells whether there is a screen to
    // close.
    if (window && calib && calib->isCalibSaved())
        tinySaveTimer->start(kTinySaveDelayMs);
    return SettingsScreen::unloadCurrentWindows();
}

void MenuLdwsCtrl::runRecordEvent(const std::string &word, const std::string &value)
{
    recorder.onStatus(word, value);
}

void MenuLdwsCtrl::runTimeOutEvent()
{
    // Unlike leave(), a time-out sends no stop request. The live view gets its statuses back
    // before this menu gives them up.
    if (BaseCtrl *live = findCtrlByName("LiveCtrl"))
        live->enableRecordEvent();
    disableRecordEvent();
    recorder.handBack();
    showScreen(false);
}

void MenuLdwsCtrl::onCalibClosed() { disableRecordEvent(); }

void MenuLdwsCtrl::onTinySaving()
{
    TRACE(name.c_str(), "TinySaving ...");
    Environment::getInstance()->sysEnvToTiny();
}

DASHUI_SUB_SCREEN("MenuSystemCtrl", "ldws", []() -> BaseCtrl * { return new MenuLdwsCtrl(); });
