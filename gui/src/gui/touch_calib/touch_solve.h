// The arithmetic of the touch calibration: the affine transform
// X = aX*x + bX*y + dX, Y = aY*x + bY*y + dY through three raw panel points
// and the targets they were touched on, and its check on three more.
#pragma once

#include <array>

#include "nand/nand_records.h"

struct TouchPoint {
    int x = 0;
    int y = 0;
    bool operator==(const TouchPoint &) const = default;
};

using TouchPoints = std::array<TouchPoint, 3>;

enum class TouchFit {
    Fitted,
    OnOneLine,   // the raw points' determinant is below 0.001
    NoSolution,  // a pivot of the elimination is 0: no finite transform
};

// The transform that takes each raw point onto its target, in single
// precision.  Unless Fitted, out is left as it was.
TouchFit touch_fit(const TouchPoints &raw, const TouchPoints &targets, TouchCoefficients &out);

// Each raw point, transformed and truncated toward zero, lies within 20
// pixels of its target in x and in y.
bool touch_verify(const TouchCoefficients &c, const TouchPoints &raw, const TouchPoints &targets);
