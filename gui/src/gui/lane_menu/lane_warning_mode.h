// The lane departure warning's mode as the recorder takes it: 0 off, or
// 1..3 for the minimum speeds 60, 70 and 80 km/h (the speed preset + 1).
// The recorder indexes its four-entry speed table with it, so a stored
// preset outside 0..2 is never passed on: it counts as preset 0, which is
// also the state the speed button shows for it.
#pragma once

#include <cstdint>

constexpr int32_t LDWS_SPEED_PRESETS = 3;

int32_t ldws_warning_mode(int32_t on, int32_t speedPreset);
