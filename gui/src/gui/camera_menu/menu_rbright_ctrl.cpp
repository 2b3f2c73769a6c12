/*
 * Lays out the rear image settings for the SettingsScreen base and passes the stored values to the
 * rear camera after a save. None of its buttons locks another, so applySaved is the one step added
 * to the base.
 */
#include "gui/camera_menu/menu_rbright_ctrl.h"

#include "base/camera_port.h"
#include "gui/settings/settings_layouts.h"
#include "gui/settings/sub_screens.h"
#include "system/services/environment.h"

// "r_location" 1 (the default) is the mirrored picture.
const SettingsLayout MENU_RBRIGHT_LAYOUT{
    "MenuRbrightCtrl",
    "share/script/rcamera.xml",
    "share/images/rcamera",
    {{"r_sharpness", 3, &SysEnv::rearSharpness, "share/images/rcamera/sharp"},
     {"r_nbright", 3, &SysEnv::rearNightBright, "share/images/rcamera/nbrt"},
     {"r_bright", 3, &SysEnv::rearBright, "share/images/rcamera/brt"},
     {"r_location", 2, &SysEnv::rearMirror, "share/images/rcamera/loc"}},
    {},
    false};
DASHUI_SETTINGS_LAYOUT(MENU_RBRIGHT_LAYOUT);

MenuRbrightCtrl::MenuRbrightCtrl() : SettingsScreen(MENU_RBRIGHT_LAYOUT) {}

void MenuRbrightCtrl::applySaved(const SysEnv &)
{
    if (!Environment::getSysStatus()->rearCamOn)
        return;
    // The orientation first, then every preset, changed or not.
    const SysEnv &env = *Environment::getSysEnv();
    camera_rear_mirror(env.rearMirror != 0);
    // The arguments run brightness, night brightness, sharpness, the reverse of the layout's
    // order; all three are plain numbers, so a swap would compile unnoticed.
    camera_rear_image(env.rearBright, env.rearNightBright, env.rearSharpness);
}

DASHUI_SUB_SCREEN("MenuCamCtrl", "r_brightness", []() -> BaseCtrl * { return new MenuRbrightCtrl(); });
