// The touch calibration's fit and check: raw points of distorted panels
// give back the transform onto the targets, the check holds a 20 pixel
// limit after truncation, and raw points that cannot carry a fit are
// refused with the coefficients left as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "gui/touch_calib/touch_solve.h"

namespace {

// The targets of an 800x480 surface: the fit's and the check's.
const TouchPoints kFitTargets{{{100, 240}, {700, 60}, {700, 420}}};
// None of these is a fit target, so the check tries the transform at places the fit has not seen.
const TouchPoints kCheckTargets{{{100, 60}, {700, 240}, {100, 420}}};

using Panel = std::function<TouchPoint(TouchPoint)>;

// Gives the raw points a panel reports for fingers on the targets. Order is kept, as raw[k] and
// targets[k] form a pair for the fit and the check.
TouchPoints touched(const TouchPoints &targets, const Panel &panel)
{
    TouchPoints raw;
    for (size_t k = 0; k < targets.size(); ++k)
        raw[k] = panel(targets[k]);
    return raw;
}

// For each panel the fit has to find the inverse of the distortion from three touches, and the
// check has to accept it at three other places.
TEST(TouchSolve, FitsDistortedPanelsAndPassesTheirCheck)
{
    const struct {
        const char *name;
        Panel panel;
        TouchCoefficients expected;  // the panel's inverse
    } cases[] = {
        {"ideal panel", [](TouchPoint p) { return p; }, {1, 0, 0, 0, 1, 0}},
        {"scaled and shifted",
         [](TouchPoint p) {
             // The target (100, 240) reads as raw (90, 231), and (90 + 20) / 1.1 leads back to
             // 100. lround keeps a product that lands just below a whole number from losing a
             // pixel.
             return TouchPoint{int(std::lround(p.x * 1.1 - 20)), int(std::lround(p.y * 0.9 + 15))};
         },
         {1 / 1.1, 0, 20 / 1.1, 0, 1 / 0.9, -15 / 0.9}},
        {"axes swapped and mirrored",
         [](TouchPoint p) {
             // The target (100, 240) reads as raw (240, 700); the inverse gives x = 800 - 700 =
             // 100 and y = 240.
             return TouchPoint{p.y, 800 - p.x};
         },
         {0, -1, 800, 1, 0, 0}},
        {"sheared",
         [](TouchPoint p) {
             // The target (100, 240) reads as raw (160, 210), and 160 - 0.25 * 210 - 7.5 is 100
             // again. Every target's y divides by 4, so the integer division loses nothing.
             return TouchPoint{p.x + p.y / 4, p.y - 30};
         },
         {1, -0.25, -7.5, 0, 1, 30}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TouchCoefficients fitted{};
        ASSERT_EQ(touch_fit(touched(kFitTargets, c.panel), kFitTargets, fitted), TouchFit::Fitted);
        // The tolerance is relative plus absolute: an expected 800 may be off by about 1.6, and an
        // expected 0, where a relative part alone would allow nothing, by 0.002.
        for (size_t i = 0; i < fitted.size(); ++i)
            EXPECT_NEAR(fitted[i], c.expected[i], std::fabs(c.expected[i]) * 2e-3 + 2e-3)
                << "coefficient " << i;
        EXPECT_TRUE(touch_verify(fitted, touched(kCheckTargets, c.panel), kCheckTargets));
        // The ideal panel is left out because its raw points are the targets themselves and
        // rightly pass. For the scaled panel, raw x 700 maps to 720 / 1.1 = 654.5, some 45 pixels
        // off.
        if (c.expected != TouchCoefficients{1, 0, 0, 0, 1, 0}) {
            EXPECT_FALSE(touch_verify(fitted, kCheckTargets, kCheckTargets))
                << "raw points where the fingers were fail a distorted panel's check";
        }
    }
}

// Pins the limit from both sides: 20 pixels off still passes and 21 fails. The fractional cases
// show that the mapped value is truncated first: 120.9 counts as 120, 20 off, while 79.9 counts as
// 79, 21 off.
TEST(TouchSolve, CheckAllowsTwentyPixelsAfterTruncation)
{
    const TouchPoint target{100, 60};
    const struct {
        const char *name;
        TouchCoefficients c;
        TouchPoint raw;
        bool passes;
    } cases[] = {
        {"exactly 20 off in x and y", {1, 0, 0, 0, 1, 0}, {120, 40}, true},
        {"21 off in x", {1, 0, 0, 0, 1, 0}, {121, 60}, false},
        {"21 off in y", {1, 0, 0, 0, 1, 0}, {100, 39}, false},
        {"-20 and +20", {1, 0, 0, 0, 1, 0}, {80, 80}, true},
        {"120.9 truncates to 120", {1, 0, 0.9, 0, 1, 0}, {120, 60}, true},
        {"79.9 truncates to 79", {1, 0, -0.1, 0, 1, 0}, {80, 60}, false},
        {"a transform to nothing", {0, 0, 0, 0, 0, 0}, {100, 60}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The three points of the check: two on target, one under test.
        const TouchPoints raw{{kCheckTargets[1], c.raw, kCheckTargets[2]}};
        // The point under test sits between two others that stay within a pixel of their targets
        // under the near-identity transforms, so it alone decides those cases.
        const TouchPoints targets{{kCheckTargets[1], target, kCheckTargets[2]}};
        EXPECT_EQ(touch_verify(c.c, raw, targets), c.passes);
    }
}

TEST(TouchSolve, RefusesRawPointsThatCarryNoFit)
{
    // Six different values, none of them zero, so a refused fit that cleared, reordered or partly
    // wrote the coefficients would show.
    const TouchCoefficients before{2, 3, 4, 5, 6, 7};
    // The first four sets enclose no area. The last is a proper triangle, so it passes the line
    // test and fails later, in the elimination, which is why its result is NoSolution.
    const struct {
        const char *name;
        TouchPoints raw;
        TouchFit result;
    } cases[] = {
        {"on one slanted line", {{{100, 100}, {200, 200}, {300, 300}}}, TouchFit::OnOneLine},
        {"on one row", {{{100, 240}, {400, 240}, {700, 240}}}, TouchFit::OnOneLine},
        {"three presses on one spot", {{{350, 200}, {350, 200}, {350, 200}}}, TouchFit::OnOneLine},
        {"two on one spot", {{{100, 240}, {100, 240}, {700, 420}}}, TouchFit::OnOneLine},
        {"first point at x 0: the elimination's first pivot",
         {{{0, 240}, {700, 60}, {700, 420}}},
         TouchFit::NoSolution},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TouchCoefficients kept = before;
        EXPECT_EQ(touch_fit(c.raw, kFitTargets, kept), c.result);
        EXPECT_EQ(kept, before) << "refused: the coefficients keep their values";
    }
}

}  // namespace
