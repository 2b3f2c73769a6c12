// Touch calibration transform and the refresh request.
#include "mms/mms.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how touch positions are turned into screen positions, and that a refresh request reports
// success or failure. The calibration tests each build their own input manager, set coefficients
// and the on/off flag, and pass events through calibrate, which changes the position in place. The
// refresh test instead uses the shared mmsfb, so the framework must already be running.
struct Coeffs {
    double aX, bX, dX, aY, bY, dY;
};

}  // namespace

// The new x is aX*x + bX*y + dX, and y likewise with its own three. In the cross-term case x is
// 0.5*40 + 0.25*80 + 3 = 43 and y is -0.125*40 + 2*80 - 7 = 148; feeding the new x into the second
// sum would give another y.
TEST(TouchCalibrationTest, Transform)
{
    struct Case {
        const char *name;
        bool on;
        Coeffs k;
        MMSINPUTEVENTTYPE type;
        int x, y;
        // Fractions are cut toward zero, so 89.4 becomes 89 and -50.9 becomes -50. Results beyond
        // 16 bits wrap: 40000 comes out as -25536.
        int ex, ey;
    } cases[] = {
        {"off passes unchanged",
         false,
         {2, 3, 4, 5, 6, 7},
         MMSINPUTEVENTTYPE_BUTTONPRESS,
         100,
         200,
         100,
         200},
        {"all-1.0 trap", true, {1, 1, 1, 1, 1, 1}, MMSINPUTEVENTTYPE_BUTTONPRESS, 100, 200, 301, 301},
        {"shift press", true, {1, 0, -10.6, 0, 1, 5.9}, MMSINPUTEVENTTYPE_BUTTONPRESS, 100, 200, 89, 205},
        {"shift release", true, {1, 0, -10.6, 0, 1, 5.9}, MMSINPUTEVENTTYPE_BUTTONRELEASE, 100, 200, 89, 205},
        {"shift motion", true, {1, 0, -10.6, 0, 1, 5.9}, MMSINPUTEVENTTYPE_AXISMOTION, 100, 200, 89, 205},
        {"key events untouched",
         true,
         {1, 0, -10.6, 0, 1, 5.9},
         MMSINPUTEVENTTYPE_KEYPRESS,
         100,
         200,
         100,
         200},
        {"cross terms use raw x and y",
         true,
         {0.5, 0.25, 3, -0.125, 2, -7},
         MMSINPUTEVENTTYPE_BUTTONPRESS,
         40,
         80,
         43,
         148},
        {"toward zero, negative",
         true,
         {1, 0, -150.9, 0, 1, -0.5},
         MMSINPUTEVENTTYPE_BUTTONPRESS,
         100,
         0,
         -50,
         0},
        {"wraps past 16 bits",
         true,
         {1, 0, 40000, 0, 1, -70000},
         MMSINPUTEVENTTYPE_BUTTONPRESS,
         0,
         0,
         40000 - 65536,
         -70000 + 65536},
    };
    MMSInputManager im;
    EXPECT_FALSE(im.getTouchCalibration()) << "off at start";
    for (const Case &c : cases) {
        // Both the coefficients and the flag are set afresh in each round, so no case depends on
        // the one before it.
        im.setTouchCalibrationCoefficients(c.k.aX, c.k.bX, c.k.dX, c.k.aY, c.k.bY, c.k.dY);
        im.setTouchCalibration(c.on);
        EXPECT_EQ(im.getTouchCalibration(), c.on) << c.name;
        MMSInputEvent e;
        e.type = c.type;
        e.posx = int16_t(c.x);
        e.posy = int16_t(c.y);
        im.calibrate(&e);
        EXPECT_EQ(e.posx, c.ex) << c.name;
        EXPECT_EQ(e.posy, c.ey) << c.name;
    }
}

// With all six at 1.0 both axes give 10 + 20 + 1 = 31, so every touch would land on the diagonal
// until real values are set.
TEST(TouchCalibrationTest, InitialCoefficientsAreTheTrap)
{
    MMSInputManager im;
    im.setTouchCalibration(true);  // set without new values
    MMSInputEvent e;
    e.type = MMSINPUTEVENTTYPE_BUTTONPRESS;
    e.posx = 10;
    e.posy = 20;
    im.calibrate(&e);
    EXPECT_EQ(e.posx, 31);
    EXPECT_EQ(e.posy, 31);
}

// Flag and coefficients are independent: new values neither switch calibration on nor switch it
// off.
TEST(TouchCalibrationTest, SettingCoefficientsKeepsTheFlag)
{
    MMSInputManager im;
    im.setTouchCalibrationCoefficients(1, 0, 0, 0, 1, 0);
    EXPECT_FALSE(im.getTouchCalibration());
    im.setTouchCalibration(true);
    im.setTouchCalibrationCoefficients(1, 0, 5, 0, 1, 5);
    EXPECT_TRUE(im.getTouchCalibration());
}

TEST(TouchCalibrationTest, CoefficientsReadBackInTheirOrder)
{
    MMSInputManager im;
    double k[6];
    im.getTouchCalibrationCoefficients(k[0], k[1], k[2], k[3], k[4], k[5]);
    EXPECT_EQ(std::vector<double>(k, k + 6), std::vector<double>(6, 1.0)) << "the initial set";
    // Six different values, so that two swapped parameters would show.
    im.setTouchCalibrationCoefficients(1.25, -0.5, 7, 0.125, 2, -3);
    im.getTouchCalibrationCoefficients(k[0], k[1], k[2], k[3], k[4], k[5]);
    EXPECT_EQ(std::vector<double>(k, k + 6), (std::vector<double>{1.25, -0.5, 7, 0.125, 2, -3}));
}

TEST(MMSFBDevTest, RefreshRequest)
{
    // Never opened, so the request has no device to go to and must return a negative number.
    MMSFBDev closed;
    EXPECT_LT(closed.requestRefresh(), 0) << "no open device: the ioctl error";
    ASSERT_NE(mmsfb, nullptr);
    EXPECT_EQ(mmsfb->getFBDev()->requestRefresh(), 0) << "memory back end presents the frame";
}
