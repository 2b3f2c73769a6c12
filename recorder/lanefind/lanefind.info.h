// Lane state shared by the line finder and the lane departure detector.
//
// In-memory form of the record published to the GUI's calibration screen;
// the fields are in record order (372 bytes of little-endian int32), but the
// published copy is written field by field, never by overlaying this struct.
#pragma once

#include <cstdint>

constexpr int LANE_IMAGE_WIDTH = 400;
constexpr int LANE_IMAGE_HEIGHT = 240;
constexpr int LANE_HISTORY_SLOTS = 5;

enum : int32_t { LANES_NONE = 0, LANES_LEFT = 1, LANES_RIGHT = 2, LANES_BOTH = 4 };

struct lane_point_t {
    int32_t x;
    int32_t y;
};

struct lane_history_t {
    int32_t next_slot;
    lane_point_t top[LANE_HISTORY_SLOTS];
    lane_point_t bottom[LANE_HISTORY_SLOTS];
};

struct lane_info_t {
    int32_t line_count;
    int32_t lanes;  // LANES_*
    int32_t calib_state;
    int32_t calib_lines[8];
    int32_t left_top_x, left_top_y, left_bottom_x, left_bottom_y;
    int32_t right_top_x, right_top_y, right_bottom_x, right_bottom_y;
    int32_t prev_left_x, prev_right_x;
    int32_t roi_top, roi_bottom;
    int32_t reserved_92;
    int32_t locked, lock_holdoff;
    int32_t reserved_104;
    int32_t left_limit, right_limit;
    int32_t left_offset, right_offset;
    int32_t default_left_limit, default_right_limit;
    int32_t lock_left_bottom_x, lock_right_bottom_x, lock_left_top_x, lock_right_top_x;
    int32_t calib_left_x, calib_right_x;
    int32_t margin_sum, left_margin, right_margin;
    int32_t left_candidates, right_candidates;
    int32_t left_points, right_points;
    int32_t center_x;
    int32_t left_accepted, left_rejected, right_accepted, right_rejected;
    lane_history_t left_history, right_history;
};
