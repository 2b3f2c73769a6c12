// Line finder: edge point collection per side, a progressive probabilistic
// Hough search over two fans of directions, segment judging, and the
// intersection helper the detector uses for the ROI spans.
#include "lanefind/lanefind.hough.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Turns edge pixels into judged lane lines, first for the left side and then for the right. Each
// side lists its edge pixels and marks them in the mask; search then votes them into the
// accumulator, walks along the strongest direction and passes the two ends to
// lanefind_judge_segment. Both sides use the same point list, mask, accumulator and line list, so
// one has to finish before the other collects. lanefind_build_tables must have succeeded before
// any search.
constexpr int W = LANE_IMAGE_WIDTH;
constexpr int H = LANE_IMAGE_HEIGHT;
constexpr int VOTE_THRESHOLD = 10;
constexpr int MIN_ROWS = 5;  // vertical extent of a segment
constexpr int MAX_GAP = 1;   // mask-0 pixels a walk may cross
constexpr int MAX_TRIED_POINTS = 1000;
constexpr int ANGLE_STEP = 5;          // table entries between voted directions
constexpr int LEFT_FIRST_ANGLE = 0;    // 0..85 degrees
constexpr int RIGHT_FIRST_ANGLE = 90;  // 90..175 degrees
constexpr int FIXED_SHIFT = 16;
constexpr int FIXED_HALF = 1 << (FIXED_SHIFT - 1);

int round_away(double v) { return static_cast<int>(v + (v >= 0 ? 0.5 : -0.5)); }
int sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

struct search_t {
    int first_angle;
    int line_limit;
};

// Lists points from the bottom row upward, leaving out the top row itself. search reads the list
// from its end, so it begins with the highest rows. The clamps keep rows and columns inside the
// image even when the limits are not.
int collect_left(lanefind_image_t *img, const lane_info_t &info)
{
    int n = 0;
    const int x_end = std::min(info.right_limit, W);
    for (int y = std::min(info.roi_bottom, H - 1); y > std::max(info.roi_top, -1); --y)
        for (int x = std::max(img->span[y].left, 0); x < x_end; ++x)
            if (img->edge[y * W + x]) {
                img->mask[y * W + x] = 1;
                img->points[n++] = {x, y};
            }
    return n;
}

// Scans from the right edge of the span inward to the left limit. The area overlaps that of the
// left side, so pixels the left search cleared from the mask can be marked again.
int collect_right(lanefind_image_t *img, const lane_info_t &info)
{
    int n = 0;
    const int x_end = std::max(info.left_limit, -1);
    for (int y = std::min(info.roi_bottom, H - 1); y > std::max(info.roi_top, -1); --y)
        for (int x = std::min(img->span[y].right, W - 1); x > x_end; --x)
            if (img->edge[y * W + x]) {
                img->mask[y * W + x] = 1;
                img->points[n++] = {x, y};
            }
    return n;
}

// Votes the point into the 18 directions of the search; returns the index of
// the direction with most votes, or -1 when that is below the threshold.
int vote(lanefind_image_t *img, lane_point_t p, int first_angle)
{
    int best = -1, best_count = 0;
    for (int k = 0; k < LANE_VOTED_ANGLES; ++k) {
        const int32_t *fixed = img->trig_fixed[first_angle + k * ANGLE_STEP];
        // The table already holds cosine and sine divided by rho, in 16.16 fixed point, so the
        // shifted sum is a bin number. For rho 2, angle 0 and x = 101 it is 50, and an offset of
        // 320 makes bin 370.
        const int64_t sum = static_cast<int64_t>(p.x) * fixed[0] + static_cast<int64_t>(p.y) * fixed[1];
        const int r = static_cast<int>(sum >> FIXED_SHIFT) + img->rho_offset;
        const int count = ++img->accumulator[k][r];
        // On a tie the earlier direction stays. Votes remain in the accumulator when the threshold
        // is missed, so later points on the same line build on them.
        if (count > best_count) {
            best_count = count;
            best = k;
        }
    }
    return best_count >= VOTE_THRESHOLD ? best : -1;
}

