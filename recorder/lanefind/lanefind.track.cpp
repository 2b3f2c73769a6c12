// Lane update: the left and right line chosen from the frame's lines, their
// smoothing over the last five frames and the lock on a centred lane.
#include <algorithm>
#include <cstdlib>

#include "lanefind/lanefind.detector.h"

namespace {

constexpr int W = LANE_IMAGE_WIDTH;
constexpr int NEAR_TRACKED = 30;  // pixels a tracked line may move per frame
// Compared with a strict greater-than, so an entry must lie at least 30 pixels from the mean to be
// dropped.
constexpr int OUTLIER = 29;
constexpr int LOCK_STEADY = 10;
constexpr int LOCK_CENTRED = 15;
// Three steady evaluations count this down to zero; the one after them is the first that may lock.
constexpr int LOCK_HOLDOFF = 3;

// Only the x values are kept, because set_line takes both y values from the ROI rows.
struct candidate_t {
    int32_t top_x;
    int32_t bottom_x;
};

struct side_t {
    candidate_t lines[LANE_MAX_LINES];
    int count;
};

// One side's current line and history inside the record.
struct side_ref_t {
    // These point into the lane record itself, so a write through them changes the record even
    // where a function also receives it as const.
    int32_t *top_x, *top_y, *bottom_x, *bottom_y;
    lane_history_t *history;
};

side_ref_t left_side(lane_info_t &in)
{
    return {&in.left_top_x, &in.left_top_y, &in.left_bottom_x, &in.left_bottom_y, &in.left_history};
}

side_ref_t right_side(lane_info_t &in)
{
    return {&in.right_top_x, &in.right_top_y, &in.right_bottom_x, &in.right_bottom_y, &in.right_history};
}

// Accepts a bottom x between the image edge and the centre that is no farther from the left limit
// than from the right. The jump test applies only if the left line was tracked in the previous
// frame: in.lanes still holds that frame's result while candidates are filtered.
bool left_qualifies(const lanefind_t *lf, int32_t b)
{
    const lane_info_t &in = lf->info;
    const bool untracked = lf->searching || (in.lanes != LANES_LEFT && in.lanes != LANES_BOTH);
    return b > 0 && b < in.center_x && std::abs(b - in.right_limit) >= std::abs(b - in.left_limit) &&
           (untracked || std::abs(b - in.left_bottom_x) <= NEAR_TRACKED);
}

// Mirror of left_qualifies. Together they admit only bottom xs from 1 to W - 1, so a chosen bottom
// x never equals 0, the mark of an empty history entry.
bool right_qualifies(const lanefind_t *lf, int32_t c)
{
    const lane_info_t &in = lf->info;
    const bool untracked = lf->searching || (in.lanes != LANES_RIGHT && in.lanes != LANES_BOTH);
    return c > in.center_x && c < W && std::abs(c - in.right_limit) <= std::abs(c - in.left_limit) &&
           (untracked || std::abs(c - in.right_bottom_x) <= NEAR_TRACKED);
}

// The line at position S / W of the table sorted by bottom x, where W is
// base plus the bottom xs and S base plus each bottom x weighted by its
// position.  A base far off the image (odd limits) could put S / W past
// the table: the position is kept inside it.
const candidate_t &choose(side_t &side, int32_t base)
{
    // Positions follow bottom x, not order of acceptance; lines with equal bottom x keep their
    // order.
    std::stable_sort(side.lines, side.lines + side.count,
                     [](const candidate_t &a, const candidate_t &b) { return a.bottom_x < b.bottom_x; });
    // With base 100 and bottoms 90, 110 and 120, weight is 420 and weighted is 100 + 0 + 110 + 240
    // = 450, so position 1 (110) is chosen.
    long long weight = base, weighted = base;
    for (int i = 0; i < side.count; ++i) {
        weight += side.lines[i].bottom_x;
        weighted += static_cast<long long>(i) * side.lines[i].bottom_x;
    }
    const long long at = weight != 0 ? weighted / weight : 0;
    // Needs at least one line, since the upper bound would otherwise be -1; the callers ask only
    // with two or more.
    return side.lines[std::clamp<long long>(at, 0, side.count - 1)];
}

void set_line(const lane_info_t &in, side_ref_t side, const candidate_t &line)
{
    *side.top_x = line.top_x;
    *side.top_y = in.roi_top;
    *side.bottom_x = line.bottom_x;
    *side.bottom_y = in.roi_bottom;
}

// Overwrites the oldest slot of the ring. It must run before smooth, so that the history holds the
// chosen positions and not their averages.
void push_history(const lane_info_t &in, side_ref_t side)
{
    lane_history_t &h = *side.history;
    const int slot = h.next_slot;
    h.top[slot] = {*side.top_x, in.roi_top};
    h.bottom[slot] = {*side.bottom_x, in.roi_bottom};
    h.next_slot = (slot + 1) % LANE_HISTORY_SLOTS;
}

void smooth(side_ref_t side)
{
    // A mean of 0 says there is nothing to average, and the chosen line stays as it is. The top
    // call can empty a slot for both ends, which the bottom call then skips.
    if (const int32_t top = lanefind_history_mean(side.history, true))
        *side.top_x = top;
    if (const int32_t bottom = lanefind_history_mean(side.history, false))
        *side.bottom_x = bottom;
}

void take(const lane_info_t &in, side_ref_t side, const candidate_t &line)
{
    set_line(in, side, line);
    push_history(in, side);
    smooth(side);
}

// Compares the lane's midpoints at the two ROI rows. Bottoms 100 and 300 give 200, tops 190 and
// 222 give 206; the difference of 6 is below 15, so the lane counts as centred.
bool centred(const lane_info_t &in)
{
    const int bottom_mid = in.left_bottom_x + ((in.right_bottom_x - in.left_bottom_x) >> 1);
    const int top_mid = in.left_top_x + ((in.right_top_x - in.left_top_x) >> 1);
    return std::abs(bottom_mid - top_mid) < LOCK_CENTRED;
}

void lock(lanefind_t *lf)
{
    lane_info_t &in = lf->info;
    in.lock_left_bottom_x = in.left_bottom_x;
    in.lock_right_bottom_x = in.right_bottom_x;
    in.lock_left_top_x = in.left_top_x;
    in.lock_right_top_x = in.right_top_x;
    // The limits move inwards from the lines by 15 % of the bottom row: 33 pixels for row 220.
    // Multiplying first matters, as 30 / 200 alone is 0 in integers.
    in.left_limit = in.left_offset + in.left_bottom_x + in.roi_bottom * 30 / 200;
    in.right_limit = in.right_offset + in.right_bottom_x - in.roi_bottom * 30 / 200;
    lanefind_compute_roi(lf);
    in.locked = 1;
}

}  // namespace

