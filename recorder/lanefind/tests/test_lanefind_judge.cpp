// Segment judging against the lane state, the Hough tables and the
// intersection helper.
#include "lanefind/lanefind.hough.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Checks three helpers directly, without a picture: the judging of one segment against the lane
// state, the building of the Hough tables and the intersection of two lines. Each judging case
// takes a fresh state from base_info(), lets its setup change it, often through locked(), and
// passes a segment with a mode. The judge extends the segment to the ROI rows 100 and 220 and
// either fills the line and counts it as accepted, or leaves the line alone.
lane_info_t base_info()
{
    lane_info_t info;
    std::memset(&info, 0, sizeof info);
    info.roi_top = 100;
    info.roi_bottom = 220;
    info.left_limit = 160;
    info.right_limit = 320;
    info.center_x = 240;
    return info;
}

// The current lines and the lock agree with each other and with the kLeft and kRight segments, at
// a lane width of 350 - 60 = 290. A case then changes one value to bring out a single rule.
void locked(lane_info_t *in, int32_t lanes)
{
    in->locked = 1;
    in->lanes = lanes;
    in->left_top_x = 300;
    in->left_bottom_x = 60;
    in->right_top_x = 230;
    in->right_bottom_x = 350;
    in->lock_left_bottom_x = 60;
    in->lock_right_bottom_x = 350;
}

// For a refused segment the expected line is all zero, and the two rejected counts tell whether
// the refusal was counted.
struct JudgeCase {
    const char *name;
    std::function<void(lane_info_t *)> setup;
    lanefind_mode_t mode;
    lane_point_t p0, p1;
    bool accepted;
    lane_line_t line;
    int left_rejected, right_rejected;
};

const lanefind_mode_t kSearching{true, false};
// Tracking is the state with neither flag set.
const lanefind_mode_t kTracking{false, false};
const lanefind_mode_t kCalibrating{false, true};
const auto kNothing = [](lane_info_t *) {};

// Left segments have slope -0.5 (x at the top = x at the bottom + 240), right
// ones slope 1, so every extrapolation is exact.
const lane_point_t kLeft0{100, 200}, kLeft1{200, 150};          // top 300, bottom 60, row 240: 20
// Extended by slope -0.5 from (60, 180), the line is at 60 - 2 * 40 = -20 in row 220 and at -60 in
// row 240. Searching refuses that, tracking allows it.
const lane_point_t kLeftLow0{60, 180}, kLeftLow1{110, 155};     // top 220, row 240: -60
// Row 240 gives 70 - 2 * 90 = -110, just beyond what tracking accepts. The top at 170 is still
// inside the limits, so the bottom alone decides.
const lane_point_t kLeftLower0{70, 150}, kLeftLower1{90, 140};  // top 170, row 240: -110
const lane_point_t kRight0{330, 200}, kRight1{280, 150};        // top 230, bottom 350, row 240: 370
// Row 240 gives 310 + 100 = 410, past the image width of 400 but within the 500 that tracking
// allows.
const lane_point_t kRightOut0{310, 140}, kRightOut1{300, 130};  // top 270, row 240: 410

