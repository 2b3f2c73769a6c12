/*
 * Describes the camera menu in a layout table for the SettingsScreen base and adds what follows a
 * save. Entries with a count and a SysEnv field hold a setting; the two bare names lead to the
 * image screens, which register under "MenuCamCtrl" and the same widget names.
 */
#include "gui/camera_menu/menu_cam_ctrl.h"

#include "base/camera_port.h"
#include "gui/menu/menu_screens.h"
#include "gui/settings/settings_layouts.h"
#include "system/services/environment.h"

// State 1 is 30 frames a second, 0 is 15; the rates go out below, not per field.
const SettingsLayout MENU_CAM_LAYOUT{"MenuCamCtrl",
                                     "share/script/camera.xml",
                                     "share/images/camera",
                                     {{"f_frame", 2, &SysEnv::frontFps30, "share/images/camera/ffps"},
                                      {"r_frame", 2, &SysEnv::rearFps30, "share/images/camera/rfps"},
                                      {"f_brightness"},
                                      {"r_brightness"}},
                                     {"fbrt_n.png", "fbrt_p.png", "rbrt_n.png", "rbrt_p.png"},
                                     true};
DASHUI_SETTINGS_LAYOUT(MENU_CAM_LAYOUT);

MenuCamCtrl::MenuCamCtrl() : SettingsScreen(MENU_CAM_LAYOUT) {}

void MenuCamCtrl::applySaved(const SysEnv &)
{
    // Both rates, front first, whichever of them changed.
    camera_send_front_frame_rate();
    camera_send_rear_frame_rate();
    // With the rear camera off the rates are sent and no restart is asked for. Setting the flag
    // leaves capture untouched during the save itself.
    if (Environment::getSysStatus()->rearCamOn)
        Environment::getSysStatus()->restartPending = 1;
}

DASHUI_MENU_SCREEN(MenuScreen::Camera, {[]() -> BaseCtrl * { return new MenuCamCtrl(); }});
