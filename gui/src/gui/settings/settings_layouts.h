// Every settings layout of the program, for the checks that run over all
// of them.  A layout joins beside its definition:
//   DASHUI_SETTINGS_LAYOUT(MENU_SENS_LAYOUT);
#pragma once

#include <vector>

struct SettingsLayout;

bool register_settings_layout(const SettingsLayout *layout);
// In registration order.
const std::vector<const SettingsLayout *> &settings_layouts();

#define DASHUI_SETTINGS_LAYOUT_JOIN2(a, b) a##b
#define DASHUI_SETTINGS_LAYOUT_JOIN(a, b) DASHUI_SETTINGS_LAYOUT_JOIN2(a, b)
#define DASHUI_SETTINGS_LAYOUT(layout) \
    static const bool DASHUI_SETTINGS_LAYOUT_JOIN(dashui_settings_layout_, __LINE__) = \
        register_settings_layout(&(layout))
