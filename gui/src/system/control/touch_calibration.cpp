/*
 * Hands the stored calibration to the input manager only if it is marked with 1 and its
 * coefficients pass the check; otherwise the manager is left as it was.
 */
#include "system/control/touch_calibration.h"

#include "base/screen_devices.h"
#include "mms/mmsinput.h"
#include "sysio/console.h"

bool apply_stored_touch_calibration(const TinyStorage &tiny, MMSInputManager &input)
{
    const TouchCoefficients &c = tiny.touchCoefficients;
    const bool marked = tiny.touchCalibrated == 1;
    const bool usable = marked && touch_coefficients_usable(c);
    // An unmarked record just means no calibration was stored, so it gets no error line.
    if (marked && !usable)
        ERROR_LINE("TINY: the stored touch calibration is not finite or maps the screen off the panel");
    if (!usable) {
        INFO("TINY: Not Load Touch Calibration Information");
        return false;
    }
    INFO("TINY: Load Touch Calibration Information");
    // Touch stays off until the coefficients and the enable flag are both set, so no press is
    // mapped halfway.
    screen_touch(false);
    input.setTouchCalibrationCoefficients(c[0], c[1], c[2], c[3], c[4], c[5]);
    INFO("aX: [%f]\n bX: [%f]\n dX: [%f]\n aY: [%f]\n bY: [%f]\n dY: [%f]\n ", c[0], c[1], c[2], c[3], c[4],
         c[5]);
    input.setTouchCalibration(true);
    screen_touch(true);
    return true;
}
