// The memory card menu: the card split preset (how the card's space is
// shared among the recording regions) and the card format.  A preset
// takes effect only with a format, so a saved change and the format
// button both end, once confirmed, in the format and the board's reset.
#pragma once

#include <string>

#include "gui/settings/settings_screen.h"

extern const SettingsLayout MENU_MMC_LAYOUT;

class MenuMmcCtrl : public SettingsScreen {
public:
    MenuMmcCtrl() : SettingsScreen(MENU_MMC_LAYOUT) {}

    // An unchanged preset closes the screen; a new one is asked for,
    // stored and formatted with.  No save notice.
    void setSysInfo() override;

protected:
    void onClick(const std::string &widgetName) override;

private:
    // Asks, then formats with the stored preset (not one only on the button).
    void formatCard();
    // Back to the stored preset after a question was declined.
    void declined();
};