TEST(LaneJudge, Cases)
{
    const lane_line_t left{LANE_LINE_LEFT, 300, 100, 60, 220};
    // The bottom x is stored as extrapolated, -20, and not cut to the image.
    const lane_line_t left_low{LANE_LINE_LEFT, 220, 100, -20, 220};
    const lane_line_t right{LANE_LINE_RIGHT, 230, 100, 350, 220};
    const lane_line_t right_out{LANE_LINE_RIGHT, 270, 100, 390, 220};
    const lane_line_t none{};
    // Among these cases a refusal is counted just when the line runs too far out of the image
    // while searching or tracking. Vertical, horizontal, off-limit, lock and calibration refusals
    // leave the counters at 0.
    const JudgeCase cases[] = {
        {"left while searching", kNothing, kSearching, kLeft0, kLeft1, true, left, 0, 0},
        {"vertical", kNothing, kSearching, {100, 200}, {100, 150}, false, none, 0, 0},
        {"horizontal", kNothing, kSearching, {100, 200}, {150, 200}, false, none, 0, 0},
        {"left top right of the right limit",
         kNothing,
         kSearching,
         {150, 200},
         {250, 150},
         false,
         none,
         0,
         0},
        {"left top left of the left limit", kNothing, kSearching, {0, 150}, {20, 140}, false, none, 0, 0},
        {"searching, left end right of the centre",
         kNothing,
         kSearching,
         {230, 120},
         {250, 110},
         false,
         none,
         0,
         0},
        {"searching, left line leaves the image", kNothing, kSearching, kLeftLow0, kLeftLow1, false, none, 1,
         0},
        {"tracking keeps it down to -100", kNothing, kTracking, kLeftLow0, kLeftLow1, true, left_low, 0, 0},
        {"tracking, beyond -100", kNothing, kTracking, kLeftLower0, kLeftLower1, false, none, 1, 0},
        {"calibrating refuses it", kNothing, kCalibrating, kLeftLow0, kLeftLow1, false, none, 0, 0},
        {"locked both, agrees", [](lane_info_t *in) { locked(in, LANES_BOTH); }, kTracking, kLeft0, kLeft1,
         true, left, 0, 0},
        {"locked both, top off by 16",
         [](lane_info_t *in) {
             locked(in, LANES_BOTH);
             in->left_top_x = 316;
         },
         kTracking, kLeft0, kLeft1, false, none, 0, 0},
        {"locked both, bottom off by 31",
         [](lane_info_t *in) {
             locked(in, LANES_BOTH);
             // The line's bottom is at 60, so the difference is 31. The lock itself still says 60:
             // with both lanes present the current position is what counts.
             in->left_bottom_x = 91;
         },
         kTracking, kLeft0, kLeft1, false, none, 0, 0},
        {"locked left only, bottom free",
         [](lane_info_t *in) {
             locked(in, LANES_LEFT);
             // 90 pixels away from the line's bottom and still accepted, since with the left lane
             // alone the top is compared.
             in->left_bottom_x = 150;
         },
         kTracking, kLeft0, kLeft1, true, left, 0, 0},
        {"locked right only, lane width agrees",
         [](lane_info_t *in) {
             locked(in, LANES_RIGHT);
             // The width to the right lane is 370 - 60 = 310 against 290 in the lock; 20 pixels of
             // difference pass.
             in->right_bottom_x = 370;
         },
         kTracking, kLeft0, kLeft1, true, left, 0, 0},
        {"locked right only, lane width differs",
         [](lane_info_t *in) {
             locked(in, LANES_RIGHT);
             // This makes the locked width 350 - 100 = 250 while the segment gives 290; a
             // difference of 40 is refused.
             in->lock_left_bottom_x = 100;
         },
         kTracking, kLeft0, kLeft1, false, none, 0, 0},
        {"locked none, near the limit",
         [](lane_info_t *in) {
             locked(in, LANES_NONE);
             in->lock_left_bottom_x = 0;
             // With no current lane, being near the limit is enough: 60 is 20 from it, although
             // the lock position is 60 away.
             in->left_limit = 80;
         },
         kTracking, kLeft0, kLeft1, true, left, 0, 0},
        {"locked none, far from both",
         [](lane_info_t *in) {
             locked(in, LANES_NONE);
             // The limit stays at 160, so the bottom at 60 is 100 from the limit and 60 from the
             // lock.
             in->lock_left_bottom_x = 0;
         },
         kTracking, kLeft0, kLeft1, false, none, 0, 0},
        {"right while searching", kNothing, kSearching, kRight0, kRight1, true, right, 0, 0},
        {"searching, right end left of the centre",
         kNothing,
         kSearching,
         {280, 190},
         {230, 140},
         false,
         none,
         0,
         0},
        {"searching, right line leaves the image", kNothing, kSearching, kRightOut0, kRightOut1, false, none,
         0, 1},
        {"tracking keeps it up to 500", kNothing, kTracking, kRightOut0, kRightOut1, true, right_out, 0, 0},
        {"calibrating refuses the right one", kNothing, kCalibrating, kRightOut0, kRightOut1, false, none, 0,
         0},
        {"locked both, right top off by 31",
         [](lane_info_t *in) {
             locked(in, LANES_BOTH);
             in->right_top_x = 261;
         },
         kTracking, kRight0, kRight1, false, none, 0, 0},
        {"locked left only, right lane width agrees", [](lane_info_t *in) { locked(in, LANES_LEFT); },
         kTracking, kRight0, kRight1, true, right, 0, 0},
        {"locked right only, right top off by 16",
         [](lane_info_t *in) {
             locked(in, LANES_RIGHT);
             in->right_top_x = 246;
         },
         kTracking, kRight0, kRight1, false, none, 0, 0},
    };
    for (const JudgeCase &c : cases) {
        lane_info_t info = base_info();
        c.setup(&info);
        // Zeroed so that the comparison below also shows that a refused segment writes nothing to
        // the line.
        lane_line_t line{};
        EXPECT_EQ(lanefind_judge_segment(&info, c.mode, c.p0, c.p1, &line), c.accepted) << c.name;
        EXPECT_EQ(std::memcmp(&line, &c.line, sizeof line), 0)
            << c.name << ": " << line.type << " " << line.top_x << "," << line.top_y << " " << line.bottom_x
            << "," << line.bottom_y;
        const int accepted = c.accepted ? 1 : 0;
        EXPECT_EQ(info.left_accepted, c.line.type == LANE_LINE_LEFT ? accepted : 0) << c.name;
        EXPECT_EQ(info.right_accepted, c.line.type == LANE_LINE_RIGHT ? accepted : 0) << c.name;
        EXPECT_EQ(info.left_rejected, c.left_rejected) << c.name;
        EXPECT_EQ(info.right_rejected, c.right_rejected) << c.name;
    }
}

