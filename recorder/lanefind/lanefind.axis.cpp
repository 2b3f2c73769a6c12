// The detector's start state, axis reset and ROI.
#include <algorithm>
#include <cstring>

#include "base/system.log.h"
#include "lanefind/lanefind.detector.h"

// Gives the detector its start state and turns the left and right limits into the row spans that
// the edge collection reads. lanefind_init has to run first, because it wipes the whole struct and
// stores the pointers the other functions follow. lanefind_reset_axis then loads the limits, or
// keeps the ones calibration wrote, rebuilds the spans and publishes the record.
#define LOG_MODULE "lanefind/lanefind.c"

namespace {

constexpr int W = LANE_IMAGE_WIDTH;
constexpr int H = LANE_IMAGE_HEIGHT;
constexpr int SEARCH_RESET_FRAMES = 90;

// Settings come from messages and from a stored record: rows and tyre
// points outside the image would index the row spans out of bounds.
void take_settings(lane_info_t *in, const sys_config_t *c)
{
    // Top stops at 239, so top + 1 is at most 240 and the bounds of the next clamp stay in order.
    const int top = std::clamp(c->ldws_top, 0, H - 1);
    const int bottom = std::clamp(c->ldws_bottom, top + 1, H);
    const int left = std::clamp(c->ldws_left, 0, W), right = std::clamp(c->ldws_right, 0, W);
    if (top != c->ldws_top || bottom != c->ldws_bottom || left != c->ldws_left || right != c->ldws_right)
        vlog(LOG_ERR, "lane settings outside the image (T:%d/B:%d/L:%d/R:%d): using T:%d/B:%d/L:%d/R:%d\n",
             c->ldws_top, c->ldws_bottom, c->ldws_left, c->ldws_right, top, bottom, left, right);
    in->roi_top = top;
    in->roi_bottom = bottom;
    // A setting of 5 means no shift: 5 * 5 - 25 = 0. The shift is added to the clamped points, so
    // a limit can still lie outside the image.
    in->left_offset = c->ldws_offset_x * 5 - 25;
    in->right_offset = c->ldws_offset_y * 5 - 25;
    in->left_limit = in->default_left_limit = in->left_offset + left;
    in->right_limit = in->default_right_limit = in->right_offset + right;
}

}  // namespace

void lanefind_init(lanefind_t *lf, lanefind_image_t *img, sys_config_t *config, lanefind_hooks_t hooks)
{
    std::memset(lf, 0, sizeof *lf);
    lf->searching = 1;
    lf->reset_countdown = SEARCH_RESET_FRAMES;
    lf->departure_side = LANE_SIDE_LOST;
    lf->config = config;
    lf->img = img;
    lf->hooks = hooks;
}

void lanefind_compute_roi(lanefind_t *lf)
{
    lane_info_t &in = lf->info;
    in.center_x = in.left_limit + ((in.right_limit - in.left_limit) >> 1);
    const lane_point_t apex{in.center_x, in.roi_top};
    const int last = std::min(in.roi_bottom, H - 1);
    // With limits 120 and 280, top 130 and bottom 220, the apex is (200, 130) and row 175 gets the
    // span 100 to 300.
    for (int y = std::max(in.roi_top, 0); y <= last; ++y) {
        const lane_point_t row_start{0, y}, row_end{W, y};
        lane_point_t at{};
        // A row the edges do not cross keeps its previous span.
        if (lanefind_intersect(row_start, row_end, {0, in.roi_bottom}, apex, &at))
            lf->img->span[y].left = at.x;
        if (lanefind_intersect(row_start, row_end, {W, in.roi_bottom}, apex, &at))
            lf->img->span[y].right = at.x;
    }
}

void lanefind_reset_axis(lanefind_t *lf, bool from_config)
{
    lane_info_t &in = lf->info;
    if (from_config)
        take_settings(&in, lf->config);
    vlog(LOG_INFO, "%s: (T:%3d/B:%3d/LT:%3d/RT:%3d)\n", "MAVO_ResetAxis", in.roi_top, in.roi_bottom,
         in.left_limit, in.right_limit);
    lanefind_compute_roi(lf);
    // While this flag is set, lane_pass resets the axis instead of analysing frames.
    lf->config->ldws_reaxis = 0;
    lf->hooks.publish(&in);
}
