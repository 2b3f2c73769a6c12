// Every settings layout of the program, for the checks that run over all
// of them.  A layout joins beside its definition:
//   DASHUI_SETTINGS_LAYOUT(MENU_SENS_LAYOUT);
#pragma once

#include <vector>

#include "utils/registration.h"

struct SettingsLayout;

bool register_settings_layout(const SettingsLayout *layout);
// In registration order.
const std::vector<const SettingsLayout *> &settings_layouts();

#define DASHUI_SETTINGS_LAYOUT(layout) \
    DASHUI_REGISTRATION(dashui_settings_layout_) = register_settings_layout(&(layout))
