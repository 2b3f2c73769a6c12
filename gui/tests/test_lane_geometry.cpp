// The lane calibration's geometry: screen positions to the recorder's lane
// values and back, the limits of every line and mark move, the offsets and
// the reading of the lane record during an automatic run.
#include <gtest/gtest.h>

#include <ostream>

#include "gui/lane_calib/lane_geometry.h"
#include "proto/msgq_ids.h"

namespace lane_calib {

// Checks the conversions between screen pixels and the lane values kept in SysEnv, and the moves
// made on a CalibGeometry in between. Settings are loaded with geometryFromSettings(), changed by
// the move and step functions or by a lane record, and written back with settingsWithGeometry(),
// from which laneMessages() makes the recorder's messages. Limits are applied at different points:
// some on loading, some on moving, and the fallbacks to default values on storing. This printer
// stands outside the unnamed namespace so that gtest can find it by argument-dependent lookup and
// show a geometry in a failure.
std::ostream &operator<<(std::ostream &out, const CalibGeometry &g)
{
    return out << "{vanish " << g.vanishY << " bonnet " << g.bonnetY << " left " << g.leftX << " right "
               << g.rightX << " offsets " << g.leftOffset << "," << g.rightOffset << " calibrated "
               << g.calibrated << "}";
}

namespace {

// The arguments are in lane units, ordered top, bottom, left, right; fields not named here keep
// the defaults of SysEnv.
SysEnv stored(int32_t t, int32_t b, int32_t lt, int32_t rt, int32_t offX = 5, int32_t offY = 5)
{
    SysEnv env;
    env.ldwsT = t;
    env.ldwsB = b;
    env.ldwsLT = lt;
    env.ldwsRT = rt;
    env.offX = offX;
    env.offY = offY;
    return env;
}

// Halving rounds towards minus infinity: -3 gives -2 and -1 gives -1, where a plain division by 2
// would give -1 and 0. An odd pixel is lost on the way back, as 273 becomes 136 and then 272.
TEST(LaneGeometry, UnitsDoubleAndHalveRoundingDown)
{
    const struct {
        int32_t screen, lane;
    } cases[] = {{272, 136}, {273, 136}, {620, 310}, {0, 0}, {-1, -1}, {-3, -2}};
    for (const auto &c : cases)
        EXPECT_EQ(screenToLane(c.screen), c.lane) << c.screen;
    EXPECT_EQ(laneToScreen(136), 272);
    EXPECT_EQ(laneToScreen(-5), -10);
}

// Positions are twice the lane value, except that the right mark also moves 60 to the left: 300 *
// 2 - 60 = 540. Only the bonnet line is limited on loading, to 240 up to 460; lines in the wrong
// order are left as they are until they are stored.
TEST(LaneGeometry, StoredValuesOnTheScreenWithTheBonnetLineLimited)
{
    const struct {
        const char *name;
        SysEnv env;
        CalibGeometry expected;
    } cases[] = {
        {"defaults", stored(136, 206, 100, 300), {272, 412, 200, 540, 5, 5, 0}},
        {"offsets", stored(130, 220, 90, 310, 3, 8), {260, 440, 180, 560, 3, 8, 0}},
        {"bonnet above 240", stored(100, 110, 100, 300), {200, 240, 200, 540, 5, 5, 0}},
        {"bonnet below 460", stored(100, 235, 100, 300), {200, 460, 200, 540, 5, 5, 0}},
        {"bonnet at 460", stored(100, 230, 100, 300), {200, 460, 200, 540, 5, 5, 0}},
        {"lines out of order kept", stored(300, 200, 100, 300), {600, 400, 200, 540, 5, 5, 0}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(geometryFromSettings(c.env), c.expected) << c.name;
        // The limits 240 and 460 are 120 and 230 in lane units. A stored value outside them is
        // moved on loading, so the geometry no longer matches its own settings: 110 is shown at
        // 240, which stands for 120.
        EXPECT_EQ(matchesSettings(c.expected, c.env), c.env.ldwsB >= 120 && c.env.ldwsB <= 230) << c.name;
    }
    SysEnv calibrated = stored(136, 206, 100, 300);
    calibrated.ldwsCalibrated = 1;
    EXPECT_EQ(geometryFromSettings(calibrated).calibrated, 1);
}

TEST(LaneGeometry, AnyMovedValueIsAChange)
{
    const SysEnv env = stored(130, 220, 90, 310, 4, 6);
    const CalibGeometry loaded = geometryFromSettings(env);
    // The untouched geometry has to match first, or the loop below would pass with a comparison
    // that always says no.
    ASSERT_TRUE(matchesSettings(loaded, env));
    int32_t CalibGeometry::*const fields[] = {&CalibGeometry::vanishY,    &CalibGeometry::bonnetY,
                                              &CalibGeometry::leftX,      &CalibGeometry::rightX,
                                              &CalibGeometry::leftOffset, &CalibGeometry::rightOffset,
                                              &CalibGeometry::calibrated};
    for (auto field : fields) {
        CalibGeometry moved = loaded;
        // One pixel is the hardest change to notice: the vanishing line goes from 260 to 261, and
        // both halve to 130. The comparison therefore has to be made in screen positions, not in
        // lane values.
        moved.*field += 1;
        EXPECT_FALSE(matchesSettings(moved, env)) << moved;
    }
}

// Values that cannot be used fall back to 136 and 206 for the lines and 100 and 300 for the marks.
// The order of the lines is judged after the vanishing line's own fallback: at -10 it becomes 136,
// which suits a bonnet line of 200 but not one of 125, so the latter falls back too. The marks are
// compared as screen positions: 500 and 500 count as crossed although they would convert to 250
// and 280.
TEST(LaneGeometry, ScreenPositionsToLaneValuesWithTheirFallbacks)
{
    const struct {
        const char *name;
        CalibGeometry g;
        int32_t t, b, lt, rt;
    } cases[] = {
        {"plain", {300, 420, 180, 560, 4, 6, 1}, 150, 210, 90, 310},
        {"odd pixels round down", {301, 421, 181, 561, 4, 6, 1}, 150, 210, 90, 310},
        {"vanishing line below the bonnet line", {600, 400, 200, 540, 5, 5, 1}, 136, 206, 100, 300},
        {"lines at one height", {400, 400, 200, 540, 5, 5, 1}, 136, 206, 100, 300},
        {"vanishing line above the picture", {-10, 400, 200, 540, 5, 5, 1}, 136, 200, 100, 300},
        {"vanishing line above, bonnet line high", {-10, 250, 200, 540, 5, 5, 1}, 136, 206, 100, 300},
        {"vanishing line at the top", {0, 400, 200, 540, 5, 5, 1}, 0, 200, 100, 300},
        {"bonnet line below the picture", {300, 482, 200, 540, 5, 5, 1}, 150, 206, 100, 300},
        {"bonnet line at the bottom", {300, 480, 200, 540, 5, 5, 1}, 150, 240, 100, 300},
        {"marks crossed", {300, 420, 500, 500, 5, 5, 1}, 150, 210, 100, 300},
        {"left mark off the picture", {300, 420, -10, 540, 5, 5, 1}, 150, 210, 100, 300},
        {"left mark at 0", {300, 420, 0, 540, 5, 5, 1}, 150, 210, 0, 300},
        {"right mark at 740", {300, 420, 100, 740, 5, 5, 1}, 150, 210, 50, 400},
        {"right mark past 740", {300, 420, 100, 741, 5, 5, 1}, 150, 210, 50, 300},
        {"left mark at 740", {300, 420, 740, 750, 5, 5, 1}, 150, 210, 370, 300},
    };
    for (const auto &c : cases) {
        const SysEnv env = settingsWithGeometry(c.g, SysEnv{});
        EXPECT_EQ(env.ldwsT, c.t) << c.name;
        EXPECT_EQ(env.ldwsB, c.b) << c.name;
        EXPECT_EQ(env.ldwsLT, c.lt) << c.name;
        EXPECT_EQ(env.ldwsRT, c.rt) << c.name;
        EXPECT_EQ(env.offX, c.g.leftOffset) << c.name;
        EXPECT_EQ(env.offY, c.g.rightOffset) << c.name;
        EXPECT_EQ(env.ldwsCalibrated, 1) << c.name;
    }
}

// Loading keeps the lines at 600 and 400, and the step touches only the offset, yet storing runs
// the order check on the whole geometry. Saving can therefore change values the user never moved.
TEST(LaneGeometry, OnlyAnOffsetChangedStoresDefaultLinesForLinesOutOfOrder)
{
    const SysEnv before = stored(300, 200, 100, 300);
    CalibGeometry g = geometryFromSettings(before);
    ASSERT_TRUE(stepLeftOffset(g, true));
    const SysEnv after = settingsWithGeometry(g, before);
    EXPECT_EQ(after.ldwsT, 136);
    EXPECT_EQ(after.ldwsB, 206);
    EXPECT_EQ(after.offX, 6);
}

// With the switch at 1 the mode is the speed plus one, so speed 2 gives 3; with 0 it is 0. Any
// other switch value, such as 7 or -1 here, keeps the mode that was there before.
TEST(LaneGeometry, WarningModeFollowsTheSwitchAndTheSpeed)
{
    const struct {
        int32_t on, speed, before, mode;
    } cases[] = {{1, 2, 0, 3}, {1, 0, 3, 1}, {0, 2, 3, 0}, {7, 2, 2, 2}, {-1, 0, 1, 1}};
    for (const auto &c : cases) {
        SysEnv env;
        env.ldwsOn = c.on;
        env.ldwsSpeed = c.speed;
        env.ldwsMode = c.before;
        EXPECT_EQ(warningMode(env), c.mode) << c.on << "/" << c.speed;
        // Storing a geometry has to refresh the mode by the same rule, even when no line or mark
        // has moved.
        EXPECT_EQ(settingsWithGeometry(geometryFromSettings(env), env).ldwsMode, c.mode) << c.on;
    }
}

// The order is part of the result: the apply message comes last, when all six values have been
// sent. Comparing whole arrays catches a swapped pair as well as a wrong value.
TEST(LaneGeometry, MessagesCarryTheOffsetsThenTheLinesThenTheMarksThenApply)
{
    const auto messages = laneMessages(stored(150, 210, 90, 310, 4, 6));
    const std::array<LaneMessage, LANE_MESSAGE_COUNT> expected{{{MSG_UI_LDWS_OFFSET_X, 4},
                                                                {MSG_UI_LDWS_OFFSET_Y, 6},
                                                                {MSG_UI_LDWS_TOP, 150},
                                                                {MSG_UI_LDWS_BOTTOM, 210},
                                                                {MSG_UI_LDWS_LEFT, 90},
                                                                {MSG_UI_LDWS_RIGHT, 310},
                                                                {MSG_UI_LDWS_APPLY, 0}}};
    EXPECT_EQ(messages, expected);
    // The table uses the same names as the code, so it would not notice a renumbered header; the
    // plain numbers do. They also show that the sending order does not follow the ids.
    EXPECT_EQ(MSG_UI_LDWS_OFFSET_X, 7010);
    EXPECT_EQ(MSG_UI_LDWS_APPLY, 7007);
}

// The vanishing line stays between 110 and 10 above the bonnet line, while the bonnet line stays
// between 240 and 460 and may come level with the vanishing line, as in 360 to 350. With step
// false nothing is moved by ten, but a chosen line is still brought within its limits: 100 and 500
// become 110 and 460. A line that is not chosen is not limited either.
TEST(LaneGeometry, LinesMoveByTenWithinTheirLimits)
{
    const struct {
        const char *name;
        int32_t vanish, bonnet;
        bool moveVanish, moveBonnet, up, step;
        int32_t vanishAfter, bonnetAfter;
    } cases[] = {
        {"vanish up", 200, 400, true, false, true, true, 190, 400},
        {"vanish up to 110", 120, 400, true, false, true, true, 110, 400},
        {"vanish up stops at 110", 110, 400, true, false, true, true, 110, 400},
        {"vanish down", 370, 400, true, false, false, true, 380, 400},
        {"vanish down stops 10 above the bonnet", 380, 400, true, false, false, true, 390, 400},
        {"vanish down past the stop", 390, 400, true, false, false, true, 390, 400},
        {"bonnet down", 440, 440, false, true, false, true, 440, 450},
        {"bonnet down to 460", 300, 450, false, true, false, true, 300, 460},
        {"bonnet down stops at 460", 300, 460, false, true, false, true, 300, 460},
        {"bonnet up to 240", 200, 250, false, true, true, true, 200, 240},
        {"bonnet up stops at 240", 200, 240, false, true, true, true, 200, 240},
        {"bonnet up meets the vanishing line", 350, 360, false, true, true, true, 350, 350},
        {"bonnet up never above it", 355, 360, false, true, true, true, 355, 355},
        {"limits only", 100, 500, true, true, true, false, 110, 460},
        {"limits only, bonnet high", 100, 230, true, true, false, false, 110, 240},
        {"a line not chosen stays", 100, 500, false, false, true, true, 100, 500},
    };
    for (const auto &c : cases) {
        CalibGeometry g;
        g.vanishY = c.vanish;
        g.bonnetY = c.bonnet;
        moveLines(g, c.moveVanish, c.moveBonnet, c.up, c.step);
        EXPECT_EQ(g.vanishY, c.vanishAfter) << c.name;
        EXPECT_EQ(g.bonnetY, c.bonnetAfter) << c.name;
    }
}

// Both marks move or neither does: with the right one at 730, widening leaves the left one at 200
// too. The limits are tested before the step, so a right mark at 729 may still go to 739, and
// marks 90 apart may end 70 apart, while 80 apart is refused. In Width mode, towardLeft means
// wider.
TEST(LaneGeometry, BothMarksShiftOrWidenWithinThePicture)
{
    const struct {
        const char *name;
        TyreMode mode;
        bool towardLeft;
        int32_t left, right, leftAfter, rightAfter;
    } cases[] = {
        {"position left", TyreMode::Position, true, 30, 540, 20, 530},
        {"position left stops at 20", TyreMode::Position, true, 20, 540, 20, 540},
        {"position right", TyreMode::Position, false, 200, 729, 210, 739},
        {"position right stops past 729", TyreMode::Position, false, 200, 730, 200, 730},
        {"wider", TyreMode::Width, true, 30, 700, 20, 710},
        {"wider stops at the left", TyreMode::Width, true, 20, 700, 20, 700},
        {"wider stops at the right", TyreMode::Width, true, 200, 730, 200, 730},
        {"narrower", TyreMode::Width, false, 200, 290, 210, 280},
        {"narrower stops at 80 apart", TyreMode::Width, false, 200, 280, 200, 280},
    };
    for (const auto &c : cases) {
        CalibGeometry g;
        g.leftX = c.left;
        g.rightX = c.right;
        // An offset other than 0 would show up in the positions if the move mixed it in.
        g.leftOffset = 2;
        moveTyrePair(g, c.mode, c.towardLeft);
        EXPECT_EQ(g.leftX, c.leftAfter) << c.name;
        EXPECT_EQ(g.rightX, c.rightAfter) << c.name;
        EXPECT_EQ(g.leftOffset, 2) << c.name << ": offsets are not applied";
    }
}

// An offset of 5 means no shift, and each step away from it is worth 10 pixels: a left mark at 200
// with offset 6 stands at 190, and with offset 0 at 250. For the right mark a larger offset leads
// to the right instead. The result is false only when the picture's edge, 20 or 730, blocks the
// step; at 0 or 10 the offset stays put and the result is still true.
TEST(LaneGeometry, OffsetsStepWithinZeroToTenAndThePicture)
{
    const struct {
        const char *name;
        bool leftMark, towardLeft;
        int32_t x, offset;
        bool moved;
        int32_t offsetAfter, windowX;
    } cases[] = {
        {"left mark further left", true, true, 200, 5, true, 6, 190},
        {"left mark to the edge", true, true, 30, 5, true, 6, 20},
        {"left mark past the edge", true, true, 30, 6, false, 6, 20},
        {"left mark right", true, false, 200, 5, true, 4, 210},
        {"left mark right at 0 keeps 0", true, false, 200, 0, true, 0, 250},
        {"left mark left at 10 keeps 10", true, true, 400, 10, true, 10, 350},
        {"right mark further right", false, false, 540, 5, true, 6, 550},
        {"right mark to the edge", false, false, 720, 5, true, 6, 730},
        {"right mark past the edge", false, false, 720, 6, false, 6, 730},
        {"right mark left", false, true, 540, 5, true, 4, 530},
        {"right mark left at 0 keeps 0", false, true, 540, 0, true, 0, 490},
        {"right mark right at 10 keeps 10", false, false, 300, 10, true, 10, 350},
    };
    for (const auto &c : cases) {
        CalibGeometry g;
        (c.leftMark ? g.leftX : g.rightX) = c.x;
        (c.leftMark ? g.leftOffset : g.rightOffset) = c.offset;
        const bool moved = c.leftMark ? stepLeftOffset(g, c.towardLeft) : stepRightOffset(g, c.towardLeft);
        EXPECT_EQ(moved, c.moved) << c.name;
        EXPECT_EQ(c.leftMark ? g.leftOffset : g.rightOffset, c.offsetAfter) << c.name;
        EXPECT_EQ(c.leftMark ? leftMarkAloneX(g) : rightMarkAloneX(g), c.windowX) << c.name;
    }
}

TEST(LaneGeometry, MarksStandOnTheBonnetLineAtMost409)
{
    CalibGeometry g;
    // The first element names std::pair so that the type of the bare braces after it can be
    // deduced. The values 409 and 410 lie on both sides of the cap.
    for (const auto &[bonnet, y] : {std::pair{400, 400}, {409, 409}, {410, 409}, {460, 409}, {240, 240}}) {
        g.bonnetY = bonnet;
        EXPECT_EQ(markY(g), y) << bonnet;
    }
}

TEST(LaneGeometry, AutomaticRunStartsTheMarksUnderTheVanishingLine)
{
    CalibGeometry g;
    // The left mark takes 40 as given, while 720 puts the right mark 10 further on, at 730.
    marksUnderVanishLine(g, 40, 720);
    EXPECT_EQ(g.leftX, 40);
    EXPECT_EQ(g.rightX, 730);
}

// A running record counts only with both lanes seen, a left value above 30 and a right value above
// the left. That order is judged in lane values, before conversion: 31 and 32 pass and become 62
// and 32 * 2 - 60 = 4. A finished record is read from its calibrated points alone, even with no
// lane in sight.
TEST(LaneGeometry, LaneRecordsMoveTheMarksOrCompleteTheRun)
{
    const struct {
        const char *name;
        int32_t state, lanes, left, right, calibLeft, calibRight;
        LaneReading reading;
        int32_t leftX, rightX;
    } cases[] = {
        {"both lanes", LANE_CALIB_RUNNING, LANES_BOTH, 100, 300, 0, 0, LaneReading::Detected, 200, 540},
        {"left just inside", LANE_CALIB_RUNNING, LANES_BOTH, 31, 32, 0, 0, LaneReading::Detected, 62, 4},
        {"left at 30", LANE_CALIB_RUNNING, LANES_BOTH, 30, 300, 0, 0, LaneReading::Ignored, 1, 2},
        {"one lane", LANE_CALIB_RUNNING, LANES_LEFT, 100, 300, 0, 0, LaneReading::Ignored, 1, 2},
        {"lanes crossed", LANE_CALIB_RUNNING, LANES_BOTH, 300, 300, 0, 0, LaneReading::Ignored, 1, 2},
        {"not calibrating", LANE_CALIB_IDLE, LANES_BOTH, 100, 300, 0, 0, LaneReading::Ignored, 1, 2},
        {"complete", LANE_CALIB_DONE, LANES_NONE, 0, 0, 90, 310, LaneReading::Complete, 180, 560},
    };
    for (const auto &c : cases) {
        lane_info_t record{};
        record.calib_state = c.state;
        record.lanes = c.lanes;
        // Of the lane points in the record, only entries 2 and 6 are filled in, as the left and
        // the right lane.
        record.calib_lines[2] = c.left;
        record.calib_lines[6] = c.right;
        record.calib_left_x = c.calibLeft;
        record.calib_right_x = c.calibRight;
        CalibGeometry g;
        // No row converts to 1 and 2, so finding them afterwards shows that an ignored record left
        // the marks alone.
        g.leftX = 1;
        g.rightX = 2;
        EXPECT_EQ(readLaneRecord(record, g), c.reading) << c.name;
        EXPECT_EQ(g.leftX, c.leftX) << c.name;
        EXPECT_EQ(g.rightX, c.rightX) << c.name;
    }
}

// Follows the points through both conversions: 90 goes to 180 and back, and 310 goes to 560 and
// returns as (560 + 60) / 2. Both marks are in order and inside the picture, so no fallback
// replaces them.
TEST(LaneGeometry, ACompletedRunStoresTheCalibratedPoints)
{
    lane_info_t record{};
    record.calib_state = LANE_CALIB_DONE;
    record.calib_left_x = 90;
    record.calib_right_x = 310;
    CalibGeometry g = geometryFromSettings(SysEnv{});
    ASSERT_EQ(readLaneRecord(record, g), LaneReading::Complete);
    const SysEnv env = settingsWithGeometry(g, SysEnv{});
    EXPECT_EQ(env.ldwsLT, 90);
    EXPECT_EQ(env.ldwsRT, 310);
}

}  // namespace
}  // namespace lane_calib
