// The rear camera's image screen, opened from the camera menu: sharpness,
// night brightness and brightness presets of the rear camera's chip and the
// rear picture's orientation.  A saved change programs the chip when the
// rear camera is in use (otherwise its next set-up does); nothing goes to
// the recorder.
#pragma once

#include "gui/settings/settings_screen.h"

extern const SettingsLayout MENU_RBRIGHT_LAYOUT;

class MenuRbrightCtrl : public SettingsScreen {
public:
    MenuRbrightCtrl();

protected:
    void applySaved(const SysEnv &before) override;
};
