// The front camera's image screen, opened from the camera menu: contrast,
// night brightness and sharpness presets of the front sensor and its night
// vision switch.  While night vision is on the three presets are locked:
// drawn with their disabled images and deaf to taps.  A saved change
// programs the sensor; nothing goes to the recorder.
#pragma once

#include "gui/settings/settings_screen.h"

extern const SettingsLayout MENU_FBRIGHT_LAYOUT;

class MenuFbrightCtrl : public SettingsScreen {
public:
    MenuFbrightCtrl();

    void getSysInfo() override;

protected:
    bool isButtonLocked(size_t index) const override;
    void onClick(const std::string &widgetName) override;
    void applySaved(const SysEnv &before) override;

private:
    bool nightVisionOn() const;
    void updateNightVisionLock();
};