// Follows the line of the given direction through p in both directions along
// the mask; ends[0] is the forward end, ends[1] the backward one. Returns the
// number of pixels visited (kept in img->walk), or -1 when the line has no
// step in its stepping coordinate.
int walk(lanefind_image_t *img, lane_point_t p, int angle, lane_point_t ends[2])
{
    // (cos, sin) is the normal of the line, so (-sin, cos) runs along it. The coordinate that
    // changes faster moves by whole pixels and the other in 16.16 fixed point: at 60 degrees x
    // goes by -1 and y by about 0.577.
    const double a = -img->trig[angle][1], b = img->trig[angle][0];
    const bool step_x = std::fabs(a) > std::fabs(b);
    int dx0, dy0, x0, y0;
    if (step_x) {
        dx0 = sign(a);
        dy0 = dx0 == 0 ? 0 : round_away(b * (1 << FIXED_SHIFT) / std::fabs(a));
        x0 = p.x;
        y0 = (p.y << FIXED_SHIFT) + FIXED_HALF;
    } else {
        dy0 = sign(b);
        dx0 = dy0 == 0 ? 0 : round_away(a * (1 << FIXED_SHIFT) / std::fabs(b));
        x0 = (p.x << FIXED_SHIFT) + FIXED_HALF;
        y0 = p.y;
    }
    if ((step_x ? dx0 : dy0) == 0)
        return -1;
    int visited = 0;
    for (int k = 0; k < 2; ++k) {
        const int dx = k ? -dx0 : dx0, dy = k ? -dy0 : dy0;
        // An end moves only onto pixels set in the mask, so a gap at the tail of a walk does not
        // lengthen the segment.
        ends[k] = p;
        int gap = 0;
        for (int x = x0, y = y0;; x += dx, y += dy) {
            const int px = step_x ? x : x >> FIXED_SHIFT;
            const int py = step_x ? y >> FIXED_SHIFT : y;
            // visited counts both directions together, so the second walk gets only the room the
            // first left in img->walk. The start point is entered twice.
            if (px < 0 || px >= W || py < 0 || py >= H || visited == LANE_MAX_WALK)
                break;
            img->walk[visited++] = py * W + px;
            if (img->mask[py * W + px]) {
                gap = 0;
                ends[k] = {px, py};
            } else if (++gap > MAX_GAP) {
                break;
            }
        }
    }
    return visited;
}

// One collection: returns the line count after it (lines are appended at
// index `found` on).
int search(lanefind_image_t *img, lane_info_t *info, const lanefind_mode_t &mode, int n, int found,
           const search_t &s)
{
    // With 2500 points, indexes 2499 down to 1500 are tried.
    const int last = std::max(0, n - MAX_TRIED_POINTS);
    for (int i = n - 1; i >= last; --i) {
        const lane_point_t p = img->points[i];
        if (!img->mask[p.y * W + p.x])
            continue;
        const int best = vote(img, p, s.first_angle);
        if (best < 0)
            continue;
        lane_point_t ends[2];
        const int visited = walk(img, p, s.first_angle + best * ANGLE_STEP, ends);
        // Too short a segment leaves its pixels in the mask, so they can still be tried or become
        // part of another walk.
        if (visited < 0 || std::abs(ends[1].y - ends[0].y) < MIN_ROWS)
            continue;
        // The limit is a total for the shared list: the right side's limit includes the lines the
        // left side found. A refused segment leaves found alone, and the next accepted one takes
        // that slot.
        if (lanefind_judge_segment(info, mode, ends[0], ends[1], &img->lines[found]) &&
            ++found == s.line_limit)
            return found;
        // Pixels of accepted and refused segments alike leave the mask, so they start no further
        // votes in this search.
        for (int v = 0; v < visited; ++v)
            img->mask[img->walk[v]] = 0;
    }
    return found;
}

