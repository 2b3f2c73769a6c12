/*
 * Consists of a layout table and its registrations; the SettingsScreen base does the rest, with no
 * method overridden here. Three entries cycle through 4, 3 and 3 states of their SysEnv fields.
 */
#include "gui/display_menu/menu_display_ctrl.h"

#include "gui/settings/settings_layouts.h"
#include "gui/settings/sub_screens.h"

// No button sends a message: the values are read where they are used.
const SettingsLayout MENU_DISPLAY_LAYOUT{"MenuDisplayCtrl",
                                         "share/script/display.xml",
                                         "share/images/display",
                                         {{"lcd_off", 4, &SysEnv::lcdOffMode, "share/images/display/lcd"},
                                          {"time"},
                                          {"f_led", 3, &SysEnv::frontLed, "share/images/display/fled"},
                                          {"r_led", 3, &SysEnv::rearLed, "share/images/display/rled"},
                                          {"touch"}},
                                         {"time_n.png", "time_p.png", "touch_n.png", "touch_p.png"},
                                         false};
DASHUI_SETTINGS_LAYOUT(MENU_DISPLAY_LAYOUT);

MenuDisplayCtrl::MenuDisplayCtrl() : SettingsScreen(MENU_DISPLAY_LAYOUT) {}

// Opened by the "display" button of "MenuSystemCtrl". The layout's own name, "MenuDisplayCtrl", is
// in turn what the clock screen registers under for "time", so renaming either string breaks that
// link.
DASHUI_SUB_SCREEN("MenuSystemCtrl", "display", []() -> BaseCtrl * { return new MenuDisplayCtrl(); });
