// The camera menu of the main menu: the front and rear frame rates (30 or
// 15 a second) and the buttons that open the front and rear image screens.
// A saved change sends both rates to the recorder and, with the rear camera
// in use, has the next recording start restart capture with the new rates.
#pragma once

#include "gui/settings/settings_screen.h"

extern const SettingsLayout MENU_CAM_LAYOUT;

class MenuCamCtrl : public SettingsScreen {
public:
    MenuCamCtrl();

protected:
    void applySaved(const SysEnv &before) override;
};
