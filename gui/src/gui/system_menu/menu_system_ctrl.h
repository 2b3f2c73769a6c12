// The system settings hub of the main menu: no settings of its own, only
// buttons that open the parking protection, display, sensitivity and lane
// departure screens.  It makes the screens it opens and owns them.
#pragma once

#include <memory>

#include "gui/settings/settings_screen.h"

extern const SettingsLayout MENU_SYSTEM_LAYOUT;

class MenuSystemCtrl : public SettingsScreen {
public:
    MenuSystemCtrl();

    BaseCtrl *sensitivityMenu() const { return sensMenu.get(); }

private:
    std::unique_ptr<BaseCtrl> sensMenu;
};
