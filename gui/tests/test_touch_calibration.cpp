// The stored touch calibration at start-up: applied from the NAND record
// with its log lines when marked present and usable, left off otherwise.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/screen_devices.h"
#include "gui_test_support.h"
#include "mms/mmsinput.h"
#include "system/control/touch_calibration.h"

namespace {

// Log of the setTouch calls in the order they came, so a case can tell "off, then on" from no call
// at all.
std::vector<bool> g_touch;

// Runs each record through apply_stored_touch_calibration and holds four things to the same
// expected answer: the return value, the manager's calibration flag, the log line and the calls to
// the panel.
TEST(TouchCalibration, AppliedFromTheRecordOnlyWhenMarkedAndUsable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The order is aX, bX, dX, aY, bY, dY, as the log in the next test spells it out: x becomes
    // aX*x + bX*y + dX, and y likewise. This one moves a touch 10.6 left and 5.9 down.
    const TouchCoefficients shifted{1.0, 0, -10.6, 0, 1.0, 5.9};
    const struct {
        const char *name;
        int32_t marked;
        TouchCoefficients c;
        bool applied;
    } cases[] = {
        {"marked, small shift", 1, shifted, true},
        {"marked, scaled by a tenth", 1, {1.1, 0, -40, 0, 0.9, 24}, true},
        {"not marked", 0, shifted, false},
        {"never written (all 1.0)", 1, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, false},
        {"not a number", 1, {1.0, 0, nan, 0, 1.0, 0}, false},
        {"infinite", 1, {1.0, 0, 0, 0, inf, 0}, false},
        {"far right", 1, {1.0, 0, 300, 0, 1.0, 0}, false},
        {"upside down", 1, {1.0, 0, 0, 0, -1.0, 479}, false},
        {"axes swapped", 1, {0, 1.0, 0, 1.0, 0, 0}, false},
        {"everything to one point", 1, {0, 0, 0, 0, 0, 0}, false},
    };
    ScreenDevices devices;
    devices.setTouch = [](bool on) { g_touch.push_back(on); };
    install_screen_devices(devices);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The log outlives a case, so without this the calls of an applied record would count
        // against the next one.
        g_touch.clear();
        TinyStorage tiny;
        tiny.touchCalibrated = c.marked;
        tiny.touchCoefficients = c.c;
        // A fresh manager for each case, so a calibration applied earlier cannot make
        // getTouchCalibration() true here.
        MMSInputManager input;
        guitest::Capture out(STDOUT_FILENO);
        EXPECT_EQ(apply_stored_touch_calibration(tiny, input), c.applied);
        std::string printed = out.text();
        EXPECT_EQ(input.getTouchCalibration(), c.applied);
        // "TINY: Load" does not occur within "TINY: Not Load", so the two searches tell the lines
        // apart.
        EXPECT_EQ(printed.find("TINY: Load Touch Calibration Information") != std::string::npos, c.applied);
        EXPECT_EQ(printed.find("TINY: Not Load Touch Calibration Information") != std::string::npos,
                  !c.applied);
        const std::vector<bool> panelOffThenOn{false, true};
        EXPECT_EQ(g_touch, c.applied ? panelOffThenOn : std::vector<bool>());
    }
    // Puts an empty set of devices in place, so later tests do not write to g_touch through this
    // hook.
    install_screen_devices({});
}

TEST(TouchCalibration, TheStoredCoefficientsMapTheTouches)
{
    TinyStorage tiny;
    tiny.touchCalibrated = 1;
    tiny.touchCoefficients = {1.0, 0, -10.6, 0, 1.0, 5.9};
    MMSInputManager input;
    guitest::Capture out(STDOUT_FILENO);
    ASSERT_TRUE(apply_stored_touch_calibration(tiny, input));
    EXPECT_NE(out.text().find("aX: [1.000000]\n bX: [0.000000]\n dX: [-10.600000]\n aY: [0.000000]\n "
                              "bY: [1.000000]\n dY: [5.900000]\n "),
              std::string::npos);
    MMSInputEvent touch{MMSINPUTEVENTTYPE_BUTTONPRESS, 0, 100, 200};
    input.calibrate(&touch);
    EXPECT_EQ(touch.posx, 89);
    EXPECT_EQ(touch.posy, 205);
}

}  // namespace
