/*
 * Finds the affine transform that takes three raw touch points to three screen targets, and checks
 * such a transform against other points. The fit inverts the matrix of raw points and multiplies
 * the targets by it, once for x and once for y. Degenerate input is caught twice: by the
 * determinant before the inversion, and by a test for finite results after it.
 */
#include "gui/touch_calib/touch_solve.h"

#include <cmath>

namespace {

constexpr double kMinDeterminant = 0.001;
constexpr double kCheckTolerance = 20;

// Three columns of the raw points' matrix stacked over the identity:
// rows 0-2 are M (x row, y row, ones), rows 3-5 become its inverse N.
using Stack = std::array<std::array<float, 3>, 6>;

// The divisor is passed by value on purpose: callers hand in an element of this very column, which
// the loop overwrites with 1 on the way.
void scale_column(Stack &s, int col, float by)
{
    for (auto &row : s)
        row[col] /= by;
}

void subtract_column(Stack &s, int col, int from, float times)
{
    for (auto &row : s)
        row[col] -= times * row[from];
}

// Twice the signed area of the triangle of the three points: (100,240), (700,60), (700,420) give
// 216000, points on one line give 0.
float determinant(const Stack &m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) -
           m[1][0] * (m[0][1] * m[2][2] - m[2][1] * m[0][2]) +
           m[2][0] * (m[0][1] * m[1][2] - m[1][1] * m[0][2]);
}

// Gauss-Jordan on the columns, in a fixed order without exchanges; each
// factor is read just before its step.
void invert(Stack &s)
{
    // A zero pivot is not avoided: a first raw point with x = 0 divides by zero here, and
    // touch_fit() then answers NoSolution.
    scale_column(s, 0, s[0][0]);
    subtract_column(s, 1, 0, s[0][1]);
    subtract_column(s, 2, 0, s[0][2]);
    scale_column(s, 1, s[1][1]);
    subtract_column(s, 2, 1, s[1][2]);
    scale_column(s, 2, s[2][2]);
    subtract_column(s, 1, 2, s[2][1]);
    subtract_column(s, 0, 2, s[2][0]);
    subtract_column(s, 0, 1, s[1][0]);
}

// Component i of N-transposed times t.
std::array<float, 3> times_inverse(const Stack &s, const std::array<float, 3> &t)
{
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i] += s[3 + j][i] * t[j];
    return out;
}

bool within_tolerance(double transformed, int target)
{
    // Truncation makes the range lopsided: for target 100, 120.9 counts as 120 and passes, while
    // 79.9 counts as 79 and fails.
    const double off = std::trunc(transformed) - target;
    return off >= -kCheckTolerance && off <= kCheckTolerance;
}

}  // namespace

// Writes out only when it returns Fitted; otherwise the caller's coefficients stay as they were.
TouchFit touch_fit(const TouchPoints &raw, const TouchPoints &targets, TouchCoefficients &out)
{
    Stack s{};
    std::array<float, 3> tx{}, ty{};
    for (int k = 0; k < 3; ++k) {
        s[0][k] = float(raw[k].x);
        s[1][k] = float(raw[k].y);
        s[2][k] = 1;
        s[3 + k][k] = 1;
        tx[k] = float(targets[k].x);
        ty[k] = float(targets[k].y);
    }
    if (std::fabs(double(determinant(s))) < kMinDeterminant)
        return TouchFit::OnOneLine;
    invert(s);
    const std::array<float, 3> x = times_inverse(s, tx), y = times_inverse(s, ty);
    // The first three make the screen x, the last three the screen y, each as factor of raw x,
    // factor of raw y and offset; touch_verify() relies on this order.
    const TouchCoefficients fitted{x[0], x[1], x[2], y[0], y[1], y[2]};
    for (double c : fitted)
        if (!std::isfinite(c))
            return TouchFit::NoSolution;
    out = fitted;
    return TouchFit::Fitted;
}

bool touch_verify(const TouchCoefficients &c, const TouchPoints &raw, const TouchPoints &targets)
{
    for (size_t k = 0; k < raw.size(); ++k) {
        const double x = double(float(raw[k].x)), y = double(float(raw[k].y));
        if (!within_tolerance(c[0] * x + c[1] * y + c[2], targets[k].x) ||
            !within_tolerance(c[3] * x + c[4] * y + c[5], targets[k].y))
            return false;
    }
    return true;
}
