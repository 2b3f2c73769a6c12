// One analysed lane image, from the copy to the departure check.
#include <cstring>

#include "lanefind/lanefind.detector.h"

// Takes one image through calibration control, copy, analysis and lane update, then through either
// the departure check or a calibration step, and clears the work images last. A frame that starts
// calibration returns before the copy, and one without lines is not published here.
void lanefind_process_frame(lanefind_t *lf, const uint8_t *image, uint32_t now_ms)
{
    if (lanefind_calibration_control(lf))
        return;
    lane_info_t &in = lf->info;
    std::memcpy(lf->img->frame, image, LANE_FRAME_BYTES);
    const int n = lanefind_analyse(lf->img, &in, {lf->searching != 0, lf->calibrating != 0});
    if (n > 0) {
        lanefind_update_lanes(lf, n);
        in.line_count = n;
        lf->hooks.publish(&in);
    } else {
        in.lanes = LANES_NONE;
    }
    if (lf->config->ldws_autocalib != 1)
        lanefind_check_departure(lf, now_ms);
    else if (lf->calib_phase == LANE_CALIB_RUNNING)
        lanefind_calibration_step(lf);
    else if (lf->calib_phase == LANE_CALIB_DONE)
        lanefind_check_departure(lf, now_ms);
    lanefind_clear_work(lf->img, in);
}
