// The lane departure detector's steps on synthetic line lists: the axis
// settings, the history mean, the choice of lanes and the lock, the
// departure side and the warning sequence, and the calibration.
#include "detector_fixture.h"
#include "proto/msgq_ids.h"

namespace {

// Runs the lane departure detector one step at a time on state set by hand instead of on pictures.
// The steps share info(), lf and config: the axis reset writes ROI and limits, the lane update
// turns img->lines into positions and histories, and the departure check reads these to switch
// between searching and tracking and to send messages. Order matters: the derived fixtures apply
// the axis settings first, and a calibration step follows a lane update. Tables that go through
// those fixtures call SetUp() for each case, so no state carries over in the detector.
TEST_F(Detector, AxisResetTakesTheSettingsIntoTheImage)
{
    // An offset of 5 is neutral, since a limit moves by offset * 5 - 25. In the second case 7
    // moves the left point from 120 to 130 and 2 moves the right one from 280 to 265; the centre
    // is then 130 + 135 / 2 = 197 in whole numbers.
    struct {
        const char *name;
        int top, bottom, left, right, offset_x, offset_y;
        // A bottom of 240, one past the last image row, is a valid result. Rows in the wrong order
        // are not swapped: with 239 over 100 the top stays and the bottom goes to 240.
        int roi_top, roi_bottom, left_limit, right_limit, center_x;
    } const cases[] = {
        {"settings as they are", 136, 206, 200, 300, 5, 5, 136, 206, 200, 300, 250},
        {"offsets move the limits", 130, 220, 120, 280, 7, 2, 130, 220, 130, 265, 197},
        {"bottom row 240 is kept", 0, 240, 30, 370, 5, 5, 0, 240, 30, 370, 200},
        {"rows outside the image", -40, 900, 120, 280, 5, 5, 0, 240, 120, 280, 200},
        {"top below the bottom", 239, 100, 120, 280, 5, 5, 239, 240, 120, 280, 200},
        {"tyre points off the image", 130, 220, -500, 4000, 5, 5, 130, 220, 0, 400, 200},
    };
    for (const auto &c : cases) {
        config.ldws_top = c.top;
        config.ldws_bottom = c.bottom;
        config.ldws_left = c.left;
        config.ldws_right = c.right;
        config.ldws_offset_x = c.offset_x;
        config.ldws_offset_y = c.offset_y;
        // Raised again for each case, because the reset clears it.
        config.ldws_reaxis = 1;
        const int before = publications();
        lanefind_reset_axis(&lf, true);
        EXPECT_EQ(info().roi_top, c.roi_top) << c.name;
        EXPECT_EQ(info().roi_bottom, c.roi_bottom) << c.name;
        EXPECT_EQ(info().left_limit, c.left_limit) << c.name;
        EXPECT_EQ(info().default_left_limit, c.left_limit) << c.name;
        EXPECT_EQ(info().right_limit, c.right_limit) << c.name;
        EXPECT_EQ(info().default_right_limit, c.right_limit) << c.name;
        EXPECT_EQ(info().left_offset, c.offset_x * 5 - 25) << c.name;
        EXPECT_EQ(info().center_x, c.center_x) << c.name;
        EXPECT_EQ(config.ldws_reaxis, 0) << c.name;
        EXPECT_EQ(publications(), before + 1) << c.name;
        // With the bottom at 240 there is no image row to look up, so the base is checked just for
        // bottoms inside the image.
        if (c.roi_bottom < LANE_IMAGE_HEIGHT) {
            EXPECT_EQ(img->span[c.roi_bottom].left, 0) << c.name << ": the base spans the width";
            EXPECT_EQ(img->span[c.roi_bottom].right, LANE_IMAGE_WIDTH) << c.name;
        }
        // The ROI is a triangle, as wide as the image at the bottom and closing at the centre in
        // the top row. One pixel of slack allows for whole-number edges.
        const lane_span_t apex = img->span[c.roi_top];
        EXPECT_NEAR(apex.left, c.center_x, 1) << c.name << ": the apex row is the centre";
        EXPECT_NEAR(apex.right, c.center_x, 1) << c.name;
    }
}

TEST(LaneHistory, TrimmedMeanOfAColumn)
{
    // Zero stands for an empty slot. Rising values drop 100 and 170, which leaves (110 + 120 +
    // 130) / 3 = 120. Falling values give (200 + 190 + 180 + 170) / 4 = 185: a minimum of 100 is
    // 85 below that and goes, one of 160 is 25 below and stays.
    struct {
        const char *name;
        int32_t bottom_x[5];
        int32_t mean;
        int cleared_slot;  // -1: none
    } const cases[] = {
        {"empty", {0, 0, 0, 0, 0}, 0, -1},
        {"one value is the minimum", {0, 90, 0, 0, 0}, 0, -1},
        {"minimum and maximum left out", {100, 0, 300, 0, 200}, 200, -1},
        {"five values, rising", {100, 110, 120, 130, 170}, 120, -1},
        // Falling values never set a maximum: four stay in, the minimum
        // lies far below their mean and is cleared.
        {"falling, low outlier", {200, 190, 180, 170, 100}, 185, 4},
        {"falling, outlier within 29", {200, 190, 180, 170, 160}, 185, -1},
    };
    for (const auto &c : cases) {
        lane_history_t h{};
        for (int s = 0; s < 5; ++s) {
            h.bottom[s].x = c.bottom_x[s];
            // A nonzero mark in the tops shows whether a slot is cleared as a whole or in its
            // bottom alone.
            h.top[s].x = 7;
        }
        EXPECT_EQ(lanefind_history_mean(&h, false), c.mean) << c.name;
        for (int s = 0; s < 5; ++s) {
            // A cleared_slot of -1 matches no slot, so those cases require the history to come
            // back unchanged.
            const bool cleared = s == c.cleared_slot;
            EXPECT_EQ(h.bottom[s].x, cleared ? 0 : c.bottom_x[s]) << c.name << " slot " << s;
            EXPECT_EQ(h.top[s].x, cleared ? 0 : 7) << c.name << ": the slot's top goes with it, slot " << s;
        }
    }
}

// Feeds hand-made lines to the lane update. The axis settings have to be applied first, since
// lines are judged against the limits, here 120 and 280 with the centre at 200.
class LaneUpdate : public Detector {
protected:
    void SetUp() override
    {
        Detector::SetUp();
        apply_axis();
    }

