// Readers of the encoder data queue against units written by the
// producer's rules into the simulated device's ring.
#include <atomic>
#include <thread>

#include "base/qva_time.h"
#include "data_queue_fixture.h"

namespace {

constexpr uint32_t UNITS_PER_SEC = 30 + 30 + 10;  // two cameras at 30 fps, 10 audio units

// Checks where a new reader is placed for different fill levels, rates and times since a mode
// change. The expected id is the one before the first unit to be judged, so 9999 stands for a
// start at unit 0, as ids wrap after 9999.
TEST_F(DataQueueTest, PreBufferStarts)
{
    struct start_case {
        const char *name;
        int reader;
        int pushed;
        uint32_t mode_steps;  // status of the elapsed-time steps before the open
        int steps;
        int fps;  // of both cameras
        int cameras;
        uint16_t pop_qid;
    };
    // With two cameras a second is 70 units, so the first case starts at 300 - 70 = 230; with one
    // camera it is 40 units, giving 260. Three seconds after a mode change the event reader goes
    // back two seconds, 300 - 140 = 160. Long after, it wants 420 units: 600 - 420 = 180, but with
    // only 300 valid it starts at the oldest.
    const start_case cases[] = {
        {"one second behind the newest", 0, 300, 0, 0, 30, 2, 300 - UNITS_PER_SEC},
        {"one second of one camera", 0, 300, 0, 0, 30, 1, 300 - 40},
        {"fewer valid than the pre-buffer: oldest first", 0, 20, 0, 0, 30, 2, 9999},
        {"event reader 3 s after a mode change", 1, 300, DQ_SYSTEM_MODE_PARKING, 5, 30, 2,
         300 - 2 * UNITS_PER_SEC},
        {"event reader at the mode change", 1, 300, DQ_SYSTEM_MODE_PARKING, 1, 30, 2, 300},
        // (10 audio + 60) x (5 + 1) units, whatever the cameras' rate.
        {"event reader long after", 1, 600, DQ_SYSTEM_MODE_NORMAL, 9, 30, 2, 600 - 420},
        {"event reader long after, 15 fps", 1, 600, DQ_SYSTEM_MODE_NORMAL, 9, 15, 2, 600 - 420},
        {"event reader long after, one camera", 1, 600, DQ_SYSTEM_MODE_NORMAL, 9, 30, 1, 600 - 420},
        {"event reader long after, fewer valid", 1, 300, DQ_SYSTEM_MODE_NORMAL, 9, 30, 1, 9999},
    };
    for (const start_case &c : cases) {
        sim_vpu_reset_ring();
        MAX_CAMERA_CHANNEL = c.cameras;
        config_set_record_fps(0, c.fps);
        config_set_record_fps(1, c.fps);
        // The step to parking in between makes the last step a real mode change, so the elapsed
        // count restarts even when the previous case ended in normal mode.
        data_queue_elapse_step(DQ_SYSTEM_MODE_NORMAL);  // back to normal mode, count from 0
        data_queue_elapse_step(DQ_SYSTEM_MODE_PARKING);
        data_queue_elapse_step(DQ_SYSTEM_MODE_NORMAL);
        for (int i = 0; i < c.steps; i++)
            data_queue_elapse_step(c.mode_steps);
        push_many(c.pushed);
        // Both readers are opened because the event cases look at reader 1, and ids are given out
        // from 0.
        int ids[2] = {data_queue_pop_open(3), data_queue_pop_open(3)};
        ASSERT_EQ(ids[0], 0) << c.name;
        // Peeking places the reader without consuming a unit, so the id read next is the start
        // itself.
        data_queue_peek_iframe_time(c.reader);  // re-initialises the fresh reader
        EXPECT_EQ(data_queue_get_pop_id(c.reader), c.pop_qid) << c.name;
        data_queue_pop_close(ids[0]);
        data_queue_pop_close(ids[1]);
    }
}

// The start is 100 - 70 = 30. Unit 31 is a rear I-frame, so it passes the I-frame wait and is the
// first one delivered.
TEST_F(DataQueueTest, GapPercentOfReaderZero)
{
    push_many(100);  // I-frames at 30 and 31
    int r = data_queue_pop_open(3);
    fsh_t f{};
    ASSERT_TRUE(pop(r, &f));
    ASSERT_EQ(data_queue_get_pop_id(r), 31);      // the first unit after the pre-buffer start 30
    EXPECT_EQ(data_queue_get_gap_percent(), 69);  // 69 of 100 valid units still ahead
}

// Pushing 30 units more than there are ids brings the push id round to 30. Seventy units back is
// 30 - 70 + 10000 = 9960, so the first pop must give 9961.
TEST_F(DataQueueTest, PreBufferAcrossTheIdWrap)
{
    for (uint32_t i = 0; i < DQ_QUNIT_COUNT + 30; i++)
        push(0, false, 0, 16);  // small audio units: delivered whatever the I-frame wait
    ASSERT_EQ(header(DQH_PUSH_ID), 30u);
    int r = data_queue_pop_open(3);
    fsh_t f{};
    uint8_t *unit = nullptr;
    ASSERT_TRUE(pop(r, &f, &unit));
    EXPECT_EQ(data_queue_get_pop_id(r), 9961);
    // No I-frame was ever pushed, so the channel is still waiting although audio is delivered.
    EXPECT_EQ(f.i_wait, 1);
    EXPECT_EQ(unit, ring.base + dq_qunit_get(ring, 9961, DQU_DATA_OFFSET));  // handed out in place
}

TEST_F(DataQueueTest, WaitsForAnIFramePerChannelAfterAReset)
{
    push(0, false);  // ch0 P: dropped
    push(1, false);  // ch1 P: dropped
    int audio = push_audio();
    int front_i = push(0, true);
    push(1, false);  // ch1 still waits
    int rear_i = push(1, true);
    int front_p = push(0, false);
    int r = data_queue_pop_open(3);
    // Units 0, 1 and 4 are missing here: they are P-frames of a channel that has not had its
    // I-frame yet. The rear channel goes on waiting after the front one is released.
    const int expected[] = {audio, front_i, rear_i, front_p};
    // After a reset both channels wait again: the same units come once more.
    for (int pass = 0; pass < 2; pass++) {
        for (int id : expected) {
            fsh_t f{};
            ASSERT_TRUE(pop(r, &f));
            EXPECT_EQ(data_queue_get_pop_id(r), id) << "pass " << pass;
            EXPECT_EQ(f.i_wait, id == audio ? 1 : 0) << "unit " << id;
        }
        // Puts the reader back to its pre-buffer start. Only seven units exist, fewer than a
        // second's worth, so that is again the oldest one.
        data_queue_pop_reset(r);
    }
}

// The audio unit carries channel 0, yet a reader that asked for the rear camera only must get it,
// while the front I-frame before it is left out.
TEST_F(DataQueueTest, AudioPassesAnyChannelMask)
{
    push(0, true);
    int audio = push_audio();
    int rear = push(1, true);
    int r = data_queue_pop_open(2);  // rear only
    fsh_t f{};
    ASSERT_TRUE(pop(r, &f));
    EXPECT_EQ(data_queue_get_pop_id(r), audio);
    ASSERT_TRUE(pop(r, &f));
    EXPECT_EQ(data_queue_get_pop_id(r), rear);
    EXPECT_EQ(f.ch, 1);
}

// A closed slot is the next one given out, so reader 4 comes back. Ids outside the table are
// answered with 0.
TEST_F(DataQueueTest, TenReadersAndNoEleventh)
{
    int ids[DATA_QUEUE_READERS];
    for (int i = 0; i < DATA_QUEUE_READERS; i++) {
        ids[i] = data_queue_pop_open(3);
        EXPECT_EQ(ids[i], i);
    }
    EXPECT_EQ(data_queue_pop_open(3), -1);
    EXPECT_EQ(data_queue_pop_close(4), 1);
    EXPECT_EQ(data_queue_pop_open(1), 4);
    EXPECT_EQ(data_queue_pop_close(42), 0);
    EXPECT_EQ(data_queue_get_pop_id(-1), 0);
}

// The middle one of three I-frames is damaged in each case. All three are I-frames, so a missing
// unit cannot be explained by the I-frame wait, and the reader must go on to the one after it.
TEST_F(DataQueueTest, CorruptIndexEntriesAreSkipped)
{
    struct corrupt_case {
        const char *name;
        uint32_t field;  // Q-Unit word, or FSH byte when header is set
        bool header;
        uint32_t value;
    };
    // The offset of DQ_RING_SIZE - 100 lies inside the ring, but the unit has over 200 bytes and
    // would run past the end. The size 0xFFFFFF00 is close to 2^32: added to an offset of 256 or
    // more in 32 bits it wraps to a small sum.
    const corrupt_case cases[] = {
        {"size zero", DQU_DATA_SIZE, false, 0},
        {"size below the header", DQU_DATA_SIZE, false, 40},
        {"offset beyond the ring", DQU_DATA_OFFSET, false, DQ_RING_SIZE + 100},
        {"unit running off the ring", DQU_DATA_OFFSET, false, DQ_RING_SIZE - 100},
        {"size beyond the ring", DQU_DATA_SIZE, false, 0xFFFFFF00},
        {"len differs from the size", 11, true, 0x0F},
        {"lengths exceed the unit", 21, true, 0x7F},
        {"start code", 0, true, 0x00},
    };
    for (const corrupt_case &c : cases) {
        sim_vpu_reset_ring();
        int good = push(0, true);
        int bad = push(0, true);
        int after = push(0, true);
        // Header cases change one byte of the unit in the ring; the others change a word of its
        // index entry and leave the unit intact.
        if (c.header)
            ring.base[dq_qunit_get(ring, bad, DQU_DATA_OFFSET) + c.field] = static_cast<uint8_t>(c.value);
        else
            dq_qunit_set(ring, bad, c.field, c.value);
        int r = data_queue_pop_open(3);
        fsh_t f{};
        ASSERT_TRUE(pop(r, &f)) << c.name;
        EXPECT_EQ(data_queue_get_pop_id(r), good) << c.name;
        ASSERT_TRUE(pop(r, &f)) << c.name;
        EXPECT_EQ(data_queue_get_pop_id(r), after) << c.name;
        data_queue_pop_close(r);
    }
}

TEST_F(DataQueueTest, ReaderBehindTheValidWindowGetsNothingStale)
{
    push_many(100);
    int r = data_queue_pop_open(3);
    fsh_t f{};
    ASSERT_TRUE(pop(r, &f));
    uint16_t behind = data_queue_get_pop_id(r);
    // Writes more than a full ring in units of 500000 bytes, header included, so the units the
    // reader was about to read are overwritten.
    for (uint32_t written = 0; written < DQ_RING_SIZE + DQ_MAX_UNIT; written += 500000)
        push(0, true, 500000 - FSH_SIZE);
    // Confirms the setup: the reader's next id really has left the valid window before the pop is
    // tried.
    ASSERT_FALSE(dq_in_window(ring, dq_next_id(behind)));
    ASSERT_TRUE(pop(r, &f));
    uint16_t got = data_queue_get_pop_id(r);
    EXPECT_TRUE(dq_in_window(ring, got));
    // The first hundred units had 200 video bytes, so this length proves that a new unit was
    // delivered.
    EXPECT_EQ(f.vl, 500000 - FSH_SIZE);
}

// A popped unit stays in the ring, where the producer can overwrite it while it is in use. The
// check must answer 1 right after the pop, 0 once the ring has been written over, and 1 again for
// the next unit popped.
TEST_F(DataQueueTest, ReaderLearnsThatItsUnitWasOverwritten)
{
    push_many(100);
    int r = data_queue_pop_open(3);
    fsh_t f{};
    ASSERT_TRUE(pop(r, &f));
    EXPECT_EQ(data_queue_pop_still_valid(r), 1);
    for (uint32_t written = 0; written < DQ_RING_SIZE + DQ_MAX_UNIT; written += 500000)
        push(0, true, 500000 - FSH_SIZE);
    EXPECT_EQ(data_queue_pop_still_valid(r), 0);
    // The reader restarts at its pre-buffer among the new units.
    ASSERT_TRUE(pop(r, &f));
    EXPECT_TRUE(dq_in_window(ring, data_queue_get_pop_id(r)));
    EXPECT_EQ(f.vl, 500000 - FSH_SIZE);
    EXPECT_EQ(data_queue_pop_still_valid(r), 1);
}

// Kept outside the tests because the status source is a plain function without arguments; each
// test sets the word it needs.
uint32_t status_word;
uint32_t test_status() { return status_word; }

// Parking compares with the 15 fps set in SetUp, so the 30 fps unit fails, and the audio that
// follows a failed unit is dropped with it.
TEST_F(DataQueueTest, ParkingModeComparesTheParkingRate)
{
    status_word = DQ_SYSTEM_MODE_PARKING;
    data_queue_set_status_source(test_status);
    push(0, true, 200, 0, 30);
    int audio = push_audio();
    int slow = push(0, true, 200, 0, 15);
    int r = data_queue_pop_open(1);
    fsh_t f{};
    ASSERT_TRUE(pop(r, &f));
    EXPECT_EQ(data_queue_get_pop_id(r), slow) << "the 30 fps unit and the audio after it are skipped";
    EXPECT_NE(slow, audio);
    EXPECT_EQ(f.fps, 15);
}

// No rate from the GUI: the encoder runs at the full rate, and its units
// must pass the filter in either mode.
TEST_F(DataQueueTest, RateZeroStandsForTheFullRate)
{
    for (uint32_t mode : {DQ_SYSTEM_MODE_NORMAL, DQ_SYSTEM_MODE_PARKING}) {
        SCOPED_TRACE(mode);
        status_word = mode;
        data_queue_set_status_source(test_status);
        // Both rates are cleared so that each mode meets a 0. It must count as 30, which rejects
        // the 15 fps unit and accepts the next.
        config_set_record_fps(0, 0);
        config_set_park_fps(0, 0);
        push(0, true, 200, 0, 15);
        int full = push(0, true, 200, 0, 30);
        int r = data_queue_pop_open(1);
        fsh_t f{};
        ASSERT_TRUE(pop(r, &f));
        EXPECT_EQ(data_queue_get_pop_id(r), full);
        EXPECT_EQ(f.fps, 30);
        data_queue_pop_close(r);
        sim_vpu_reset_ring();
    }
}

// Reader A's rate mismatch must not make reader B drop audio.
TEST_F(DataQueueTest, RateMismatchIsPerReader)
{
    // A is held up by a front unit of the wrong rate while B, which takes the rear channel only,
    // reads past the same units. The audio after that unit must be lost to A and still reach B.
    status_word = DQ_SYSTEM_MODE_NORMAL;
    data_queue_set_status_source(test_status);
    int a = data_queue_pop_open(1);  // front
    int b = data_queue_pop_open(2);  // rear (reader 1: its pre-buffer is 0 right after start)
    push(0, true);                   // a pre-buffer unit for both
    // Places B now, at the unit just pushed, so its first pop judges the units that follow.
    data_queue_peek_iframe_time(b);
    fsh_t fa{};
    ASSERT_TRUE(pop(a, &fa));
    int mismatch = push(0, true, 200, 0, 15);
    int audio = push_audio();
    std::atomic<bool> a_done{false};
    // A runs in its own thread because its pop returns only when a fitting unit arrives, and that
    // unit is pushed further down.
    std::thread reader_a([&] { a_done = pop(a, &fa); });
    // Wait until A has judged the 15 fps unit and the audio after it.
    for (int i = 0; i < 200 && data_queue_get_pop_id(a) < audio; i++)
        msleep_select(5);
    ASSERT_GE(data_queue_get_pop_id(a), audio);
    fsh_t fb{};
    ASSERT_TRUE(pop(b, &fb));
    EXPECT_EQ(data_queue_get_pop_id(b), audio);
    EXPECT_NE(fb.al, 0u);
    // A front I-frame at the right rate lets A's pop return; without it the join below would not
    // end.
    int front = push(0, true);
    reader_a.join();
    ASSERT_TRUE(a_done.load());
    EXPECT_EQ(data_queue_get_pop_id(a), front);
    EXPECT_NE(mismatch, front);
}

TEST_F(DataQueueTest, PeekFindsTheNextIFrameWithoutConsuming)
{
    push(0, false);
    push(1, true);  // not in the mask
    int r = data_queue_pop_open(1);
    // A front P-frame and a rear I-frame are in the ring, but neither is an I-frame of the
    // requested channel, so the answer is 0.
    EXPECT_EQ(data_queue_peek_iframe_time(r), 0);
    uint16_t at = data_queue_get_pop_id(r);
    push_audio();
    push(0, true);
    // Four units have been pushed, so the newest has 1000 + 4 - 1 = 1003.
    int32_t expected = 1000 + next_sec - 1;
    EXPECT_EQ(data_queue_peek_iframe_time(r), expected);
    EXPECT_EQ(data_queue_get_pop_id(r), at);
    fsh_t f{};
    // The first pop gives the audio unit and the second the I-frame; the P-frame at the beginning
    // is dropped by the I-frame wait.
    ASSERT_TRUE(pop(r, &f));
    ASSERT_TRUE(pop(r, &f));
    EXPECT_EQ(f.sec, expected);
}

// A step adds 1000 ms, but the first one after the change does not count: five more steps give
// 4000.
TEST_F(DataQueueTest, ElapsedTimeSinceTheModeChange)
{
    data_queue_elapse_step(DQ_SYSTEM_MODE_PARKING);
    EXPECT_EQ(after_changemode_get_elapse_msec(), 0u);
    for (int i = 0; i < 5; i++)
        data_queue_elapse_step(DQ_SYSTEM_MODE_PARKING);
    EXPECT_EQ(after_changemode_get_elapse_msec(), 4000u);
    EXPECT_EQ(__after_changemode_get_elapse_time(), 4);
    for (int i = 0; i < 100; i++)
        data_queue_elapse_step(DQ_SYSTEM_MODE_PARKING);
    // A hundred further steps would make 104000, so this shows the count stopping at 50000.
    EXPECT_EQ(after_changemode_get_elapse_msec(), 50000u);
    data_queue_elapse_step(DQ_SYSTEM_MODE_NORMAL);
    EXPECT_EQ(after_changemode_get_elapse_msec(), 0u);
}

// 22050 samples a second in units of 2048 samples is 10.77, cut down to 10. A unit size of 0
// answers 0 instead of dividing by it.
TEST(DataQueueRules, AudioUnitsPerSecond)
{
    EXPECT_EQ(data_queue_audio_units_per_sec(22050, 16, 2048), 10);
    EXPECT_EQ(data_queue_audio_units_per_sec(22050, 16, 0), 0);
}

}  // namespace
