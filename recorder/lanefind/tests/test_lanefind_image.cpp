// Lane image analysis on painted pictures: lines found, counters, limits and
// the edge cases of the ROI.
#include "lanefind_fixture.h"

#include <cstdlib>
#include <random>

namespace {

using LaneAnalysis = LaneImage;

TEST_F(LaneAnalysis, FindsBothMarkingsOfAStraightLane)
{
    paint_left();
    paint_right();
    const int n = analyse();
    ASSERT_GT(n, 0);
    EXPECT_GE(count_lines(n, LANE_LINE_LEFT), 1);
    EXPECT_GE(count_lines(n, LANE_LINE_RIGHT), 1);
    EXPECT_EQ(info.left_accepted, count_lines(n, LANE_LINE_LEFT));
    EXPECT_EQ(info.right_accepted, count_lines(n, LANE_LINE_RIGHT));
    EXPECT_GT(info.left_points, 0);
    EXPECT_GT(info.right_points, 0);
    // Each side has a line on its marking; the others are the shorter
    // pieces the 5-degree directions give, all on the marking's side.
    const double left_top = 110 + (B - T) * SLANT, right_top = 370 - (B - T) * SLANT;
    bool left_on_marking = false, right_on_marking = false;
    for (int i = 0; i < n; ++i) {
        const lane_line_t &l = img->lines[i];
        EXPECT_EQ(l.top_y, T) << i;
        EXPECT_EQ(l.bottom_y, B) << i;
        EXPECT_GE(l.top_x, info.left_limit) << i;
        EXPECT_LE(l.top_x, info.right_limit) << i;
        if (l.type == LANE_LINE_LEFT) {
            EXPECT_LT(l.bottom_x, CENTER) << i;
            left_on_marking |= std::abs(l.bottom_x - 110) <= 8 && std::abs(l.top_x - left_top) <= 10;
        } else {
            EXPECT_GT(l.bottom_x, CENTER) << i;
            right_on_marking |= std::abs(l.bottom_x - 370) <= 8 && std::abs(l.top_x - right_top) <= 10;
        }
    }
    EXPECT_TRUE(left_on_marking);
    EXPECT_TRUE(right_on_marking);
}

TEST_F(LaneAnalysis, WithoutLeftPointsTheRightSearchStillRuns)
{
    // Only the part of the marking right of the right limit: the left
    // collection reaches up to that limit.
    paint(370, -SLANT, 185, B + 20);
    const int n = analyse();
    EXPECT_EQ(info.left_points, 0);
    EXPECT_GT(info.right_points, 0);
    EXPECT_GE(n, 1);
    EXPECT_EQ(count_lines(n, LANE_LINE_RIGHT), n);
}

TEST_F(LaneAnalysis, WithoutRightPointsTheLeftLinesAreTheResult)
{
    // Only the part of the marking left of the left limit.
    paint(110, SLANT, 183, B + 20);
    const int n = analyse();
    EXPECT_EQ(info.right_points, 0);
    EXPECT_GE(n, 1);
    EXPECT_EQ(count_lines(n, LANE_LINE_LEFT), n);
}

TEST_F(LaneAnalysis, EmptyPictureAndEmptyRoiGiveNothing)
{
    EXPECT_EQ(analyse(), 0);
    EXPECT_EQ(info.left_points + info.right_points, 0);

    paint_left();
    paint_right();
    set_roi(150, 150);
    EXPECT_EQ(analyse(), 0);
    EXPECT_EQ(info.left_points, 0);
    EXPECT_EQ(info.right_points, 0);
    info.roi_top = 200;
    info.roi_bottom = 120;
    EXPECT_EQ(analyse(), 0);
    EXPECT_EQ(info.left_points + info.right_points, 0);
}

TEST_F(LaneAnalysis, VerticalMarkingGivesNoLine)
{
    paint(200, 0, T + 2, B);
    paint(280, 0, T + 2, B);
    EXPECT_EQ(analyse(), 0);
}

TEST_F(LaneAnalysis, ShortSegmentKeepsItsPointsInTheMask)
{
    // Nearly horizontal: twenty pixels long, less than five rows high.
    paint(60, 5.0, B - 4, B - 1, 1);
    EXPECT_EQ(analyse(), 0);
    ASSERT_GT(info.left_points, 0);
    ASSERT_EQ(info.right_points, 0);  // the point list still holds the left points
    for (int i = 0; i < info.left_points; ++i) {
        const lane_point_t p = img->points[i];
        EXPECT_EQ(img->mask[p.y * LANE_IMAGE_WIDTH + p.x], 1) << p.x << "," << p.y;
    }
}

TEST_F(LaneAnalysis, LineLimitsPerSearch)
{
    // Many parallel markings, each side painted only where its own search
    // alone collects it: left of the left limit, right of the right limit.
    info.right_limit = 300;
    set_roi(T, B);
    for (int k = 0; k < 12; ++k) {
        const double bottom = 24 + 9 * k;
        paint(bottom, SLANT, static_cast<int>(B - (160 - bottom) / SLANT) + 1, B + 20, 3);
    }
    for (int k = 0; k < 6; ++k) {
        const double bottom = 376 - 12 * k;
        paint(bottom, -SLANT, static_cast<int>(B - (bottom - 304) / SLANT) + 1, B + 20, 2);
    }
    const int n = analyse();
    EXPECT_EQ(count_lines(n, LANE_LINE_LEFT), LANE_MAX_LEFT_LINES);
    EXPECT_EQ(n, LANE_MAX_LINES);
    for (int i = 0; i < LANE_MAX_LEFT_LINES; ++i)
        EXPECT_EQ(img->lines[i].type, LANE_LINE_LEFT) << i;
    for (int i = LANE_MAX_LEFT_LINES; i < n; ++i)
        EXPECT_EQ(img->lines[i].type, LANE_LINE_RIGHT) << i;
}

TEST_F(LaneAnalysis, ChromaBoostWrapsInEightBits)
{
    uint8_t *y_plane = img->frame;
    uint8_t *cb = img->frame + LANE_PIXELS;
    uint8_t *cr = cb + LANE_PIXELS / 4;
    struct Case {
        const char *name;
        int x, y;
        uint8_t luma, blue, red, expected;
    };
    const Case cases[] = {
        {"blue wraps past white", 200, 200, 150, 200, 128, 38},
        {"blue before red", 210, 200, 10, 130, 250, 14},
        {"red when blue is neutral", 220, 202, 10, 128, 150, 54},
        {"red when blue is low", 230, 202, 10, 20, 129, 12},
        {"no colour", 240, 204, 77, 128, 128, 77},
        {"outside the ROI", 5, 110, 150, 200, 128, 150},
    };
    for (const Case &c : cases) {
        y_plane[c.y * LANE_IMAGE_WIDTH + c.x] = c.luma;
        cb[200 * (c.y / 2) + c.x / 2] = c.blue;
        cr[200 * (c.y / 2) + c.x / 2] = c.red;
    }
    analyse();
    for (const Case &c : cases)
        EXPECT_EQ(y_plane[c.y * LANE_IMAGE_WIDTH + c.x], c.expected) << c.name;
}

TEST_F(LaneAnalysis, RoiReachingRow240StaysInTheImage)
{
    set_roi(T, LANE_IMAGE_HEIGHT);
    paint(110, SLANT, T + 2, LANE_IMAGE_HEIGHT - 1);
    paint(370, -SLANT, T + 2, LANE_IMAGE_HEIGHT - 1);
    const int n = analyse();
    EXPECT_GT(n, 0);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(img->lines[i].bottom_y, LANE_IMAGE_HEIGHT) << i;
}

TEST_F(LaneAnalysis, WorkClearLeavesNothingForTheNextFrame)
{
    paint_left();
    paint_right();
    ASSERT_GT(analyse(), 0);
    lanefind_clear_work(img.get(), info);
    for (int y = T; y <= B; ++y)
        for (int x = 0; x < LANE_IMAGE_WIDTH; ++x) {
            const int at = y * LANE_IMAGE_WIDTH + x;
            ASSERT_EQ(img->gx[at] | img->gy[at] | img->magnitude[at] | img->mask[at], 0) << x << "," << y;
        }
    for (const auto &row : img->accumulator)
        for (int32_t v : row)
            ASSERT_EQ(v, 0);
    EXPECT_EQ(img->lines[0].type, 0);

    // The same picture again gives the same lines.
    const int first = analyse();
    const lane_line_t kept = img->lines[0];
    lanefind_clear_work(img.get(), info);
    paint_left();
    paint_right();
    ASSERT_EQ(analyse(), first);
    EXPECT_EQ(std::memcmp(&kept, &img->lines[0], sizeof kept), 0);
}

TEST_F(LaneAnalysis, GarbledSettingsAndNoiseStayInTheImage)
{
    // ROI rows and limits come from the user's settings; whatever they are,
    // the analysis must stay inside its buffers (run under the sanitizers).
    std::mt19937 rng(240400);
    std::uniform_int_distribution<int> row(-20, 260), column(-60, 460), byte(0, 255);
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < LANE_FRAME_BYTES; i += 1 + byte(rng) % 7)
            img->frame[i] = static_cast<uint8_t>(byte(rng));
        info.left_limit = column(rng);
        info.right_limit = column(rng);
        info.locked = round % 2;
        info.lanes = round % 5;
        set_roi(row(rng), row(rng));
        const int n = analyse(round % 3 == 0, round % 4 == 0);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, LANE_MAX_LINES);
        lanefind_clear_work(img.get(), info);
    }
}

}  // namespace