    void lines(std::initializer_list<lane_line_t> list)
    {
        // Older entries past the new count stay in img->lines, so n has to go along with each
        // update.
        n = 0;
        for (const lane_line_t &line : list)
            img->lines[n++] = line;
    }

    // Both builders put the ends on rows 130 and 220, so a case varies the x positions alone.
    static lane_line_t left(int top_x, int bottom_x) { return {LANE_LINE_LEFT, top_x, 130, bottom_x, 220}; }
    static lane_line_t right(int top_x, int bottom_x) { return {LANE_LINE_RIGHT, top_x, 130, bottom_x, 220}; }

    int n = 0;
};

TEST_F(LaneUpdate, ChoosesEachSideFromAtLeastTwoQualifyingLines)
{
    // Candidates are sorted by bottom x before one is picked: 40, 90, 60 become 40, 60, 90 and the
    // pick is 60. A lone candidate is counted but gives no lane, and its side reports 0. A line
    // with bottom x 0 is no candidate.
    struct {
        const char *name;
        std::initializer_list<lane_line_t> list;
        int32_t lanes, left_candidates, right_candidates, left_bottom_x, right_bottom_x;
    } const cases[] = {
        {"both sides",
         {left(166, 63), right(234, 337), left(165, 60), right(236, 340)},
         LANES_BOTH,
         2,
         2,
         60,
         337},
        {"one line a side is not enough",
         {left(166, 63), right(234, 337), left(165, 60)},
         LANES_LEFT,
         2,
         1,
         60,
         0},
        {"right only", {right(234, 337), right(236, 340)}, LANES_RIGHT, 0, 2, 0, 337},
        // Bottom x past the centre or nearer the other limit do not qualify.
        {"lines on the wrong side",
         {left(166, 230), left(166, 210), right(234, 150), right(234, 190), left(166, 0)},
         LANES_NONE,
         0,
         0,
         0,
         0},
        {"weighted position in the sorted table",
         {left(160, 40), left(161, 90), left(162, 60), right(240, 330), right(241, 350)},
         LANES_BOTH,
         3,
         2,
         60,
         330},
    };
    for (const auto &c : cases) {
        // The framework calls SetUp() once per test, so the loop does it by hand. Without it a
        // second case would not find its position in history slot 0.
        SetUp();
        lines(c.list);
        lanefind_update_lanes(&lf, n);
        EXPECT_EQ(info().lanes, c.lanes) << c.name;
        EXPECT_EQ(info().left_candidates, c.left_candidates) << c.name;
        EXPECT_EQ(info().right_candidates, c.right_candidates) << c.name;
        EXPECT_EQ(info().left_bottom_x, c.left_bottom_x) << c.name;
        EXPECT_EQ(info().right_bottom_x, c.right_bottom_x) << c.name;
        if (c.lanes == LANES_BOTH) {
            EXPECT_EQ(info().left_history.bottom[0].x, c.left_bottom_x) << c.name;
            EXPECT_EQ(info().left_history.next_slot, 1) << c.name;
            EXPECT_EQ(info().left_top_y, 130) << c.name;
            EXPECT_EQ(info().right_bottom_y, 220) << c.name;
        }
    }
}

TEST_F(LaneUpdate, ChosenPositionStaysInsideTheTableWhateverTheLimits)
{
    // A left limit far off the image makes S / W point far past the two
    // candidates; the chosen line is still one of them.
    info().left_limit = -211;
    info().right_limit = 500;
    // Midpoint of the moved limits: -211 + 711 / 2 = 144 in whole numbers. Bottoms at 100 and 110
    // are still left of it, so both lines stay candidates.
    info().center_x = 144;
    lines({left(100, 100), left(101, 110)});
    lanefind_update_lanes(&lf, n);
    EXPECT_EQ(info().lanes, LANES_LEFT);
    EXPECT_EQ(info().left_bottom_x, 110);
    info().left_limit = -200;
    lanefind_update_lanes(&lf, n);
    // The second frame writes slot 1. A limit 11 pixels further in turns the choice from 110 to
    // 100, so both ends of the table are reached.
    EXPECT_EQ(info().left_history.bottom[1].x, 100);
}

TEST_F(LaneUpdate, SteadyCentredLaneLocksAfterTheHoldoff)
{
    lf.searching = 0;
    // A fresh detector is searching. The test puts it into tracking by hand, with the same holdoff
    // of 3 that the switch from searching sets.
    info().lock_holdoff = 3;
    // Both lines of a side are equal, so the position does not depend on which one is picked. Tops
    // and bottoms share the middle 200, which makes the lane centred.
    lines({left(166, 63), right(234, 337), left(166, 63), right(234, 337)});
    // The first frame learns the margins, three more count the holdoff
    // down, the fifth locks.
    const int holdoff[] = {3, 2, 1, 0, 0};
    for (int frame = 0; frame < 5; ++frame) {
        lanefind_update_lanes(&lf, n);
        EXPECT_EQ(info().lock_holdoff, holdoff[frame]) << "frame " << frame;
        EXPECT_EQ(info().locked, frame == 4) << "frame " << frame;
    }
    // The margin is measured against the limit in force before the lock, 57 pixels on each side.
    // The lock then moves the limits, so it cannot be worked out from them afterwards.
    EXPECT_EQ(info().left_margin, 120 - 63);
    EXPECT_EQ(info().right_margin, 337 - 280);
    EXPECT_EQ(info().lock_left_bottom_x, 63);
    EXPECT_EQ(info().lock_right_top_x, 234);
    // The lock draws the limits 220 * 30 / 200 = 33 pixels inside the lines, to 96 and 304, and
    // the centre between them is 200 again.
    EXPECT_EQ(info().left_limit, 63 + 220 * 30 / 200);
    EXPECT_EQ(info().right_limit, 337 - 220 * 30 / 200);
    EXPECT_EQ(info().center_x, 96 + (304 - 96) / 2);

    // Off centre (the top leans right) only re-arms the holdoff.
    SetUp();
    lf.searching = 0;
    // The middle of the tops is (196 + 264) / 2 = 230 against 200 at the bottom. Eight frames are
    // three more than the centred lane needed to lock.
    lines({left(196, 63), right(264, 337), left(196, 63), right(264, 337)});
    for (int frame = 0; frame < 8; ++frame)
        lanefind_update_lanes(&lf, n);
    EXPECT_EQ(info().locked, 0);
    // A line past its limit is no lane to lock on: the margins stay.
    SetUp();
    lf.searching = 0;
    // The left bottom at 130 is 10 past its limit of 120 while the right line is inside, so one
    // bad side is enough to refuse the frame.
    lines({left(166, 130), right(234, 337), left(166, 130), right(234, 337)});
    lanefind_update_lanes(&lf, n);
    EXPECT_EQ(info().left_margin, 0);
    EXPECT_EQ(info().lock_holdoff, 0);
}

class Departure : public Detector {
protected:
    void SetUp() override
    {
        Detector::SetUp();
        apply_axis();
    }

