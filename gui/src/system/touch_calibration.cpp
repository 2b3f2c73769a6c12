/*
 * Checks the stored touch calibration and, if it is marked and plausible, hands it to the input
 * manager. A record that is refused leaves the input manager and the touch panel as they were.
 */
#include "system/touch_calibration.h"

#include <cmath>
#include <cstdio>

#include "base/screen_devices.h"
#include "mms/mmsinput.h"
#include "utils/console.h"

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
    // The mapping is linear plus a constant, so its largest shift lies at a corner and the inner
    // points need no test. With an otherwise unchanged mapping, a dX of 200 still passes and 201
    // fails.
    const double corners[][2] = {
        {0, 0}, {kScreenWidth - 1, 0}, {0, kScreenHeight - 1}, {kScreenWidth - 1, kScreenHeight - 1}};
    for (const auto &corner : corners) {
        const double x = corner[0], y = corner[1];
        if (!near_itself(x, y, c[0] * x + c[1] * y + c[2], c[3] * x + c[4] * y + c[5]))
            return false;
    }
    return true;
}

bool apply_stored_touch_calibration(const TinyStorage &tiny, MMSInputManager &input)
{
    const TouchCoefficients &c = tiny.touchCoefficients;
    const bool marked = tiny.touchCalibrated == 1;
    const bool usable = marked && touch_coefficients_usable(c);
    // An unmarked record is normal and gets only the INFO line; a marked but unusable one is
    // reported as an error too.
    if (marked && !usable)
        ERROR_LINE("TINY: the stored touch calibration is not finite or maps the screen off the panel");
    if (!usable) {
        INFO("TINY: Not Load Touch Calibration Information");
        return false;
    }
    INFO("TINY: Load Touch Calibration Information");
    // The panel stays off until the coefficients are set and calibration is enabled, in that
    // order.
    screen_touch(false);
    input.setTouchCalibrationCoefficients(c[0], c[1], c[2], c[3], c[4], c[5]);
    printf("aX: [%f]\n bX: [%f]\n dX: [%f]\n aY: [%f]\n bY: [%f]\n dY: [%f]\n ", c[0], c[1], c[2], c[3], c[4],
           c[5]);
    // The text does not end in a newline, so a line-buffered stdout would hold back its end.
    fflush(stdout);
    input.setTouchCalibration(true);
    screen_touch(true);
    return true;
}
