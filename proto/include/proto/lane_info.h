// The lane departure detector's state record: written whole into the
// shared segment LANE_SHM_KEY by vidrec's lane thread after every frame and
// calibration step, polled by dashui's lane calibration screen.  372 bytes
// of little-endian int32 without gaps; coordinates are pixels of the
// 400 x 240 lane image.  The struct is the in-memory form; the segment is
// written and read only through lane_info_encode / lane_info_decode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proto/shm_segments.h"
#include "proto/wire.h"

constexpr int LANE_HISTORY_SLOTS = 5;
constexpr int LANE_CALIB_LINE_VALUES = 8;

enum : int32_t { LANES_NONE = 0, LANES_LEFT = 1, LANES_RIGHT = 2, LANES_BOTH = 4 };
enum : int32_t { LANE_CALIB_IDLE = 0, LANE_CALIB_RUNNING = 0xB0, LANE_CALIB_DONE = 0xF0 };

// Offsets of calib_lines' values read by the calibration screen.
constexpr size_t LANE_INFO_OFF_CALIB_LEFT_BOTTOM_X = 20;
constexpr size_t LANE_INFO_OFF_CALIB_RIGHT_BOTTOM_X = 36;

struct lane_point_t {
    int32_t x;
    int32_t y;
};

struct lane_history_t {
    int32_t next_slot;  // 0..4
    lane_point_t top[LANE_HISTORY_SLOTS];
    lane_point_t bottom[LANE_HISTORY_SLOTS];
};
constexpr size_t LANE_HISTORY_SIZE = 84;

struct lane_info_t {
    int32_t line_count;
    int32_t lanes;        // LANES_*
    int32_t calib_state;  // LANE_CALIB_*
    // left top x, y, left bottom x, y, right top x, y, right bottom x, y
    int32_t calib_lines[LANE_CALIB_LINE_VALUES];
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

// The int32 fields outside calib_lines and the histories, at their offsets.
#define LANE_INFO_FIELDS(X) \
    X(0, line_count) \
    X(4, lanes) \
    X(8, calib_state) \
    X(44, left_top_x) \
    X(48, left_top_y) \
    X(52, left_bottom_x) \
    X(56, left_bottom_y) \
    X(60, right_top_x) \
    X(64, right_top_y) \
    X(68, right_bottom_x) \
    X(72, right_bottom_y) \
    X(76, prev_left_x) \
    X(80, prev_right_x) \
    X(84, roi_top) \
    X(88, roi_bottom) \
    X(92, reserved_92) \
    X(96, locked) \
    X(100, lock_holdoff) \
    X(104, reserved_104) \
    X(108, left_limit) \
    X(112, right_limit) \
    X(116, left_offset) \
    X(120, right_offset) \
    X(124, default_left_limit) \
    X(128, default_right_limit) \
    X(132, lock_left_bottom_x) \
    X(136, lock_right_bottom_x) \
    X(140, lock_left_top_x) \
    X(144, lock_right_top_x) \
    X(148, calib_left_x) \
    X(152, calib_right_x) \
    X(156, margin_sum) \
    X(160, left_margin) \
    X(164, right_margin) \
    X(168, left_candidates) \
    X(172, right_candidates) \
    X(176, left_points) \
    X(180, right_points) \
    X(184, center_x) \
    X(188, left_accepted) \
    X(192, left_rejected) \
    X(196, right_accepted) \
    X(200, right_rejected)

constexpr size_t LANE_INFO_OFF_CALIB_LINES = 12;
constexpr size_t LANE_INFO_OFF_LEFT_HISTORY = 204;
constexpr size_t LANE_INFO_OFF_RIGHT_HISTORY = 288;
static_assert(LANE_INFO_OFF_RIGHT_HISTORY + LANE_HISTORY_SIZE == LANE_INFO_SIZE);

namespace lane_info_wire {

// next slot at 0, the top points from 4, the bottom points from 44.
template <typename Byte, typename History, typename Op>
void walk_history(Byte *at, History &h, Op op)
{
    op(at, h.next_slot);
    for (int i = 0; i < LANE_HISTORY_SLOTS; i++) {
        op(at + 4 + 8 * i, h.top[i].x);
        op(at + 8 + 8 * i, h.top[i].y);
        op(at + 44 + 8 * i, h.bottom[i].x);
        op(at + 48 + 8 * i, h.bottom[i].y);
    }
}

// Applies op(address, field) to every field of the record.
template <typename Byte, typename Info, typename Op>
void walk(Byte *image, Info &info, Op op)
{
#define LANE_INFO_WALK_FIELD(offset, name) op(image + (offset), info.name);
    LANE_INFO_FIELDS(LANE_INFO_WALK_FIELD)
#undef LANE_INFO_WALK_FIELD
    for (int i = 0; i < LANE_CALIB_LINE_VALUES; i++)
        op(image + LANE_INFO_OFF_CALIB_LINES + 4 * i, info.calib_lines[i]);
    walk_history(image + LANE_INFO_OFF_LEFT_HISTORY, info.left_history, op);
    walk_history(image + LANE_INFO_OFF_RIGHT_HISTORY, info.right_history, op);
}

}  // namespace lane_info_wire

inline void lane_info_encode(const lane_info_t *info, uint8_t out[LANE_INFO_SIZE])
{
    lane_info_wire::walk(out, *info, [](uint8_t *p, int32_t v) { wire_put_i32(p, v); });
}

inline void lane_info_decode(const uint8_t in[LANE_INFO_SIZE], lane_info_t *info)
{
    lane_info_wire::walk(in, *info, [](const uint8_t *p, int32_t &v) { wire_get(p, v); });
}
