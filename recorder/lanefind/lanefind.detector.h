// The lane departure detector's state and steps, one frame at a time: the
// axis reset and ROI, the lane update with its lock, the departure decision
// and the calibration.  The lane thread owns one lanefind_t; the steps
// reach the settings through lf->config and report through lf->hooks, so a
// test drives them on synthetic line lists.
#pragma once

#include <cstdint>

#include "lanefind/lanefind.image.h"
#include "lanefind/lanefind.info.h"
#include "system/core/system.config.h"

struct lanefind_hooks_t {
    // Copies the whole record to the GUI's segment (or nowhere).
    void (*publish)(const lane_info_t *info);
    // Sends {mtype, id, value} through the queue.
    void (*send)(int32_t mtype, int32_t id, int32_t value);
};

// Departure sides, as MSG_UI_LDWS_WARNING carries them.
enum : int { LANE_SIDE_NONE = 0, LANE_SIDE_LEFT = 1, LANE_SIDE_RIGHT = 2, LANE_SIDE_LOST = 3 };

struct lanefind_t {
    lane_info_t info;  // the published record
    int searching;     // 1 searching, 0 tracking
    int search_count;  // consecutive frames towards the next switch
    int reset_countdown;
    int departure_side;
    int speed_ok;
    int calib_phase;  // LANE_CALIB_*
    int calibrating;
    int calib_agree;
    uint32_t warning_clock;  // millisecond clock of the pending warning, 0 none
    sys_config_t *config;
    lanefind_image_t *img;  // line list and ROI spans
    lanefind_hooks_t hooks;
};

// The state at start: searching, countdown 90, side 3, the record zeroed.
void lanefind_init(lanefind_t *lf, lanefind_image_t *img, sys_config_t *config, lanefind_hooks_t hooks);

// Axis reset: from the settings (rows clamped into the image, the top
// above the bottom, the tyre points within the width) or, for the
// calibration start, from the limits as they are; then the ROI, ldws_reaxis
// := 0 and a publication.
void lanefind_reset_axis(lanefind_t *lf, bool from_config);
// centre x and the row spans of the triangle between the limits.
void lanefind_compute_roi(lanefind_t *lf);

// Picks the left and right lane from the frame's n accepted lines.
void lanefind_update_lanes(lanefind_t *lf, int n);
void lanefind_evaluate_lock(lanefind_t *lf);
// Trimmed mean of one history column (top or bottom x); may clear an
// outlying slot.
int32_t lanefind_history_mean(lane_history_t *history, bool top);

int lanefind_departure_side(lanefind_t *lf);
// Once per analysed frame: the speed gate, the search/track switch, the
// warning and its end 3 s later.
void lanefind_check_departure(lanefind_t *lf, uint32_t now_ms);
void lanefind_search_reset(lanefind_t *lf);

// Starts the calibration when asked and ends it when switched off; true
// when the frame is not to be analysed (it started the calibration).
bool lanefind_calibration_control(lanefind_t *lf);
void lanefind_calibration_step(lanefind_t *lf);

// One ready image of LANE_FRAME_BYTES: copy, analysis and the steps above.
void lanefind_process_frame(lanefind_t *lf, const uint8_t *image, uint32_t now_ms);
