// Departure decision: which side the car is leaving by, the switch between
// searching and tracking, the warning with its sound and its end.
#include <cstdlib>
#include <cstring>

#include "base/qva_time.h"
#include "lanefind/lanefind.detector.h"
#include "proto/msgq_ids.h"

namespace {

// Decides whether the car is leaving its lane and moves the detector between searching and
// tracking. lanefind_check_departure updates the speed gate, gets a side from
// lanefind_departure_side and hands it to while_searching or while_tracking, which share
// search_count as their run counter. Enough steady frames start tracking; enough frames with a
// side end it through depart, which goes back to searching and may warn. A later call ends the
// warning once its time is over.
constexpr int SWITCH_FRAMES = 3;  // a switch on the fourth consecutive frame
constexpr int SEARCH_RESET_FRAMES = 90;
constexpr int JUMP = 15;  // pixels between two frames that are no drift
constexpr uint32_t WARNING_MS = 3000;

// Speed in km/h that ldws_mode 0..3 asks for; other modes never warn.
constexpr double SPEED_GATE[] = {65535, 60, 70, 80};
constexpr int SPEED_GATES = static_cast<int>(sizeof SPEED_GATE / sizeof SPEED_GATE[0]);

int side_by_limits(const lanefind_t *lf)
{
    const lane_info_t &in = lf->info;
    // A line that has moved inward to its limit marks a departure on its side: with limits 120 and
    // 280, a left line at 125 gives left. When both lines are past their limits, left wins.
    const bool left_out = in.left_bottom_x >= in.left_limit, right_out = in.right_bottom_x <= in.right_limit;
    switch (in.lanes) {
    case LANES_NONE: return lf->searching ? LANE_SIDE_LOST : LANE_SIDE_NONE;
    case LANES_LEFT: return left_out ? LANE_SIDE_LEFT : LANE_SIDE_NONE;
    case LANES_RIGHT: return right_out ? LANE_SIDE_RIGHT : LANE_SIDE_NONE;
    case LANES_BOTH: return left_out ? LANE_SIDE_LEFT : right_out ? LANE_SIDE_RIGHT : LANE_SIDE_NONE;
    default: return LANE_SIDE_NONE;
    }
}

// A right slot zeroed by lanefind_search_reset counts as a disagreement while the right limit is
// positive, so tracking cannot start until the right history is filled.
bool histories_disagree(const lane_info_t &in)
{
    for (int s = 0; s < LANE_HISTORY_SLOTS; ++s)
        if (in.left_history.bottom[s].x > in.left_limit || in.right_history.bottom[s].x < in.right_limit)
            return true;
    return false;
}

bool more_rejected(const lane_info_t &in)
{
    return in.left_accepted < in.left_rejected || in.right_accepted < in.right_rejected;
}

bool more_accepted(const lane_info_t &in)
{
    return in.left_accepted > in.left_rejected || in.right_accepted > in.right_rejected;
}

void while_searching(lanefind_t *lf, int side)
{
    lane_info_t &in = lf->info;
    // Starting from 90, the counter drops below zero on the 91st searching frame in a row. It
    // restarts even when no reset follows.
    if (--lf->reset_countdown < 0) {
        lf->reset_countdown = SEARCH_RESET_FRAMES;
        if (more_accepted(in))
            lanefind_search_reset(lf);
    }
    if (histories_disagree(in) || more_rejected(in))
        lf->search_count = 0;
    if (side != LANE_SIDE_NONE)
        return;
    if (lf->search_count >= SWITCH_FRAMES) {
        lf->search_count = 0;
        lf->searching = 0;
        if (!lf->calibrating) {
            in.lock_holdoff = 3;
            in.locked = 0;
        }
    } else {
        lf->search_count = in.lanes == LANES_BOTH ? lf->search_count + 1 : 0;
    }
}

void depart(lanefind_t *lf, int side, uint32_t now_ms)
{
    // The return to searching happens even when the GPS or speed condition below holds back the
    // warning.
    lf->search_count = 0;
    lf->searching = 1;
    lf->departure_side = side;
    if (lf->config->gps_fixed != 1 || !lf->speed_ok)
        return;
    lf->config->ldws_departure = side;
    lf->hooks.send(MSGQ_VOICE_PLAY, MSG_AUDIO_PLAY_WARNING, 0);
    lf->warning_clock = now_ms != 0 ? now_ms : 1;  // 0 is "none pending"
    lf->hooks.send(MSGQ_UI, MSG_UI_LDWS_WARNING, side);
}

void while_tracking(lanefind_t *lf, int side, uint32_t now_ms)
{
    lf->reset_countdown = SEARCH_RESET_FRAMES;
    if (side == LANE_SIDE_NONE)
        lf->search_count = 0;
    else if (lf->search_count < SWITCH_FRAMES)
        ++lf->search_count;
    else
        depart(lf, side, now_ms);
}

}  // namespace

