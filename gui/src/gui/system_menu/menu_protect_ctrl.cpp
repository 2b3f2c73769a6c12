/*
 * Describes the parking and battery settings as a table that the base class draws, steps and
 * saves. Two behaviours are added: a warning hooked into the save of the voltage button, and
 * cut-off images picked by the supply found.
 */
#include "gui/system_menu/menu_protect_ctrl.h"

#include "gui/settings/settings_layouts.h"
#include "gui/settings/sub_screens.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "system/services/environment.h"

const char *const VOLTAGE_SHUTDOWN_IMAGE = "share/images/msgbox/voltage_shutdown.png";

namespace {

// The last of the five "voltage" states, which count from 0; it has to move if the table's number
// of states changes.
constexpr int32_t kNoCutOff = 4;
constexpr int kWarningSeconds = 2;
constexpr const char *kVolt24Base = "share/images/protect/lowvolt24";

// Without a cut-off the battery may run flat while parked: say so, unless
// the display is off for heat.
void warn_without_cut_off(int32_t state)
{
    if (state == kNoCutOff && Environment::getSysStatus()->lcdOff == 0)
        MsgBox::getInstance()->Show(VOLTAGE_SHUTDOWN_IMAGE, true, MSGBOX_NOTICE, kWarningSeconds);
}

}  // namespace

const SettingsLayout MENU_PROTECT_LAYOUT{
    "MenuProtectCtrl",
    "share/script/protect.xml",
    "share/images/protect",
    {{"park_r_rec", 2, &SysEnv::parkRearCam, "share/images/protect/rear", MSG_UI_SET_PARK_REARCAM},
     {"voltage", 5, &SysEnv::lowVoltCut, "share/images/protect/lowvolt", 0, warn_without_cut_off},
     {"time", 5, &SysEnv::parkingTime, "share/images/protect/clock"},
     {"timelapse", 2, &SysEnv::timeLapse, "share/images/protect/timelapse", MSG_UI_SET_TIMELAPSE}},
    {},
    false,
    {"voltage", "time"}};
DASHUI_SETTINGS_LAYOUT(MENU_PROTECT_LAYOUT);

MenuProtectCtrl::MenuProtectCtrl() : SettingsScreen(MENU_PROTECT_LAYOUT)
{
    alreadyLoadedLog = "exist windows";
}

const char *MenuProtectCtrl::imageBaseOf(const SettingsButton &button) const
{
    // Only the picture depends on the supply, not the stored number: at 24 V state 2 draws
    // lowvolt24_02_n.png, otherwise lowvolt_02_n.png.
    if (button.field == &SysEnv::lowVoltCut && Environment::getSysStatus()->volt24 == 1)
        return kVolt24Base;
    return SettingsScreen::imageBaseOf(button);
}

DASHUI_SUB_SCREEN("MenuSystemCtrl", "parking", []() -> BaseCtrl * { return new MenuProtectCtrl(); });
