#include "utils/touch_coefficients.h"

#include <cmath>

namespace {

constexpr double kScreenWidth = 800;
constexpr double kScreenHeight = 480;
constexpr double kCornerSlack = 0.25;

// A calibration corrects the panel by a little; one that moves a corner
// of the screen by more than a quarter of the screen is a damaged record.
bool near_itself(double x, double y, double mappedX, double mappedY)
{
    return std::fabs(mappedX - x) <= kScreenWidth * kCornerSlack &&
           std::fabs(mappedY - y) <= kScreenHeight * kCornerSlack;
}

}  // namespace

bool touch_coefficients_usable(const TouchCoefficients &c)
{
    for (double coefficient : c)
        if (!std::isfinite(coefficient))
            return false;
    const double corners[][2] = {
        {0, 0}, {kScreenWidth - 1, 0}, {0, kScreenHeight - 1}, {kScreenWidth - 1, kScreenHeight - 1}};
    for (const auto &corner : corners) {
        const double x = corner[0], y = corner[1];
        if (!near_itself(x, y, c[0] * x + c[1] * y + c[2], c[3] * x + c[4] * y + c[5]))
            return false;
    }
    return true;
}
