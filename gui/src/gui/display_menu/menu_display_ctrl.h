// The display settings: the display time-out mode and the front and rear
// LED modes, and the buttons that open the clock and the touch calibration
// screens.  Saving only stores the values; the live view and the display
// time-out read them where they take effect.
#pragma once

#include "gui/settings/settings_screen.h"

extern const SettingsLayout MENU_DISPLAY_LAYOUT;

class MenuDisplayCtrl : public SettingsScreen {
public:
    MenuDisplayCtrl();
};
