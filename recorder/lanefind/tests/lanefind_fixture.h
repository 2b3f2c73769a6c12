// A road picture with painted lane markings and the detector's lane state
// around it, for the lane image analysis tests.
#pragma once

#include "lanefind/lanefind.image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

class LaneImage : public ::testing::Test {
protected:
    static constexpr int T = 100, B = 220, CENTER = 240;

    void SetUp() override
    {
        img = std::make_unique<lanefind_image_t>();
        std::memset(img.get(), 0, sizeof *img);
        ASSERT_EQ(lanefind_build_tables(img.get(), 2.0, 3.14159 / 180), 0);
        std::memset(img->frame + LANE_PIXELS, 128, LANE_PIXELS / 2);  // no colour
        std::memset(&info, 0, sizeof info);
        info.left_limit = 160;
        info.right_limit = 320;
        set_roi(T, B);
    }

    // The detector's ROI: the triangle with apex (center_x, top) and base
    // x 0..400 on the bottom row.
    void set_roi(int top, int bottom)
    {
        info.roi_top = top;
        info.roi_bottom = bottom;
        info.center_x = info.left_limit + (info.right_limit - info.left_limit) / 2;
        for (int y = std::max(top, 0); y <= bottom && y <= LANE_IMAGE_HEIGHT; ++y) {
            lane_point_t l{0, 0}, r{LANE_IMAGE_WIDTH, 0};
            const lane_point_t row1{0, y}, row2{LANE_IMAGE_WIDTH, y};
            lanefind_intersect(row1, row2, {0, bottom}, {info.center_x, top}, &l);
            lanefind_intersect(row1, row2, {LANE_IMAGE_WIDTH, bottom}, {info.center_x, top}, &r);
            img->span[y] = {l.x, r.x};
        }
    }

    // A bright stripe `width` pixels wide whose centre is at x_bottom on the
    // ROI bottom row and moves by dx_per_row for each row upwards.
    void paint(double x_bottom, double dx_per_row, int y_top, int y_bottom, int width = 4, uint8_t luma = 200)
    {
        for (int y = y_top; y <= y_bottom; ++y) {
            const double centre = x_bottom + (B - y) * dx_per_row;
            for (int x = static_cast<int>(std::lround(centre - width / 2.0));
                 x < std::lround(centre + width / 2.0); ++x)
                if (x >= 0 && x < LANE_IMAGE_WIDTH && y >= 0 && y < LANE_IMAGE_HEIGHT)
                    img->frame[y * LANE_IMAGE_WIDTH + x] = luma;
        }
    }

    // Both markings of a straight lane, slanted 40 degrees from vertical.
    static constexpr double SLANT = 1.19175;  // tan 50 degrees
    void paint_left() { paint(110, SLANT, T + 2, B + 20); }
    void paint_right() { paint(370, -SLANT, T + 2, B + 20); }

    int analyse(bool searching = true, bool calibrating = false)
    {
        return lanefind_analyse(img.get(), &info, {searching, calibrating});
    }

    int count_lines(int n, int32_t type) const
    {
        int count = 0;
        for (int i = 0; i < n; ++i)
            count += img->lines[i].type == type;
        return count;
    }

    std::unique_ptr<lanefind_image_t> img;
    lane_info_t info;
};
