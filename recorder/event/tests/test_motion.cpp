// The motion detector on synthetic 160x120 pictures: background updates,
// the change mask, regions at the minimum size, runs, hold-off and the
// trigger, with pictures handed over as the mux hands them.
#include <chrono>
#include <deque>

#include "event/event.gsensor.h"
#include "event/event.manager.h"
#include "event/event.motion.h"
#include "event_fixture.h"

namespace {

using picture = std::vector<uint8_t>;

constexpr uint8_t GREY = 100;

picture scene()
{
    picture p(MOTION_PIXELS);
    // 7 leaves 1 when divided by 3, so the term runs 0, 1, 2 and the picture holds values from 100
    // to 102.
    for (int i = 0; i < MOTION_PIXELS; ++i)
        p[size_t(i)] =
            static_cast<uint8_t>(GREY + (i * 7 % 3));  // a little texture, within the background step
    return p;
}

// Fills a rectangle without clipping. The caller keeps it inside the picture: a width past the
// right edge would run on into the next row, and a height past the bottom would leave the buffer.
void paint(picture &p, int row, int col, int height, int width, uint8_t value)
{
    for (int r = row; r < row + height; ++r)
        for (int c = col; c < col + width; ++c)
            p[size_t(r * MOTION_W + c)] = value;
}

// The block of 220 differs from the scene by at least 118, well above the 30 that a change must
// exceed. At 8 by 8 it has 64 pixels, more than the minimum sizes used here.
picture with_block(int row, int col, int size = 8, uint8_t value = 220)
{
    picture p = scene();
    paint(p, row, col, size, size, value);
    return p;
}

// Pictures queued per camera, ready while one is waiting.
std::deque<picture> queued[2];
// Keeps the delivered picture alive: fake_clear removes it from the queue, while the pointer given
// out by fake_picture must stay readable.
picture shown[2];

int fake_ready(int camera) { return !queued[camera].empty(); }

// Needs a waiting picture, so it may be called only after fake_ready has said yes. It leaves the
// queue as it is; fake_clear does the removing.
const uint8_t *fake_picture(int camera)
{
    shown[camera] = queued[camera].front();
    return shown[camera].data();
}

void fake_clear(int camera) { queued[camera].pop_front(); }

// The members are filled by position, with clear ahead of picture, so the order here has to follow
// the struct.
const motion_image_source_t fake_source = {fake_ready, fake_clear, fake_picture};

// A fresh background starts black: a scene is learnt after five pictures.
constexpr int LEARN_PICTURES = 6;

// Hands the picture straight to the analysis, past the queue, the hold-off and the run counter.
// The results are ignored, as the first pictures differ from the black background.
void learn(int camera, const picture &p, int minimum = 5)
{
    for (int i = 0; i < LEARN_PICTURES; ++i)
        motion_analyse_picture(camera, p.data(), minimum);
}

class MotionTest : public EventWorld {
protected:
    void SetUp() override
    {
        EventWorld::SetUp();
        // Motion is looked for only while parked, so without this mode a cycle would leave its
        // picture in the queue.
        recording().mode = SYSTEM_MODE_PARKING;
        get_system_config()->Camera[0].Motion.Sensitivity.nSensitivity = 5;
        ASSERT_NE(init_motion(), nullptr);
        motion_restart();
        motion_set_image_source(&fake_source);
        queued[0].clear();
        queued[1].clear();
    }

    void TearDown() override
    {
        // The source goes first and the base class last, the reverse of SetUp, so motion is shut
        // down while the world around it still exists.
        motion_set_image_source(nullptr);
        deinit_motion();
        EventWorld::TearDown();
    }

    // Learns the still scene and spends the hold-off.
    void settle()
    {
        // Each cycle uses up one step of the hold-off and teaches the scene at the same time, so
        // afterwards the next moving picture counts.
        for (int i = 0; i < MOTION_HOLDOFF; ++i)
            cycle(scene());
    }

    void cycle(const picture &front)
    {
        // The picture is queued before the cycle so that the detector finds it at once and does
        // not sit out its wait for a camera.
        queued[0].push_back(front);
        motion_cycle(clock_ms);
        clock_ms += MOTION_PERIOD_MS;
    }

    // A block in a new place every time, so the background never takes it in.
    void moving(int frames)
    {
        // The position follows step, which lives on between calls, so a second run does not start
        // where the first did. Rows repeat after 5 and columns after 9 pictures, so a place
        // returns only after 45. The last block ends at row 84 and column 138, inside the picture.
        for (int i = 0; i < frames; ++i, ++step)
            cycle(with_block(20 + (step % 5) * 14, 10 + (step % 9) * 15));
    }

    static int sent(int32_t id)
    {
        int count = 0;
        for (const msgq_msg_t &msg : collect(MSGQ_EVENT_MANAGER, 20))
            count += msg.id == id;
        return count;
    }

