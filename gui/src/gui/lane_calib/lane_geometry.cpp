/*
 * Converts the lane settings to screen pixels and back, and applies arrow taps and recorder
 * readings in between. geometryFromSettings fills a CalibGeometry, the move, step and record
 * functions change it in place, settingsWithGeometry turns it into settings again and laneMessages
 * lists what to send. No state is kept between calls. The right mark is held as its window's x, so
 * RIGHT_MARK_REACH comes off on the way in and goes back on when storing.
 */
#include "gui/lane_calib/lane_geometry.h"

#include <algorithm>

#include "proto/msgq_ids.h"

namespace lane_calib {

namespace {

// In lane units: on the screen these are rows 272 and 412 and points 200 and 600.
constexpr int32_t DEFAULT_T = 136, DEFAULT_B = 206, DEFAULT_LT = 100, DEFAULT_RT = 300;
constexpr int32_t BONNET_MIN = 240, BONNET_MAX = 460;
constexpr int32_t VANISH_MIN = 110;
constexpr int32_t MARK_Y_MAX = 409;
constexpr int32_t PICTURE_HEIGHT = 480;
constexpr int32_t MARK_X_MAX = 740;  // a tyre point right of this is off the picture
constexpr int32_t PAIR_LEFT_MIN = 20, PAIR_RIGHT_MAX = 729;
constexpr int32_t PAIR_WIDTH_MIN = 80;
constexpr int32_t OFFSET_LEFT_MIN = 20, OFFSET_RIGHT_MAX = 730;
constexpr int32_t AUTO_MARK_INSET = 30;
// In lane units, unlike the pixel limits above, because it is compared with the raw record; it
// equals 60 pixels.
constexpr int32_t LANE_X_MIN = 30;
// The lanes' x on the bonnet line among the record's calibration lines.
constexpr size_t LEFT_LANE_X = (LANE_INFO_OFF_CALIB_LEFT_BOTTOM_X - LANE_INFO_OFF_CALIB_LINES) / 4;
// The byte distance from the start of the lines, divided by 4 bytes per entry, gives the array
// index.
constexpr size_t RIGHT_LANE_X = (LANE_INFO_OFF_CALIB_RIGHT_BOTTOM_X - LANE_INFO_OFF_CALIB_LINES) / 4;

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

int32_t limitOffset(int32_t offset) { return std::clamp(offset, 0, TYRE_OFFSET_MAX); }

// T and B of the lines; a line off the picture counts as its default.
void storeLines(const CalibGeometry &g, SysEnv &env)
{
    // A negative row is replaced before the order test, so the test sees the value that would be
    // stored. With vanishY -1 and bonnetY 240, 272 >= 240 sends both lines to their defaults.
    int32_t vanish = g.vanishY < 0 ? laneToScreen(DEFAULT_T) : g.vanishY;
    if (vanish >= g.bonnetY) {
        env.ldwsT = DEFAULT_T;
        env.ldwsB = DEFAULT_B;
        return;
    }
    if (!within(vanish, 0, PICTURE_HEIGHT))
        vanish = laneToScreen(DEFAULT_T);
    const int32_t bonnet = within(g.bonnetY, 0, PICTURE_HEIGHT) ? g.bonnetY : laneToScreen(DEFAULT_B);
    env.ldwsT = screenToLane(vanish);
    env.ldwsB = screenToLane(bonnet);
}

// lT and RT of the marks; a mark off the picture counts as its default.
void storeMarks(const CalibGeometry &g, SysEnv &env)
{
    // Compares the left point with the right window's x, so points 60 pixels apart or less also
    // fall back to the defaults.
    if (g.leftX >= g.rightX) {
        env.ldwsLT = DEFAULT_LT;
        env.ldwsRT = DEFAULT_RT;
        return;
    }
    const int32_t left = within(g.leftX, 0, MARK_X_MAX) ? g.leftX : laneToScreen(DEFAULT_LT);
    // The limit applies to the window's x, before the reach is added: 740 becomes 800 and is
    // stored as 400, the lane image's width. The default is already the point itself and gets no
    // reach.
    const int32_t right =
        within(g.rightX, 0, MARK_X_MAX) ? g.rightX + RIGHT_MARK_REACH : laneToScreen(DEFAULT_RT);
    env.ldwsLT = screenToLane(left);
    env.ldwsRT = screenToLane(right);
}

}  // namespace

CalibGeometry geometryFromSettings(const SysEnv &env)
{
    CalibGeometry g;
    g.vanishY = laneToScreen(env.ldwsT);
    // A stored B of 100 would be row 200 and is shown at 240.
    g.bonnetY = std::clamp(laneToScreen(env.ldwsB), BONNET_MIN, BONNET_MAX);
    g.leftX = laneToScreen(env.ldwsLT);
    g.rightX = laneToScreen(env.ldwsRT) - RIGHT_MARK_REACH;
    g.leftOffset = env.offX;
    g.rightOffset = env.offY;
    g.calibrated = env.ldwsCalibrated;
    return g;
}

// Compares with the unclamped settings, so a bonnet line that geometryFromSettings had to move
// counts as a difference.
bool matchesSettings(const CalibGeometry &g, const SysEnv &env)
{
    return laneToScreen(env.ldwsB) == g.bonnetY && laneToScreen(env.ldwsT) == g.vanishY &&
           laneToScreen(env.ldwsLT) == g.leftX && laneToScreen(env.ldwsRT) == g.rightX + RIGHT_MARK_REACH &&
           env.offX == g.leftOffset && env.offY == g.rightOffset && env.ldwsCalibrated == g.calibrated;
}

int32_t warningMode(const SysEnv &env)
{
    if (env.ldwsOn == 1)
        return env.ldwsSpeed + 1;
    if (env.ldwsOn == 0)
        return 0;
    return env.ldwsMode;
}

// Works on its own copy of env; the caller's settings change only if the result is assigned.
SysEnv settingsWithGeometry(const CalibGeometry &g, SysEnv env)
{
    env.offX = g.leftOffset;
    env.offY = g.rightOffset;
    storeLines(g, env);
    storeMarks(g, env);
    env.ldwsCalibrated = g.calibrated;
    env.ldwsMode = warningMode(env);
    return env;
}

std::array<LaneMessage, LANE_MESSAGE_COUNT> laneMessages(const SysEnv &env)
{
    return {{{MSG_UI_LDWS_OFFSET_X, env.offX},
             {MSG_UI_LDWS_OFFSET_Y, env.offY},
             {MSG_UI_LDWS_TOP, env.ldwsT},
             {MSG_UI_LDWS_BOTTOM, env.ldwsB},
             {MSG_UI_LDWS_LEFT, env.ldwsLT},
             {MSG_UI_LDWS_RIGHT, env.ldwsRT},
             {MSG_UI_LDWS_APPLY, 0}}};
}

int32_t markY(const CalibGeometry &g) { return std::min(g.bonnetY, MARK_Y_MAX); }

// With leftX 200 and offset 7 the mark stands at 200 + 10 * (5 - 7) = 180; offset 5 leaves it in
// place.
int32_t leftMarkAloneX(const CalibGeometry &g)
{
    return g.leftX + MOVE_STEP * (TYRE_OFFSET_NONE - g.leftOffset);
}

int32_t rightMarkAloneX(const CalibGeometry &g)
{
    return g.rightX + MOVE_STEP * (g.rightOffset - TYRE_OFFSET_NONE);
}

void moveLines(CalibGeometry &g, bool vanish, bool bonnet, bool up, bool step)
{
    // A zero delta still runs the limits below, which is how a call without a step corrects the
    // lines.
    const int32_t delta = step ? (up ? -MOVE_STEP : MOVE_STEP) : 0;
    if (vanish) {
        g.vanishY += delta;
        // The limit uses the bonnet line's row before its own move: with rows 230 and 240, a step
        // down leaves the vanishing line at 230.
        if (g.vanishY < VANISH_MIN)
            g.vanishY = VANISH_MIN;
        else if (g.vanishY >= g.bonnetY - MOVE_STEP)
            g.vanishY = g.bonnetY - MOVE_STEP;
    }
    if (bonnet) {
        g.bonnetY += delta;
        if (g.bonnetY < BONNET_MIN)
            g.bonnetY = BONNET_MIN;
        else if (g.bonnetY > BONNET_MAX)
            g.bonnetY = BONNET_MAX;
        else if (g.vanishY >= g.bonnetY)
            g.bonnetY = g.vanishY;
    }
}

void moveTyrePair(CalibGeometry &g, TyreMode mode, bool towardLeft)
{
    // Room is tested before the step, so a step may end slightly past these limits: rightX 729
    // moves to 739, still within MARK_X_MAX.
    const bool roomLeft = g.leftX > PAIR_LEFT_MIN, roomRight = g.rightX <= PAIR_RIGHT_MAX;
    if (mode == TyreMode::Position) {
        // One delta serves both marks, so their distance is kept.
        const int32_t delta = towardLeft ? (roomLeft ? -MOVE_STEP : 0) : (roomRight ? MOVE_STEP : 0);
        g.leftX += delta;
        g.rightX += delta;
    } else if (towardLeft) {
        // Widening needs room on both sides; moving a single mark would shift the pair's centre.
        if (roomLeft && roomRight) {
            g.leftX -= MOVE_STEP;
            g.rightX += MOVE_STEP;
        }
    } else if (g.leftX < g.rightX - PAIR_WIDTH_MIN) {
        // The smallest gap that still narrows is 81 pixels, which becomes 61, so the marks cannot
        // cross.
        g.leftX += MOVE_STEP;
        g.rightX -= MOVE_STEP;
    }
}

bool stepLeftOffset(CalibGeometry &g, bool towardLeft)
{
    // Tests where leftMarkAloneX would put the mark after the step. With leftX 60, offset 8 gives
    // 20 and passes, offset 9 gives 10 and is refused. Steps to the right skip the test.
    if (towardLeft && g.leftX + MOVE_STEP * (TYRE_OFFSET_NONE - 1 - g.leftOffset) < OFFSET_LEFT_MIN)
        return false;
    g.leftOffset = limitOffset(g.leftOffset + (towardLeft ? 1 : -1));
    return true;
}

bool stepRightOffset(CalibGeometry &g, bool towardLeft)
{
    // The mirror case: with rightX 690, offset 8 gives 730 and passes, offset 9 gives 740 and is
    // refused.
    if (!towardLeft && g.rightX + MOVE_STEP * (g.rightOffset - (TYRE_OFFSET_NONE - 1)) > OFFSET_RIGHT_MAX)
        return false;
    // True is also returned when the clamp holds the offset at 0 or 10.
    g.rightOffset = limitOffset(g.rightOffset + (towardLeft ? -1 : 1));
    return true;
}

// A window at x 200 and 400 wide gives leftX 200 and rightX 570, which puts the right reference
// point at 630.
void marksUnderVanishLine(CalibGeometry &g, int32_t windowX, int32_t windowWidth)
{
    g.leftX = windowX;
    g.rightX = windowX + windowWidth - AUTO_MARK_INSET;
}

// A finished calibration is taken from its own two fields without the lane checks; those apply
// only to a running one. g is written just for Complete and Detected.
LaneReading readLaneRecord(const lane_info_t &record, CalibGeometry &g)
{
    if (record.calib_state == LANE_CALIB_DONE) {
        g.leftX = laneToScreen(record.calib_left_x);
        g.rightX = laneToScreen(record.calib_right_x) - RIGHT_MARK_REACH;
        return LaneReading::Complete;
    }
    const int32_t left = record.calib_lines[LEFT_LANE_X], right = record.calib_lines[RIGHT_LANE_X];
    if (record.calib_state != LANE_CALIB_RUNNING || record.lanes != LANES_BOTH || left <= LANE_X_MIN ||
        left >= right)
        return LaneReading::Ignored;
    // Lanes at 100 and 300 give leftX 200 and rightX 600 - 60 = 540.
    g.leftX = laneToScreen(left);
    g.rightX = laneToScreen(right) - RIGHT_MARK_REACH;
    return LaneReading::Detected;
}

}  // namespace lane_calib
