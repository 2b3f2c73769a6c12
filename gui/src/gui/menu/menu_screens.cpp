/*
 * Keeps one table of screen makers, a slot per menu entry, that register_menu_screen fills at most
 * once and replace_menu_screen overwrites.
 */
#include "gui/menu/menu_screens.h"

#include <array>

namespace {

// Filled by static registrations before main, read afterwards.
std::array<MenuScreenMaker, size_t(MenuScreen::Count)> &makers()
{
    // Built on first use, so a registration running from another source before main finds it
    // ready.
    static std::array<MenuScreenMaker, size_t(MenuScreen::Count)> table{};
    return table;
}

}  // namespace

bool register_menu_screen(MenuScreen entry, const MenuScreenMaker &maker)
{
    MenuScreenMaker &slot = makers()[size_t(entry)];
    if (slot.create)
        return false;
    slot = maker;
    return true;
}

MenuScreenMaker replace_menu_screen(MenuScreen entry, const MenuScreenMaker &maker)
{
    MenuScreenMaker previous = makers()[size_t(entry)];
    makers()[size_t(entry)] = maker;
    return previous;
}

const MenuScreenMaker &menu_screen_maker(MenuScreen entry) { return makers()[size_t(entry)]; }
