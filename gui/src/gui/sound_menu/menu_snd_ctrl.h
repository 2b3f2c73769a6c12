// The sound settings of the main menu: the speaker level, the microphone
// and the event alarm.  The speaker follows each tap at once, so the
// click sounds at the new level; leaving without saving puts the level
// found on entry back.  Nothing here goes to the recorder: the settings
// act through the board's mixer and the sound service.
#pragma once

#include <cstdint>

#include "gui/settings/settings_screen.h"

extern const SettingsLayout MENU_SND_LAYOUT;

class MenuSndCtrl : public SettingsScreen {
public:
    MenuSndCtrl();

    void getSysInfo() override;
    // The level followed the taps: the save compares the button with the
    // level found on entry, as for every other setting.
    void setSysInfo() override;
    void runTimeOutEvent() override;

protected:
    void onButtonStepped(const ButtonConn &button) override;
    void onClick(const std::string &widgetName) override;

private:
    void restoreEntryVolume();

    int32_t entryVolume = 0;
};