    uint32_t clock_ms = 1000;
    int step = 0;
};

TEST_F(MotionTest, StillObjectIsTakenIntoTheBackgroundAfterFourPictures)
{
    learn(0, scene());
    // A result of 2 means analysed and quiet; each region found adds one, so 3 is one region. A
    // result of 0 is kept for a picture that was not analysed at all.
    EXPECT_EQ(motion_analyse_picture(0, scene().data(), 5), 2);
    std::vector<int> results;
    // The same block is shown six times: four pictures report it, and from the fifth on it belongs
    // to the background, whose pixel then holds the block's own 220.
    for (int i = 0; i < 6; ++i)
        results.push_back(motion_analyse_picture(0, with_block(40, 40).data(), 5));
    EXPECT_EQ(results, (std::vector<int>{3, 3, 3, 3, 2, 2}));
    EXPECT_EQ(motion_reference(0)[40 * MOTION_W + 40], 220);
}

TEST_F(MotionTest, MaskHoldsChangedPixelsAboveThirty)
{
    // The mask keeps the new pixel value, not a flag: a change to 131 leaves 131, and a darker 40
    // leaves 40. That is why an object of value 0 cannot be seen in it, although it differs from
    // the background by 100.
    struct {
        const char *name;
        uint8_t value;
        uint8_t mask;
    } const cases[] = {
        {"small drift is learnt at once", GREY + 3, 0}, {"change of 30 is not motion", GREY + 30, 0},
        {"change of 31 is", GREY + 31, GREY + 31},      {"darker object", GREY - 60, GREY - 60},
        {"black object leaves no mask", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        motion_restart();
        // A flat picture without texture, so the difference at a painted pixel is exactly the one
        // named in the case.
        picture still(MOTION_PIXELS, GREY);
        learn(0, still);
        picture changed = still;
        paint(changed, 50, 50, 4, 4, c.value);
        motion_analyse_picture(0, changed.data(), 5);
        // Row and column 51 lie inside the 4 by 4 block that starts at 50; the second pixel is far
        // outside and must stay 0.
        EXPECT_EQ(motion_mask(0)[51 * MOTION_W + 51], c.mask);
        EXPECT_EQ(motion_mask(0)[10 * MOTION_W + 10], 0);
    }
}

TEST_F(MotionTest, RegionsCountOnlyAboveTheMinimumSize)
{
    // A region needs more pixels than the minimum: 1 by 5 fails at 5, 2 by 3 passes. The U has 6 +
    // 6 + 6 pixels less 2 shared corners, 16, so it passes 15 only if joined as one. The three
    // diagonal pixels would pass 2 if corners connected them. The last two cases are large enough
    // but have no pixel where the search for a region starts.
    struct {
        const char *name;
        std::vector<std::array<int, 4>> blocks;  // row, col, height, width
        int minimum;
        int result;
    } const cases[] = {
        {"exactly the minimum does not count", {{30, 30, 1, 5}}, 5, 2},
        {"one pixel more counts", {{30, 30, 2, 3}}, 5, 3},
        {"two regions", {{30, 30, 3, 3}, {60, 90, 3, 3}}, 5, 4},
        {"diagonal neighbours are apart", {{30, 30, 1, 1}, {31, 31, 1, 1}, {32, 32, 1, 1}}, 2, 2},
        {"an L shape is one region", {{30, 30, 1, 6}, {31, 30, 5, 1}}, 10, 3},
        {"a U shape is one region", {{30, 30, 6, 1}, {35, 30, 1, 6}, {30, 35, 6, 1}}, 15, 3},
        {"largest minimum 25", {{30, 30, 5, 5}}, 25, 2},
        {"seed in the last scanned row", {{114, 50, 6, 3}}, 15, 3},
        {"below the scanned rows", {{115, 50, 5, 6}}, 5, 2},
        {"last column is not a seed", {{40, 159, 8, 1}}, 5, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        motion_restart();
        picture still(MOTION_PIXELS, GREY);
        // Each case learns its background anew after the restart, so the shapes of the case before
        // cannot remain in it.
        learn(0, still, c.minimum);
        picture changed = still;
        for (const auto &b : c.blocks)
            paint(changed, b[0], b[1], b[2], b[3], 200);
        EXPECT_EQ(motion_analyse_picture(0, changed.data(), c.minimum), c.result);
    }
}

// The rear scene has a block that the front scene lacks. With a shared background, one of the two
// last pictures would show a region instead of 2.
TEST_F(MotionTest, FrontAndRearKeepTheirOwnBackground)
{
    learn(MOTION_CAMERA_FRONT, scene());
    learn(MOTION_CAMERA_REAR, with_block(10, 10));
    EXPECT_EQ(motion_analyse_picture(MOTION_CAMERA_FRONT, scene().data(), 5), 2);
    EXPECT_EQ(motion_analyse_picture(MOTION_CAMERA_REAR, with_block(10, 10).data(), 5), 2);
}

TEST_F(MotionTest, RunsNeededBySensitivity)
{
    // Starts at 1 because level 0 switches detection off and has no run to measure.
    for (int level = 1; level < MOTION_LEVELS; ++level) {
        SCOPED_TRACE(level);
        motion_restart();
        motion_set_sensitivity(level);
        // The reset returns the value to be used as the new hold-off, so the two calls belong
        // together; settle then spends it.
        motion_set_holdoff(motion_reset_trigger());
        settle();
        const int needed = motion_frames_table[level];
        // One picture short of the table's number must not trigger, and the next one must. This
        // pins the run length from both sides.
        moving(needed - 1);
        EXPECT_EQ(motion_state()->active, 0);
        moving(1);
        EXPECT_EQ(motion_state()->active, 1);
        EXPECT_EQ(sent(MSG_EVENT_MOTION_ON), 1);
        EXPECT_EQ(motion_event()->end_t - motion_event()->start_t, 10);
    }
}

// A run survives a gap of two quiet pictures but not of three. The first half counts 3 + 2 = 5
// across the gap. In the second, 4 pictures are forgotten after three quiet ones, so the next 4
// are still one short.
TEST_F(MotionTest, TwoQuietPicturesKeepARunTheThirdEndsIt)
{
    motion_set_sensitivity(3);  // five pictures in a row
    settle();
    moving(3);
    cycle(scene());
    cycle(scene());
    moving(2);
    EXPECT_EQ(motion_state()->active, 1) << "3 + 2 moving pictures with two quiet ones between";
    // The trigger from the first half has to go, and its hold-off be spent, before a new run can
    // be counted.
    motion_set_holdoff(motion_reset_trigger());
    settle();
    moving(4);
    for (int i = 0; i < 3; ++i)
        cycle(scene());
    moving(4);
    EXPECT_EQ(motion_state()->active, 0);
    moving(1);
    EXPECT_EQ(motion_state()->active, 1);
}

TEST_F(MotionTest, NothingCountedWhileOffDrivingHeldBusyOrHeldOff)
{
    struct {
        const char *name;
        int sensitivity;
        uint32_t mode;
        uint32_t status;
        int hold;
        uint32_t changemode_ms;
        // Tells two kinds of refusal apart: while off, driving, just parked or on hold the
        // pictures stay in the queue. During an event clip they are taken and analysed, but lead
        // to no trigger.
        bool analysed;
    } const cases[] = {
        {"sensitivity 0", 0, SYSTEM_MODE_PARKING, RECORD_STATUS_NORMAL, 0, 60000, false},
        {"driving", 5, SYSTEM_MODE_NORMAL, RECORD_STATUS_NORMAL, 0, 60000, false},
        {"just parked", 5, SYSTEM_MODE_PARKING, RECORD_STATUS_NORMAL, 0, 4950, false},
        {"record hold", 5, SYSTEM_MODE_PARKING, RECORD_STATUS_NORMAL, 1, 60000, false},
        {"event clip written", 5, SYSTEM_MODE_PARKING, RECORD_STATUS_NORMAL | RECORD_STATUS_EVENT, 0, 60000,
         true},
        {"event clip flushed", 5, SYSTEM_MODE_PARKING, RECORD_STATUS_NORMAL | RECORD_STATUS_FLUSHING, 0,
         60000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        motion_restart();
        // The scene is learnt at level 5 first, since with the case's own sensitivity of 0 nothing
        // would be analysed.
        motion_set_sensitivity(5);
        settle();
        motion_set_sensitivity(c.sensitivity);
        recording().mode = c.mode;
        recording().status = c.status;
        recording().hold = c.hold;
        recording().changemode_ms = c.changemode_ms;
        // At level 5 a single moving picture is enough, so five of them would trigger if the
        // case's condition did not prevent it.
        moving(5);
        EXPECT_EQ(motion_state()->active, 0);
        EXPECT_EQ(queued[0].empty(), c.analysed) << "pictures taken from the mux";
        // Pictures that were not taken would otherwise be met by the next case while it settles,
        // and the altered recording state would prevent its learning.
        queued[0].clear();
        recording() = fake_recording{};
        recording().mode = SYSTEM_MODE_PARKING;
    }
}

TEST_F(MotionTest, HoldOffIgnoresFiftyCyclesAfterAReset)
{
    motion_set_sensitivity(5);
    settle();
    motion_set_holdoff(motion_reset_trigger());
    // At level 5 the first of these would trigger without the hold-off. It covers exactly
    // MOTION_HOLDOFF cycles, so the picture right after them counts.
    moving(MOTION_HOLDOFF);
    EXPECT_EQ(motion_state()->active, 0);
    moving(1);
    EXPECT_EQ(motion_state()->active, 1);
}

TEST_F(MotionTest, RearNeedsTwoPicturesMoreThanFront)
{
    MAX_CAMERA_CHANNEL = 2;
    motion_set_sensitivity(4);  // front 3, rear 5
    for (int i = 0; i < MOTION_HOLDOFF; ++i) {
        // cycle queues a front picture only, so the rear one has to be waiting before it runs.
        queued[1].push_back(scene());
        cycle(scene());
    }
    for (int i = 0; i < 5; ++i, ++step) {
        // The blocks move by 12 columns and are 8 wide, so no two of them overlap. The front
        // camera sees the still scene throughout, which leaves the rear as the only cause of the
        // trigger.
        queued[1].push_back(with_block(30, 10 + step * 12));
        cycle(scene());
        EXPECT_EQ(motion_state()->active, i == 4 ? 1 : 0) << "rear picture " << i + 1;
    }
}

TEST_F(MotionTest, CameraThatDeliversNothingIsSkippedWithinItsWait)
{
    motion_set_sensitivity(5);
    const auto start = std::chrono::steady_clock::now();
    // With an empty queue the call waits for its full time and then gives 0. The upper bound of
    // three waits leaves room for a busy machine.
    EXPECT_EQ(motion_analyse(MOTION_CAMERA_FRONT, 5), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(MOTION_IMAGE_WAIT_MS));
    EXPECT_LT(waited, std::chrono::milliseconds(MOTION_IMAGE_WAIT_MS * 3));
    // Without a source the answer is the same 0, so callers need no separate case for it.
    motion_set_image_source(nullptr);
    EXPECT_EQ(motion_analyse(MOTION_CAMERA_FRONT, 5), 0);
}

TEST_F(MotionTest, TriggerEndsWithOffWhenTheEventIsMotionAlone)
{
    ASSERT_EQ(event_manager_start(gsensor_event(), motion_event()), 1);
    recording().status = 0;  // the manager's end checks stay out of the way
    motion_set_sensitivity(5);
    settle();
    moving(1);
    ASSERT_EQ(motion_state()->active, 1);
    const uint32_t fired = motion_state()->trigger_ms;
    event_trigger(motion_event());
    ASSERT_EQ(event_get_active_kinds(), static_cast<uint32_t>(QV_EVENT_TYPE_MOTION));
    collect(MSGQ_EVENT_MANAGER, 50);
    // At exactly the trigger's duration it still stands; one millisecond later it ends, clears the
    // event's start time and sends OFF.
    clock_ms = fired + motion_state()->duration_ms;
    motion_cycle(clock_ms);
    EXPECT_EQ(motion_state()->active, 1);
    motion_cycle(clock_ms + 1);
    EXPECT_EQ(motion_state()->active, 0);
    EXPECT_EQ(motion_event()->start_t, 0);
    // The manager took the OFF and removed motion from the event.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The manager works in its own thread, so the result is read only after the pause.
    EXPECT_EQ(event_get_active_kinds(), 0u);
    deinit_event_manager();
    // TearDown calls deinit_motion, so motion is brought up again after the manager has been shut
    // down.
    ASSERT_NE(init_motion(), nullptr);
}

// No clip was started for this trigger, so it lapses once MOTION_EXPIRE_MS is exceeded. It does so
// without an OFF message, because no event of its own has to be ended.
TEST_F(MotionTest, TriggerSwallowedByAnotherEventExpiresAfterFiveSeconds)
{
    motion_set_sensitivity(5);
    settle();
    moving(1);
    ASSERT_EQ(motion_state()->active, 1);
    const uint32_t fired = motion_state()->trigger_ms;
    motion_cycle(fired + MOTION_EXPIRE_MS);
    EXPECT_EQ(motion_state()->active, 1);
    motion_cycle(fired + MOTION_EXPIRE_MS + 1);
    EXPECT_EQ(motion_state()->active, 0);
    EXPECT_EQ(sent(MSG_EVENT_MOTION_OFF), 0);
}

TEST_F(MotionTest, SensitivityIsClampedAndStoredForEveryCamera)
{
    // With two channels the check shows that one setting reaches both cameras, while
    // motion_get_sensitivity gives back a single value.
    MAX_CAMERA_CHANNEL = 2;
    struct {
        int sent;
        int taken;
    } const cases[] = {{3, 3}, {9, 5}, {-4, 0}, {5, 5}};
    for (const auto &c : cases) {
        EXPECT_EQ(motion_set_sensitivity(c.sent), c.taken) << c.sent;
        EXPECT_EQ(motion_get_sensitivity(), c.taken);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(get_system_config()->Camera[ch].Motion.Sensitivity.nSensitivity, c.taken) << c.sent;
    }
}

}  // namespace
