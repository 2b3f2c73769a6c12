// The screens the main menu opens, by entry.  A screen's own source
// registers how it is made:
//   DASHUI_MENU_SCREEN(MenuScreen::Playback, {[]() -> BaseCtrl * { return new BrowserCtrl(); },
//                                             &BrowserCtrl::openEventFiles});
// The main menu makes the registered screens once, in the order below, and
// owns them; an entry with nothing registered is logged when tapped.
#pragma once

#include <ctime>

#include "utils/registration.h"

class BaseCtrl;

// In the order the main menu creates them.
enum class MenuScreen { Camera, Memory, Playback, Sound, System, Info, Count };

struct MenuScreenMaker {
    BaseCtrl *(*create)() = nullptr;
    // Playback only: opens the made screen on the event recordings from
    // `from` to `to` (seconds since the epoch), over the hidden main menu.
    void (*showEventFiles)(BaseCtrl *screen, time_t from, time_t to) = nullptr;
};

// False when the entry already has a maker.
bool register_menu_screen(MenuScreen entry, const MenuScreenMaker &maker);
// Puts a maker in place of the entry's one and returns that (tests).
MenuScreenMaker replace_menu_screen(MenuScreen entry, const MenuScreenMaker &maker);
// The entry's maker; one with null members when none is registered.
const MenuScreenMaker &menu_screen_maker(MenuScreen entry);

#define DASHUI_MENU_SCREEN(entry, ...) \
    DASHUI_REGISTRATION(dashui_menu_screen_) = register_menu_screen(entry, MenuScreenMaker __VA_ARGS__)
