// Lane image analysis: turns one 400 x 240 YUV 4:2:0 picture of the road into
// candidate lane-marking segments (chroma boost, blur, gradients, edge
// thinning, progressive probabilistic Hough search inside the ROI) and judges
// each against the detector's lane state.
//
// All buffers live in one lanefind_image_t that the lane thread owns (about
// 2.4 MB: static or allocated once, never on a stack); nothing is allocated
// per frame. The detector fills the ROI row spans and copies each picture
// into it.
#pragma once

#include "lanefind/lanefind.info.h"

#include <cstdint>

constexpr int LANE_PIXELS = LANE_IMAGE_WIDTH * LANE_IMAGE_HEIGHT;  // Y plane: 96,000
constexpr int LANE_FRAME_BYTES = LANE_PIXELS * 3 / 2;              // 144,000
constexpr int LANE_MAX_LINES = 50;
constexpr int LANE_MAX_LEFT_LINES = 25;
constexpr int LANE_VOTED_ANGLES = 18;  // directions voted per collection
constexpr int LANE_MAX_ANGLES = 180;
constexpr int LANE_MAX_RHO = 641;
constexpr int LANE_EDGE = 250;  // edge pixel value
// A walk advances its stepping coordinate by one per pixel, in both directions.
constexpr int LANE_MAX_WALK = 2 * (LANE_IMAGE_WIDTH + 1);

enum : int32_t { LANE_LINE_LEFT = 1, LANE_LINE_RIGHT = 2 };

struct lane_line_t {
    int32_t type;   // LANE_LINE_*
    int32_t top_x;  // x at the ROI top row
    int32_t top_y;
    int32_t bottom_x;  // x at the ROI bottom row
    int32_t bottom_y;
};

// x range [left, right) of one ROI row, as the detector computes it.
struct lane_span_t {
    int32_t left;
    int32_t right;
};

struct lanefind_image_t {
    // Hough tables (lanefind_build_tables).
    int numangle;
    int numrho;
    int rho_offset;
    double trig[LANE_MAX_ANGLES][2];         // cos / rho, sin / rho
    int32_t trig_fixed[LANE_MAX_ANGLES][2];  // the same x 65536, truncated

    // Rows T..B of the ROI (B may be 240, one past the image).
    lane_span_t span[LANE_IMAGE_HEIGHT + 1];

    uint8_t frame[LANE_FRAME_BYTES];  // the detector copies the picture here
    uint8_t blurred[LANE_PIXELS];
    int32_t gx[LANE_PIXELS];
    int32_t gy[LANE_PIXELS];
    int32_t magnitude[LANE_PIXELS];
    uint8_t edge[LANE_PIXELS];
    uint8_t mask[LANE_PIXELS];
    lane_point_t points[LANE_PIXELS];
    int32_t walk[LANE_MAX_WALK];  // pixel indices of one line walk
    int32_t accumulator[LANE_VOTED_ANGLES][LANE_MAX_RHO];

    lane_line_t lines[LANE_MAX_LINES];
};

// What the judge needs of the detector beside the lane record.
struct lanefind_mode_t {
    bool searching;    // no lane tracked yet
    bool calibrating;  // lines leaving the image at row 240 are refused
};

// Builds the Hough tables; the lane thread calls it once (rho 2.0,
// theta 3.14159 / 180). Returns 0, or -1 when the tables would not fit.
int lanefind_build_tables(lanefind_image_t *img, double rho, double theta);

// Analyses img->frame inside the ROI of info (roi_top, roi_bottom and
// img->span), updates info's point and line counters and returns the number
// of accepted lines, which are img->lines[0..n-1] in order of acceptance.
int lanefind_analyse(lanefind_image_t *img, lane_info_t *info, const lanefind_mode_t &mode);

// Clears the gradients, magnitudes and mask of the ROI rows, the accumulator,
// the point list and the line list; the detector calls it after every frame.
void lanefind_clear_work(lanefind_image_t *img, const lane_info_t &info);

// Intersection of the line through a1, a2 with the line through b1, b2,
// truncated to whole pixels; false when they are (nearly) parallel.
bool lanefind_intersect(lane_point_t a1, lane_point_t a2, lane_point_t b1, lane_point_t b2,
                        lane_point_t *out);
