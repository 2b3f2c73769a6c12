// The touch calibration kept in the NAND record, handed to the framework's
// input manager at start-up.
#pragma once

#include "system/nand_records.h"

class MMSInputManager;

// The six coefficients (aX, bX, dX, aY, bY, dY) are finite and map every
// corner of the screen to within a quarter of the screen of itself.
bool touch_coefficients_usable(const TouchCoefficients &c);

// Applies the record's calibration when it is marked present and usable,
// with the touch panel switched off meanwhile; true when applied.
bool apply_stored_touch_calibration(const TinyStorage &tiny, MMSInputManager &input);
