// The upgrade popup's bar fills by time alone: one step every 100 ms,
// 580 px after the popup's seconds, never narrower than 2 px nor wider
// than 583 px.  The bar counts as full once it is wider than 582 px.
#pragma once

constexpr unsigned BAR_TICK_MS = 100;
constexpr int BAR_TICKS_PER_SECOND = 10;
constexpr int BAR_FULL_WIDTH = 580;
constexpr int BAR_MIN_WIDTH = 2;
constexpr int BAR_MAX_WIDTH = 583;
constexpr int BAR_DONE_ABOVE = 582;

// The width shown at the tick (0 is the first) of a bar of total ticks.
int bar_width(int tick, int totalTicks);
bool bar_done(int width);