// Averages the non-zero entries without the slots picked as minimum and maximum: 100, 110, 105,
// 120, 90 leaves 315 / 3 = 105. Returns 0 when no entry remains, as with a single sample.
int32_t lanefind_history_mean(lane_history_t *history, bool top)
{
    auto x = [&](int slot) -> int32_t & { return top ? history->top[slot].x : history->bottom[slot].x; };
    int32_t min = W, max = 0;
    int min_slot = -1, max_slot = -1;
    for (int s = 0; s < LANE_HISTORY_SLOTS; ++s) {
        if (x(s) != 0 && x(s) < min) {
            min = x(s);
            min_slot = s;
        } else if (x(s) > max) {
            max = x(s);
            max_slot = s;
        }
    }
    long long sum = 0;
    int count = 0;
    for (int s = 0; s < LANE_HISTORY_SLOTS; ++s) {
        if (s != min_slot && s != max_slot && x(s) != 0) {
            sum += x(s);
            ++count;
        }
    }
    if (count == 0)
        return 0;
    const auto mean = static_cast<int32_t>(sum / count);
    if (count < 4)
        return mean;
    // A slot that was not found gets -1 and so loses to one that was; equal distances select
    // neither.
    const long long min_off = min_slot >= 0 ? std::llabs(min - mean) : -1;
    const long long max_off = max_slot >= 0 ? std::llabs(max - mean) : -1;
    const int far = min_off > max_off ? min_slot : max_off > min_off ? max_slot : -1;
    if (far >= 0 && std::llabs(x(far) - static_cast<long long>(mean)) > OUTLIER) {
        // Both ends go together, because a slot describes one line; zero keeps it out of later
        // means until the ring refills it.
        history->top[far].x = 0;
        history->bottom[far].x = 0;
    }
    return mean;
}

