// Turns evdev records of a touch panel or key device into input events.
#pragma once

#include "mms/mmsinput.h"

#include <linux/input.h>

struct EvdevState {
    int x = 0, y = 0;
    bool down = false, wasDown = false, moved = false;
};

// True when the record completes an event (written to out).  Positions
// stay raw; the input manager calibrates them.
bool evdevTranslate(const input_event &ev, EvdevState &st, MMSInputEvent &out);
