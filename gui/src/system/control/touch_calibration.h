// The touch calibration kept in the NAND record, handed to the framework's
// input manager at start-up.
#pragma once

#include "nand/nand_records.h"
#include "utils/touch_coefficients.h"

class MMSInputManager;

// Applies the record's calibration when it is marked present and usable,
// with the touch panel switched off meanwhile; true when applied.
bool apply_stored_touch_calibration(const TinyStorage &tiny, MMSInputManager &input);
