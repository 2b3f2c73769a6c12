// The detection sensitivities of the recorder: motion detection and the
// G-sensor levels while parked and while driving.  Opened from the system
// menu; each saved change goes to the recorder at once.
#pragma once

#include "gui/settings/settings_screen.h"

extern const SettingsLayout MENU_SENS_LAYOUT;

class MenuSensCtrl : public SettingsScreen {
public:
    MenuSensCtrl();
};
