// Auto calibration: with the limits at their calibration values, six
// frames that agree with the snapshot of the lines taken at the start give
// the calibrated lane.
#include <cstring>

#include "base/system.log.h"
#include "lanefind/lanefind.detector.h"

namespace {

// Runs calibration as a small state machine around the frame analysis:
// lanefind_calibration_control starts or ends it before a frame is analysed, and
// lanefind_calibration_step advances it afterwards. Starting stores the current line positions,
// and later frames with both lanes raise a counter until the phase becomes done. Switching the
// setting off returns the phase to idle.
constexpr int CALIB_LEFT_LIMIT = 160;
constexpr int CALIB_RIGHT_LIMIT = 320;
constexpr int AGREEING_FRAMES = 5;  // done on the frame after the sixth
constexpr int LEFT_BOTTOM_X = 2, RIGHT_BOTTOM_X = 6;

void snapshot_lines(lane_info_t &in)
{
    const int32_t lines[LANE_CALIB_LINE_VALUES] = {
        in.left_top_x,  in.left_top_y,  in.left_bottom_x,  in.left_bottom_y,
        in.right_top_x, in.right_top_y, in.right_bottom_x, in.right_bottom_y,
    };
    std::memcpy(in.calib_lines, lines, sizeof lines);
}

void set_phase(lanefind_t *lf, int phase)
{
    lf->calib_phase = phase;
    lf->info.calib_state = phase;
}

void calibration_start(lanefind_t *lf)
{
    lane_info_t &in = lf->info;
    set_phase(lf, LANE_CALIB_RUNNING);
    lf->calibrating = 1;
    lf->calib_agree = 0;
    // The defaults change too, so a later lanefind_search_reset restores 160 and 320 and not the
    // limits from the settings. The ROI centre becomes 160 + 80 = 240.
    in.left_limit = in.default_left_limit = CALIB_LEFT_LIMIT;
    in.right_limit = in.default_right_limit = CALIB_RIGHT_LIMIT;
    snapshot_lines(in);
    vlog(LOG_INFO, "Calibration Start...Mode(%d) count = %d\n", lf->config->ldws_autocalib, lf->calib_agree);
    lanefind_reset_axis(lf, false);
}

// The limits keep their calibration values here; an axis reset from the settings replaces them.
void calibration_end(lanefind_t *lf)
{
    vlog(LOG_INFO, "Calibration End...Mode(%d) count = %d\n", lf->config->ldws_autocalib, lf->calib_agree);
    set_phase(lf, LANE_CALIB_IDLE);
    lf->calibrating = 0;
    lf->calib_agree = 0;
    lf->hooks.publish(&lf->info);
}

}  // namespace

bool lanefind_calibration_control(lanefind_t *lf)
{
    const bool on = lf->config->ldws_autocalib == 1;
    if (on && lf->calib_phase == LANE_CALIB_IDLE) {
        calibration_start(lf);
        return true;
    }
    // Tests calibrating and not the phase, because an empty snapshot drops the phase to idle while
    // calibration is still on.
    if (!on && lf->calibrating)
        calibration_end(lf);
    return false;
}

void lanefind_calibration_step(lanefind_t *lf)
{
    lane_info_t &in = lf->info;
    if (lf->calib_agree > AGREEING_FRAMES) {
        set_phase(lf, LANE_CALIB_DONE);
        // calib_lines takes the latest lines here, while calib_left_x and calib_right_x keep the
        // values of the starting snapshot.
        snapshot_lines(in);
        vlog(LOG_INFO, "Calibration Complete: lpoint = %3d rPoint = %3d\n", in.calib_left_x,
             in.calib_right_x);
        lf->hooks.publish(&in);
        return;
    }
    const int32_t left = in.calib_lines[LEFT_BOTTOM_X], right = in.calib_lines[RIGHT_BOTTOM_X];
    if (left == 0 || right == 0) {
        lf->calib_phase = LANE_CALIB_IDLE;  // the next frame starts again with a new snapshot
        return;
    }
    if (in.lanes != LANES_BOTH) {
        lf->calib_agree = 0;
    } else if (left > 30 && left < right) {
        in.calib_left_x = left;
        in.calib_right_x = right;
        ++lf->calib_agree;
        vlog(LOG_INFO, "%s : Calibration (L:%3d/R:%3d)\n", "MAVO_LaneCalibration", left, right);
    }
}
