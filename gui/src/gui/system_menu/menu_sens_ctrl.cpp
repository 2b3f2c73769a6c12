/*
 * Supplies the table of sensitivity buttons for the base class to run, without behaviour of its
 * own, and registers the screen under the system menu's "sensitivity" button.
 */
#include "gui/system_menu/menu_sens_ctrl.h"

#include "gui/settings/settings_layouts.h"
#include "gui/settings/sub_screens.h"
#include "proto/msgq_ids.h"

// States count from 0, so motion and driving run from 0 to 5 but parking only from 0 to 4.
const SettingsLayout MENU_SENS_LAYOUT{
    "MenuSensCtrl",
    "share/script/sensitive.xml",
    "share/images/sensitive",
    {{"motion", 6, &SysEnv::motionSens, "share/images/sensitive/mot", MSG_UI_SET_MOTION_SENSITIVITY},
     {"park_sensitive", 5, &SysEnv::parkGSens, "share/images/sensitive/park",
      MSG_UI_PARK_GSENSOR_SENSORTIVITY},
     {"drive_sensitive", 6, &SysEnv::driveGSens, "share/images/sensitive/drv", MSG_UI_GSENSOR_SENSORTIVITY}},
    {},
    false};
DASHUI_SETTINGS_LAYOUT(MENU_SENS_LAYOUT);

MenuSensCtrl::MenuSensCtrl() : SettingsScreen(MENU_SENS_LAYOUT) {}

DASHUI_SUB_SCREEN("MenuSystemCtrl", "sensitivity", []() -> BaseCtrl * { return new MenuSensCtrl(); });