void lanefind_evaluate_lock(lanefind_t *lf)
{
    lane_info_t &in = lf->info;
    if (lf->calibrating || lf->searching || in.locked)
        return;
    // Margins are how far each line lies outside its limit. A line inside its limit ends the
    // evaluation with the stored margins and holdoff untouched.
    const int lm = in.left_limit - in.left_bottom_x, rm = in.right_bottom_x - in.right_limit;
    if (lm < 0 || rm < 0)
        return;
    // Two margins of exactly 30 are taken as the state after a reset: the new margins themselves
    // must then be below 10, instead of their change since the last evaluation.
    const bool after_reset = in.left_margin == 30 && in.right_margin == 30;
    const int dl = after_reset ? std::abs(lm) : std::abs(in.left_margin - lm);
    const int dr = after_reset ? std::abs(rm) : std::abs(in.right_margin - rm);
    if (dl < LOCK_STEADY && dr < LOCK_STEADY) {
        if (in.lock_holdoff > 0)
            --in.lock_holdoff;
        else if (centred(in))
            lock(lf);
        else
            in.lock_holdoff = LOCK_HOLDOFF;
    } else {
        in.lock_holdoff = LOCK_HOLDOFF;
    }
    // Stored even when the lane has just locked, and then still measured against the limits from
    // before the lock.
    in.margin_sum = lm + rm;
    in.left_margin = lm;
    in.right_margin = rm;
}

void lanefind_update_lanes(lanefind_t *lf, int n)
{
    lane_info_t &in = lf->info;
    side_t left{}, right{};
    for (int i = 0; i < std::min(n, LANE_MAX_LINES); ++i) {
        // Sorts the frame's accepted lines by side; a line that fails its side's test is dropped.
        const lane_line_t &line = lf->img->lines[i];
        if (line.type == LANE_LINE_LEFT && left_qualifies(lf, line.bottom_x))
            left.lines[left.count++] = {line.top_x, line.bottom_x};
        else if (line.type == LANE_LINE_RIGHT && right_qualifies(lf, line.bottom_x))
            right.lines[right.count++] = {line.top_x, line.bottom_x};
    }
    in.left_candidates = left.count;
    in.right_candidates = right.count;
    // One candidate is not enough to track a side, though the counters above still report it.
    const bool has_left = left.count >= 2, has_right = right.count >= 2;
    if (has_left && has_right) {
        in.lanes = LANES_BOTH;
        // Once locked, the choice is weighted by the side's last smoothed position; before that,
        // by its limit.
        set_line(in, left_side(in), choose(left, in.locked ? in.left_bottom_x : in.left_limit));
        set_line(in, right_side(in), choose(right, in.locked ? in.right_bottom_x : in.right_limit));
        // Runs between setting and smoothing, so the lock judges and stores this frame's chosen
        // lines and not the five-frame averages.
        lanefind_evaluate_lock(lf);
        for (side_ref_t side : {left_side(in), right_side(in)}) {
            push_history(in, side);
            smooth(side);
        }
    } else if (has_left) {
        in.lanes = LANES_LEFT;
        // The right side's line and history stay as they were, but its next candidates skip the
        // jump test because in.lanes no longer includes it.
        take(in, left_side(in), choose(left, in.locked ? in.left_bottom_x : in.left_limit));
    } else if (has_right) {
        in.lanes = LANES_RIGHT;
        take(in, right_side(in), choose(right, in.locked ? in.right_bottom_x : in.right_limit));
    } else {
        // The old line positions remain in the record; only this state tells that they are not
        // current.
        in.lanes = LANES_NONE;
    }
}
