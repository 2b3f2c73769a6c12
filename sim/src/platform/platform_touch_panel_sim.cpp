// The simulated touch panel's report of a finger, for the GUI's stand-ins
// of a finger (its desktop window and its control socket's taps).
#include "platform/platform_touch_panel.h"
#include "sim/touch_panel.h"

namespace {

const platform_touch_panel_ops sim_touch_panel = {"sim", sim_touch_report};

[[maybe_unused]] const int registered = platform_touch_panel_register(&sim_touch_panel);

}  // namespace