bool agrees_left(const lane_info_t &in, int xt, int xb)
{
    switch (in.lanes) {
    case LANES_BOTH: return std::abs(xt - in.left_top_x) <= 15 && std::abs(xb - in.left_bottom_x) <= 30;
    case LANES_LEFT: return std::abs(xt - in.left_top_x) <= 15;
    case LANES_RIGHT:
        // With only the right line known, the left candidate has to have moved from its locked
        // place by a similar amount. If the right line moved 20 pixels and the candidate 45, the
        // difference of 25 passes.
        return std::abs(std::abs(in.right_bottom_x - in.lock_right_bottom_x) -
                        std::abs(xb - in.lock_left_bottom_x)) <= 30;
    default: return std::abs(xb - in.lock_left_bottom_x) <= 30 || std::abs(xb - in.left_limit) <= 30;
    }
}

bool agrees_right(const lane_info_t &in, int xt, int xb)
{
    switch (in.lanes) {
    case LANES_BOTH: return std::abs(xt - in.right_top_x) <= 30 && std::abs(xb - in.right_bottom_x) <= 30;
    case LANES_LEFT:
        return std::abs(std::abs(in.left_bottom_x - in.lock_left_bottom_x) -
                        std::abs(xb - in.lock_right_bottom_x)) <= 30;
    case LANES_RIGHT: return std::abs(xt - in.right_top_x) <= 15;
    default: return std::abs(xb - in.lock_right_bottom_x) <= 30 || std::abs(xb - in.right_limit) <= 30;
    }
}

// x where the segment through p with slope g meets row y, truncated (and
// kept within int for ROI rows that came from a garbled setting).
int x_at_row(lane_point_t p, double g, int y)
{
    // The slope must not be zero, which lanefind_judge_segment ensures. From (100, 200) with slope
    // -1, row 130 is met at 100 + 70 = 170.
    const double x = p.x - (static_cast<double>(p.y) - y) / g;
    return static_cast<int>(std::fmax(std::fmin(x, 1e9), -1e9));
}

bool judge_left(lane_info_t *info, const lanefind_mode_t &mode, lane_point_t p0, lane_point_t p1, double g,
                lane_line_t *line)
{
    const int xt = x_at_row(p0, g, info->roi_top);
    if (xt < info->left_limit || xt > info->right_limit)
        return false;
    const int xb = x_at_row(p1, g, info->roi_bottom);
    if (xt < xb)
        return false;
    const int x240 = x_at_row(p1, g, H);
    // For the left directions p1 is the upper end, so while searching a left line may not reach
    // past the centre.
    if (mode.searching && p1.x > info->center_x)
        return false;
    // Only this refusal counts as rejected, and the departure code weighs that count against the
    // accepted lines. Tracking lets the line leave the image by up to 100 pixels at row 240;
    // searching allows none.
    if (x240 < (mode.searching ? 0 : -100)) {
        ++info->left_rejected;
        return false;
    }
    if ((info->locked == 1 && !agrees_left(*info, xt, xb)) || (mode.calibrating && x240 < 0))
        return false;
    *line = {LANE_LINE_LEFT, xt, info->roi_top, xb, info->roi_bottom};
    ++info->left_accepted;
    return true;
}

bool judge_right(lane_info_t *info, const lanefind_mode_t &mode, lane_point_t p0, lane_point_t p1, double g,
                 lane_line_t *line)
{
    // The ends swap roles compared with the left side: for the right directions p1 is the lower
    // end.
    const int xt = x_at_row(p1, g, info->roi_top);
    if (xt < info->left_limit || xt > info->right_limit)
        return false;
    const int xb = x_at_row(p0, g, info->roi_bottom);
    if (xb < xt)
        return false;
    const int x240 = x_at_row(p1, g, H);
    if (mode.searching && p1.x < info->center_x)
        return false;
    if (x240 > (mode.searching ? W : W + 100)) {
        ++info->right_rejected;
        return false;
    }
    if ((info->locked == 1 && !agrees_right(*info, xt, xb)) || (mode.calibrating && x240 > W))
        return false;
    *line = {LANE_LINE_RIGHT, xt, info->roi_top, xb, info->roi_bottom};
    ++info->right_accepted;
    return true;
}

}  // namespace

