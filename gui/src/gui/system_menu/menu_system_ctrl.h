// The system settings hub of the main menu: no settings of its own, only
// buttons that open the parking protection, display, sensitivity and lane
// departure screens, each registered by its own source.
#pragma once

#include "gui/settings/settings_screen.h"

extern const SettingsLayout MENU_SYSTEM_LAYOUT;

class MenuSystemCtrl : public SettingsScreen {
public:
    MenuSystemCtrl();
};
