// The parking and battery protection settings of the system menu: the
// rear camera while parked, the low-voltage cut-off, the parking time
// before the device switches itself off and time-lapse recording while
// parked.  The rear camera and time-lapse go to the recorder; the other
// two are read by the power policy.  The cut-off levels are drawn for the
// supply found (12 V or 24 V); choosing no cut-off warns at save.
#pragma once

#include "gui/settings/settings_screen.h"

extern const SettingsLayout MENU_PROTECT_LAYOUT;
extern const char *const VOLTAGE_SHUTDOWN_IMAGE;  // "share/images/msgbox/voltage_shutdown.png"

class MenuProtectCtrl : public SettingsScreen {
public:
    MenuProtectCtrl();

protected:
    const char *imageBaseOf(const SettingsButton &button) const override;
};
