/*
 * Collects pointers to layouts, which must outlive the list.
 */
#include "gui/settings/settings_layouts.h"

namespace {

std::vector<const SettingsLayout *> &registry()
{
    // Created on first use, so static initialisers of other files can register in whatever order
    // they run.
    static std::vector<const SettingsLayout *> layouts;
    return layouts;
}

}  // namespace

bool register_settings_layout(const SettingsLayout *layout)
{
    registry().push_back(layout);
    return true;
}

const std::vector<const SettingsLayout *> &settings_layouts() { return registry(); }