int lanefind_departure_side(lanefind_t *lf)
{
    lane_info_t &in = lf->info;
    const int L = in.left_bottom_x, R = in.right_bottom_x;
    if (!lf->searching && in.locked) {
        const int width = in.lock_right_bottom_x - in.lock_left_bottom_x;
        // For a lane locked at 100 to 300, a width above 300 is a departure. The line farther from
        // its locked place names the side, and the full count makes while_tracking depart in this
        // same frame.
        if (in.lanes == LANES_BOTH && R - L > width + width / 2) {
            lf->search_count = SWITCH_FRAMES;
            return std::abs(in.lock_right_bottom_x - R) < std::abs(in.lock_left_bottom_x - L)
                       ? LANE_SIDE_LEFT
                       : LANE_SIDE_RIGHT;
        }
        if (R - L < width - in.roi_bottom * 30 / 200)
            return LANE_SIDE_NONE;
        if (in.lanes == LANES_BOTH) {
            // The early returns leave the previous positions alone, so the next frame is compared
            // with the last one that passed. Going from 100 and 300 to 90 and 292 gives 10 + 8 =
            // 18, more than a drift.
            const int dl = in.prev_left_x - L, dr = in.prev_right_x - R;
            if (dl + dr > JUMP || std::abs(dl) - std::abs(dr) > JUMP)
                return LANE_SIDE_NONE;
        }
    }
    in.prev_left_x = L;
    in.prev_right_x = R;
    return side_by_limits(lf);
}

void lanefind_search_reset(lanefind_t *lf)
{
    lane_info_t &in = lf->info;
    std::memset(&in.left_history, 0, sizeof in.left_history);
    std::memset(&in.right_history, 0, sizeof in.right_history);
    in.left_limit = in.default_left_limit;
    in.right_limit = in.default_right_limit;
    in.left_margin = in.right_margin = 30;
    in.locked = 0;
    in.lock_holdoff = 3;
    in.reserved_104 = 0;
    lf->departure_side = LANE_SIDE_LOST;
    // The centre and spans derive from the limits, so they are rebuilt after the defaults are
    // restored.
    lanefind_compute_roi(lf);
}

void lanefind_check_departure(lanefind_t *lf, uint32_t now_ms)
{
    sys_config_t *c = lf->config;
    // The mode is range checked before it indexes the table. The comparison is strict: mode 2
    // needs more than 70. depart reads the result later in this call.
    lf->speed_ok = c->ldws_mode >= 0 && c->ldws_mode < SPEED_GATES && c->gps_speed > SPEED_GATE[c->ldws_mode];
    const int side = lanefind_departure_side(lf);
    if (lf->searching)
        while_searching(lf, side);
    else
        while_tracking(lf, side, now_ms);
    if (lf->warning_clock != 0 && get_msec_elapsed(lf->warning_clock, now_ms) > WARNING_MS) {
        lf->warning_clock = 0;
        c->ldws_departure = 0;
        lf->hooks.send(MSGQ_UI, MSG_UI_LDWS_ENABLE, lf->speed_ok);
    }
}
