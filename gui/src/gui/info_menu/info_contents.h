// What the information screen shows of the settings: the cameras'
// resolutions and frame rates, the speaker level, the LED setting, the
// card split's shares and the software version.  A stored value outside
// its table shows as the field's default.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "system/services/sysenv.h"

// The screen's widgets, in the order they are looked up.
enum InfoWidget : size_t {
    INFO_FRONT_RES,
    INFO_FRONT_FPS,
    INFO_REAR_RES,
    INFO_REAR_FPS,
    INFO_SPEAKER,
    INFO_LED,
    INFO_SHARE_NORMAL,
    INFO_SHARE_PARK_MOTION,
    INFO_SHARE_EVENT,
    INFO_SHARE_TIMELAPSE,
    INFO_VERSION,
    INFO_WIDGETS,
};

extern const std::array<const char *, INFO_WIDGETS> INFO_WIDGET_NAMES;

// Each widget's text, in widget order; the LED widget's entry is the
// image it shows.
std::array<std::string, INFO_WIDGETS> info_contents(const SysEnv &env);
