// Whether a touch calibration is one the start-up applies: the screen
// that measures it keeps no other.
#pragma once

#include "nand/nand_records.h"

// The six coefficients (aX, bX, dX, aY, bY, dY) are finite and map every
// corner of the screen to within a quarter of the screen of itself.
bool touch_coefficients_usable(const TouchCoefficients &c);