TEST(LaneTables, HoughTables)
{
    auto img = std::make_unique<lanefind_image_t>();
    // A rho step of 2 covers -640 to 640, the image width plus height each way: 320 cells on
    // either side of zero, 641 in total.
    ASSERT_EQ(lanefind_build_tables(img.get(), 2.0, 3.14159 / 180), 0);
    EXPECT_EQ(img->numangle, 180);
    EXPECT_EQ(img->numrho, 641);
    EXPECT_EQ(img->rho_offset, 320);
    // The trig values are divided by the rho step and scaled by 65536, so cos 0 gives 0.5 * 65536
    // = 32768 and cos 45 gives 23170.
    EXPECT_EQ(img->trig_fixed[0][0], 32768);
    EXPECT_EQ(img->trig_fixed[0][1], 0);
    EXPECT_EQ(img->trig_fixed[90][0], 0);
    EXPECT_EQ(img->trig_fixed[90][1], 32767);  // sin is just below 1: truncated
    EXPECT_EQ(img->trig_fixed[45][0], 23170);
    EXPECT_LT(img->trig_fixed[135][0], 0);
    EXPECT_DOUBLE_EQ(img->trig[0][0], 0.5);

    EXPECT_EQ(lanefind_build_tables(img.get(), 0, 3.14159 / 180), -1);
    // Halving the step to 1 about doubles the 641 cells.
    EXPECT_EQ(lanefind_build_tables(img.get(), 1.0, 3.14159 / 180), -1);  // too many rho cells
    EXPECT_EQ(lanefind_build_tables(img.get(), 2.0, 3.14159 / 90), -1);   // too few angles
}

TEST(LaneIntersect, Cases)
{
    struct Case {
        const char *name;
        lane_point_t a1, a2, b1, b2;
        bool found;
        lane_point_t at;
    };
    // In the second case the edge is at 240 + 160 * 50 / 120 = 306.67 in row 150, which becomes
    // 306. The last case is a ROI without height: its edge lies on the row itself, so there is no
    // single crossing point.
    const Case cases[] = {
        {"row meets the left ROI edge", {0, 150}, {400, 150}, {0, 220}, {240, 100}, true, {140, 150}},
        {"row meets the right ROI edge", {0, 150}, {400, 150}, {400, 220}, {240, 100}, true, {306, 150}},
        {"truncated, not rounded", {0, 0}, {3, 2}, {0, 1}, {3, 1}, true, {1, 1}},
        {"parallel", {0, 0}, {10, 10}, {0, 5}, {10, 15}, false, {-1, -1}},
        {"same line", {0, 0}, {10, 10}, {20, 20}, {30, 30}, false, {-1, -1}},
        {"empty ROI row", {0, 100}, {400, 100}, {0, 100}, {240, 100}, false, {-1, -1}},
    };
    for (const Case &c : cases) {
        // The preset of -1 shows that the point is left as it was when no crossing is found.
        lane_point_t at{-1, -1};
        EXPECT_EQ(lanefind_intersect(c.a1, c.a2, c.b1, c.b2, &at), c.found) << c.name;
        EXPECT_EQ(at.x, c.at.x) << c.name;
        EXPECT_EQ(at.y, c.at.y) << c.name;
    }
}

}  // namespace
