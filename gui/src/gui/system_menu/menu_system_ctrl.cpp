/*
 * Supplies a table of plain buttons and registers the screen with the main menu; the base class
 * does the rest.
 */
#include "gui/system_menu/menu_system_ctrl.h"

#include "gui/menu/menu_screens.h"

// Buttons given by name alone keep one state and no field, so a save has nothing to store. Each
// name must equal the widget in a sub-screen's registration, as "parking" does.
const SettingsLayout MENU_SYSTEM_LAYOUT{"MenuSystemCtrl",
                                        "share/script/system.xml",
                                        "share/images/system",
                                        {{"parking"}, {"display"}, {"sensitivity"}, {"ldws"}},
                                        {"display_n.png", "display_p.png", "protect_n.png", "protect_p.png",
                                         "sensitivity_n.png", "sensitivity_p.png", "ldws_n.png",
                                         "ldws_p.png"},
                                        true};

MenuSystemCtrl::MenuSystemCtrl() : SettingsScreen(MENU_SYSTEM_LAYOUT) {}

DASHUI_MENU_SCREEN(MenuScreen::System, {[]() -> BaseCtrl * { return new MenuSystemCtrl(); }});