int lanefind_build_tables(lanefind_image_t *img, double rho, double theta)
{
    if (!(rho > 0) || !(theta > 0))
        return -1;
    // A theta of 3.14159 / 180 gives 180 angles, and a rho of 2 gives 1281 / 2 rounded to 641
    // bins. Both are checked before anything is written, so a refusal leaves the old tables in
    // place.
    const int numangle = round_away(3.14159 / theta);
    const int numrho = round_away(((W + H) * 2 + 1) / rho);
    // The searches vote table entries up to RIGHT_FIRST_ANGLE + 85.
    if (numangle > LANE_MAX_ANGLES || numangle <= RIGHT_FIRST_ANGLE + 85 || numrho > LANE_MAX_RHO)
        return -1;
    double angle = 0;
    for (int i = 0; i < numangle; ++i, angle += theta) {
        img->trig[i][0] = std::cos(angle) / rho;
        img->trig[i][1] = std::sin(angle) / rho;
        img->trig_fixed[i][0] = static_cast<int32_t>(img->trig[i][0] * 65536);
        img->trig_fixed[i][1] = static_cast<int32_t>(img->trig[i][1] * 65536);
    }
    img->numangle = numangle;
    img->numrho = numrho;
    // Distances can be negative, and the offset moves them to valid indexes; 641 bins give 320.
    img->rho_offset = (numrho - 1) / 2;
    return 0;
}

bool lanefind_judge_segment(lane_info_t *info, const lanefind_mode_t &mode, lane_point_t p0, lane_point_t p1,
                            lane_line_t *line)
{
    if (p1.x == p0.x)
        return false;
    const double g = static_cast<double>(p1.y - p0.y) / (p1.x - p0.x);
    // Rows grow downward, so a negative slope leans right on the way up, as the left lane line
    // does. Upright and level segments are refused, which also keeps the slope finite and nonzero.
    if (g < 0)
        return judge_left(info, mode, p0, p1, g, line);
    if (g > 0)
        return judge_right(info, mode, p0, p1, g, line);
    return false;
}

int lanefind_find_lines(lanefind_image_t *img, lane_info_t *info, const lanefind_mode_t &mode)
{
    // The counts cover one frame, and the departure check reads them afterwards. Without edge
    // points they stay equal at zero, which counts neither as more accepted nor as more rejected.
    info->left_accepted = info->left_rejected = 0;
    info->right_accepted = info->right_rejected = 0;
    int found = 0;
    info->left_points = collect_left(img, *info);
    if (info->left_points)
        found = search(img, info, mode, info->left_points, found, {LEFT_FIRST_ANGLE, LANE_MAX_LEFT_LINES});
    info->right_points = collect_right(img, *info);
    if (info->right_points)
        found = search(img, info, mode, info->right_points, found, {RIGHT_FIRST_ANGLE, LANE_MAX_LINES});
    return found;
}

bool lanefind_intersect(lane_point_t a1, lane_point_t a2, lane_point_t b1, lane_point_t b2, lane_point_t *out)
{
    const double den =
        static_cast<double>(a1.x - a2.x) * (b1.y - b2.y) - static_cast<double>(a1.y - a2.y) * (b1.x - b2.x);
    // Integer coordinates make this a test for exactly parallel lines. The lines are treated as
    // endless, and out is untouched on failure, which lets lanefind_compute_roi keep a row's old
    // span.
    if (std::fabs(den) < 0.01)
        return false;
    const double p = static_cast<double>(a1.x) * a2.y - static_cast<double>(a1.y) * a2.x;
    const double q = static_cast<double>(b1.x) * b2.y - static_cast<double>(b1.y) * b2.x;
    const double x = (p * (b1.x - b2.x) - (a1.x - a2.x) * q) / den;
    const double y = (p * (b1.y - b2.y) - (a1.y - a2.y) * q) / den;
    // Nearly parallel lines meet far outside any image; int cannot hold that.
    if (std::fabs(x) >= INT_MAX || std::fabs(y) >= INT_MAX)
        return false;
    out->x = static_cast<int32_t>(x);
    out->y = static_cast<int32_t>(y);
    return true;
}