    // Writes the result of a lane update straight into info(), so the departure check runs without
    // any lines. The histories are not touched, and tests that need them fill them separately.
    void place(int lanes, int L, int R)
    {
        info().lanes = lanes;
        info().left_bottom_x = L;
        info().right_bottom_x = R;
    }

    // Histories of a lane inside the limits, as four frames of lane updates
    // leave them.
    void fill_histories(int L, int R)
    {
        for (int s = 0; s < 5; ++s) {
            info().left_history.bottom[s].x = L;
            info().right_history.bottom[s].x = R;
        }
    }

    void lock_at(int L, int R)
    {
        info().locked = 1;
        info().lock_left_bottom_x = L;
        info().lock_right_bottom_x = R;
        // The same 33 pixels a real lock applies. The default limits keep their values, which is
        // what lets a search reset bring back 120 and 280.
        info().left_limit = L + 33;
        info().right_limit = R - 33;
    }

    void frame(int lanes, int L, int R)
    {
        place(lanes, L, R);
        // Time moves on before the check, 100 ms a frame, so the first frame of a test runs at
        // 5100.
        now += 100;
        lanefind_check_departure(&lf, now);
    }

    // SetUp() does not set the clock back, so time keeps rising from one case of a table to the
    // next.
    uint32_t now = 5000;
};

TEST_F(Departure, SideFromTheLinesAndTheLock)
{
    // A line exactly on its limit is already past it: left 120 departs and 119 does not, right 280
    // departs. In the wider locked case with 0 and 280 the left line is 53 off its lock and the
    // right one 47, so the side is left; with 45 and 360 it is 8 against 127, so right.
    struct {
        const char *name;
        int searching, locked, lanes, L, R;
        // Locked cases start with prev_left_x at 50. It stays there when the frame's positions are
        // not taken over and becomes 86 for the plain drift.
        int side, prev_left_x, search_count;
    } const cases[] = {
        {"searching, nothing found", 1, 0, LANES_NONE, 0, 0, LANE_SIDE_LOST, 0, 0},
        {"tracking, nothing found", 0, 0, LANES_NONE, 0, 0, LANE_SIDE_NONE, 0, 0},
        {"left only, past its limit", 0, 0, LANES_LEFT, 120, 0, LANE_SIDE_LEFT, 120, 0},
        {"left only, inside", 0, 0, LANES_LEFT, 119, 0, LANE_SIDE_NONE, 119, 0},
        {"right only, past its limit", 0, 0, LANES_RIGHT, 0, 280, LANE_SIDE_RIGHT, 0, 0},
        {"both, inside", 1, 0, LANES_BOTH, 63, 337, LANE_SIDE_NONE, 63, 0},
        {"both, right past", 0, 0, LANES_BOTH, 63, 270, LANE_SIDE_RIGHT, 63, 0},
        {"locked, far wider, nearer the right lock", 0, 1, LANES_BOTH, 0, 280, LANE_SIDE_LEFT, 50, 3},
        {"locked, far wider, nearer the left lock", 0, 1, LANES_BOTH, 45, 360, LANE_SIDE_RIGHT, 50, 3},
        {"locked, lane narrower", 0, 1, LANES_BOTH, 100, 240, LANE_SIDE_NONE, 50, 0},
        {"locked, both jump left", 0, 1, LANES_BOTH, 40, 240, LANE_SIDE_NONE, 50, 0},
        {"locked, one side jumps", 0, 1, LANES_BOTH, 80, 245, LANE_SIDE_NONE, 50, 0},
        {"locked, drifting right of the left limit", 0, 1, LANES_BOTH, 86, 276, LANE_SIDE_LEFT, 86, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        lf.searching = c.searching;
        if (c.locked) {
            lock_at(53, 233);  // lane 180 wide, limits 86 and 200
            info().prev_left_x = 50;
            info().prev_right_x = 250;
        }
        place(c.lanes, c.L, c.R);
        EXPECT_EQ(lanefind_departure_side(&lf), c.side) << c.name;
        EXPECT_EQ(info().prev_left_x, c.prev_left_x) << c.name;
        EXPECT_EQ(lf.search_count, c.search_count) << c.name;
    }
}

TEST_F(Departure, FourthFrameOffTheLaneWarnsAboveTheSpeedGate)
{
    struct {
        const char *name;
        int mode;
        double speed;
        int fixed;
        bool warns;
    } const cases[] = {
        {"80 km/h gate at 85", 3, 85, 1, true},
        {"80 km/h gate at 80", 3, 80, 1, false},
        {"60 km/h gate at 61", 1, 61, 1, true},
        {"70 km/h gate at 65", 2, 65, 1, false},
        {"no fix", 1, 100, 0, false},
        {"mode 0 never", 0, 200, 1, false},
        {"unknown mode never", 4, 200, 1, false},
    };
    for (const auto &c : cases) {
        SetUp();
        config.ldws_mode = c.mode;
        config.gps_speed = c.speed;
        config.gps_fixed = c.fixed;
        // Searching ends only when the histories agree with the limits, and frame() does not write
        // them, so they are filled up front.
        fill_histories(63, 337);
        // Four frames in the lane with both lines: tracking.
        for (int i = 0; i < 4; ++i) {
            // Checked before each frame: the detector still searches ahead of the fourth one, and
            // that frame makes the switch.
            EXPECT_EQ(lf.searching, 1) << c.name << " frame " << i;
            frame(LANES_BOTH, 63, 337);
        }
        ASSERT_EQ(lf.searching, 0) << c.name;
        EXPECT_EQ(info().lock_holdoff, 3) << c.name;
        lock_at(63, 337);
        // The markings move right as the car drifts left, a little a frame.
        for (int i = 0; i < 3; ++i)
            frame(LANES_BOTH, 96 + 2 * i, 370 + 2 * i);
        EXPECT_TRUE(sent().empty()) << c.name << ": three frames off the lane";
        EXPECT_EQ(lf.searching, 0) << c.name;
        // The left line went 96, 98, 100 and now 102 against a limit of 96, so this is the fourth
        // frame in a row past it. The width stays at the locked 274, so the movement counts as a
        // drift.
        frame(LANES_BOTH, 102, 376);
        // The detector goes back to searching and records the side whether or not a warning is
        // due; speed, mode and fix decide just about the messages.
        EXPECT_EQ(lf.searching, 1) << c.name;
        EXPECT_EQ(lf.departure_side, LANE_SIDE_LEFT) << c.name;
        // speed_ok leaves the fix out: without a fix, mode 1 at 100 km/h still sets it, yet no
        // warning goes out. The comparison is strict, so 80 fails the 80 gate.
        EXPECT_EQ(lf.speed_ok, c.speed > (c.mode == 1   ? 60
                                          : c.mode == 2 ? 70
                                                        : 80) &&
                                   c.mode >= 1 && c.mode <= 3)
            << c.name;
        // The order is part of the check: the voice message first, then the one to the UI with the
        // side.
        const std::vector<sent_t> warning = {{MSGQ_VOICE_PLAY, MSG_AUDIO_PLAY_WARNING, 0},
                                             {MSGQ_UI, MSG_UI_LDWS_WARNING, LANE_SIDE_LEFT}};
        EXPECT_EQ(sent() == warning, c.warns) << c.name << ": " << sent().size() << " sent";
        EXPECT_EQ(config.ldws_departure, c.warns ? LANE_SIDE_LEFT : 0) << c.name;
        if (!c.warns)
            continue;
        // The warning lasts just over 3 s, then the enable notice follows.
        sent().clear();
        // frame() adds the last 100 ms, so this check runs 2900 ms after the warning and the next
        // one at 3200.
        now += 2900 - 100;
        frame(LANES_BOTH, 102, 376);
        EXPECT_TRUE(sent().empty()) << c.name;
        now += 200;
        frame(LANES_BOTH, 102, 376);
        EXPECT_TRUE(sent() == std::vector<sent_t>({{MSGQ_UI, MSG_UI_LDWS_ENABLE, 1}})) << c.name;
        EXPECT_EQ(config.ldws_departure, 0) << c.name;
    }
}

TEST_F(Departure, SearchWaitsForConsistentHistoriesAndResetsEvery91Frames)
{
    // An empty right history lies below the right limit: no switch.
    for (int i = 0; i < 8; ++i)
        frame(LANES_BOTH, 63, 337);
    EXPECT_EQ(lf.searching, 1);
    // More rejected than accepted lines hold the search too.
    fill_histories(63, 337);
    // No line was accepted, so two rejected ones are the majority, although the histories now
    // agree.
    info().right_rejected = 2;
    for (int i = 0; i < 8; ++i)
        frame(LANES_BOTH, 63, 337);
    EXPECT_EQ(lf.searching, 1);
    EXPECT_EQ(lf.search_count, 1) << "set back to 0 every frame, then counted";

    // Limits moved by a lock come back with the search reset, on the 91st
    // searching frame, when accepted lines outnumber rejected ones.
    SetUp();
    lock_at(63, 337);
    // One accepted line against no rejected ones allows the reset when the countdown runs out.
    info().left_accepted = 1;
    fill_histories(300, 10);  // disagreeing: the search goes on
    for (int i = 0; i < 90; ++i)
        frame(LANES_BOTH, 63, 337);
    EXPECT_EQ(info().locked, 1);
    // Ninety frames used up the countdown with the lock still in place; this one does the reset
    // and loads 90 again.
    frame(LANES_BOTH, 63, 337);
    EXPECT_EQ(info().locked, 0);
    EXPECT_EQ(info().left_limit, 120);
    EXPECT_EQ(info().right_limit, 280);
    EXPECT_EQ(info().left_margin, 30);
    EXPECT_EQ(info().left_history.bottom[0].x, 0);
    EXPECT_EQ(lf.reset_countdown, 90);
}

class Calibration : public LaneUpdate {
protected:
    // The update has to come before the step, which works on the lanes of the current frame.
    void analysed_frame(bool both)
    {
        if (both)
            lines({left(166, 63), right(234, 337), left(166, 63), right(234, 337)});
        else
            lines({left(166, 63), left(166, 63)});
        lanefind_update_lanes(&lf, n);
        lanefind_calibration_step(&lf);
    }
};

TEST_F(Calibration, SixAgreeingFramesCompleteIt)
{
    // Both lanes have to be known before calibration starts, because the start takes a snapshot of
    // them.
    lines({left(166, 63), right(234, 337), left(166, 63), right(234, 337)});
    lanefind_update_lanes(&lf, n);
    config.ldws_autocalib = 1;
    const int before = publications();
    EXPECT_TRUE(lanefind_calibration_control(&lf)) << "the starting frame is not analysed";
    EXPECT_EQ(info().calib_state, LANE_CALIB_RUNNING);
    EXPECT_EQ(lf.calibrating, 1);
    // Calibration brings its own limits, 160 and 320, in place of 120 and 280, and changes the
    // defaults too.
    EXPECT_EQ(info().left_limit, 160);
    EXPECT_EQ(info().default_right_limit, 320);
    EXPECT_EQ(info().calib_lines[2], 63);
    EXPECT_EQ(info().calib_lines[6], 337);
    EXPECT_EQ(publications(), before + 1);
    EXPECT_FALSE(lanefind_calibration_control(&lf));

    analysed_frame(true);
    analysed_frame(false);  // fewer than both lanes: the count starts again
    EXPECT_EQ(lf.calib_agree, 0);
    for (int i = 0; i < 6; ++i) {
        analysed_frame(true);
        EXPECT_EQ(info().calib_state, LANE_CALIB_RUNNING) << "agreeing frame " << i;
    }
    // Six agreeing frames in a row still leave it running; the state changes in the frame after
    // them.
    analysed_frame(true);
    EXPECT_EQ(info().calib_state, LANE_CALIB_DONE);
    EXPECT_EQ(info().calib_left_x, 63);
    EXPECT_EQ(info().calib_right_x, 337);

    config.ldws_autocalib = 0;
    EXPECT_FALSE(lanefind_calibration_control(&lf));
    EXPECT_EQ(info().calib_state, LANE_CALIB_IDLE);
    EXPECT_EQ(lf.calibrating, 0);
    EXPECT_EQ(info().left_limit, 160) << "the limits stay until the next axis reset";
}

TEST_F(Calibration, StartWithoutBothLinesStartsAgain)
{
    // No lane update has run yet, so the snapshot taken at the start is empty.
    config.ldws_autocalib = 1;
    EXPECT_TRUE(lanefind_calibration_control(&lf));
    analysed_frame(true);
    EXPECT_EQ(lf.calib_phase, LANE_CALIB_IDLE) << "the snapshot had no lines";
    // The request is still set and the phase is idle again, so this call starts a second time, now
    // with the lanes of the frame just analysed.
    EXPECT_TRUE(lanefind_calibration_control(&lf));
    EXPECT_EQ(info().calib_lines[2], 63) << "a new snapshot";
}

}  // namespace
