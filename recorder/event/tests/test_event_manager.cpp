// The event manager's start, merge and stop rules, driven through the
// queue as the detectors and the system loop drive it, with the record
// manager's requests read back from its receiver.
#include <fstream>

#include "base/qva_time.h"
#include "event/event.gsensor.h"
#include "event/event.manager.h"
#include "event/event.motion.h"
#include "event_fixture.h"

namespace {

// Runs the real event manager against the fake recorder and checks which start, stop and mode
// requests it puts on the record manager's queue. A step sets the recording status, fills in the
// detector's record and sends the message; requests() then listens for a fixed time and returns
// what came out. Because the manager works on its own while the test waits, those listening times
// are part of each test: too short and a request slips into the next step. Active kinds and end
// times are read directly from the manager afterwards.
constexpr int32_t KEY = -1;  // the system loop's manual key: event_send_manual_key()

struct send_step {
    int32_t id;       // message to the event manager, or KEY
    uint32_t status;  // recording status before the step
    int post;         // the detector's post-event seconds for 300 / 302
};

// The meaning of value2 depends on the id: for a stop, 0 ends the clip at its end time and 1 at
// once; for a mode change it is the mode asked for.
struct record_request {
    int32_t id;
    int32_t value2;
};

// EXPECT_EQ on vectors of requests needs this comparison.
bool operator==(const record_request &a, const record_request &b)
{
    return a.id == b.id && a.value2 == b.value2;
}

// Lets a failed comparison print ids and values instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const record_request &r)
{
    return out << "{" << r.id << ", " << r.value2 << "}";
}

constexpr uint32_t REC = RECORD_STATUS_NORMAL;
// The status while an event clip is being written: normal recording with the event bit added.
// Steps switch from REC to CLIP to tell the manager that the recorder has begun the clip.
constexpr uint32_t CLIP = RECORD_STATUS_NORMAL | RECORD_STATUS_EVENT;
constexpr uint32_t DRIVE = SYSTEM_MODE_NORMAL;
constexpr uint32_t PARK = SYSTEM_MODE_PARKING;
const record_request START{MSG_RECORD_EVENT_START, 0};
const record_request STOP_AT_END{MSG_RECORD_EVENT_STOP, 0};
const record_request STOP_NOW{MSG_RECORD_EVENT_STOP, 1};

class EventManagerTest : public EventWorld {
protected:
    // The base comes first because the manager needs the queue and the record view from its start.
    void SetUp() override
    {
        EventWorld::SetUp();
        ASSERT_EQ(event_manager_start(gsensor_event(), motion_event()), 1);
        event_reset_all();
    }

    // The reverse order of SetUp: the manager stops while the queue and view it uses still exist.
    void TearDown() override
    {
        deinit_event_manager();
        EventWorld::TearDown();
    }

    // Fills in the record as a detector would before it reports. The times are on the event_now()
    // clock, not the wall clock; a post of 0 gives an end that has already been reached.
    static void arm(event_info_t *ev, int post)
    {
        ev->start_t = event_now();
        ev->end_t = ev->start_t + post;
    }

    static void run_step(const send_step &step)
    {
        // Set before anything is sent, so the manager finds the step's status when it handles the
        // message.
        recording().status = step.status;
        if (step.id == KEY) {
            event_send_manual_key();
            return;
        }
        // The record must be complete before the message goes out, since the message itself
        // carries no times.
        if (step.id == MSG_EVENT_GSENSOR_ON)
            arm(gsensor_event(), step.post);
        if (step.id == MSG_EVENT_MOTION_ON)
            arm(motion_event(), step.post);
        ASSERT_EQ(msgq_send_value(MSGQ_EVENT_MANAGER, step.id, 0, 0), 0);
    }

    // Always takes the full window, so it also serves as the wait for the manager to act, and it
    // empties the receiver for the next step.
    static std::vector<record_request> requests(int window_ms)
    {
        std::vector<record_request> got;
        for (const msgq_msg_t &msg : collect(MSGQ_RECORD_MANAGER, window_ms))
            got.push_back({msg.id, msg.value2});
        return got;
    }
};

TEST_F(EventManagerTest, TriggerMergeAndStopRulesThroughTheQueue)
{
    // Each row gives the recorder's state, the steps and the full list of requests in order. For
    // example, in parking a motion trigger gives START; the impact that follows gives STOP_NOW and
    // a second START, and leaves kind 1 active. The two rows with a repeated impact expect the
    // same single START; what tells a merge from a refusal is the end time, which the next two
    // tests check.
    struct scenario {
        const char *name;
        uint32_t mode;
        int hold;
        int active;
        // Seconds a manual event lasts, stored below as camera 0's motion post-event time. With 0
        // the manual event ends at the next poll.
        int manual_post;
        std::vector<send_step> steps;
        std::vector<record_request> expected;
        // Bit mask of the kinds still active: 1 for an impact, 4 for a manual event.
        int32_t kinds_after;
    } const cases[] = {
        {"impact in driving opens a clip", DRIVE, 0, 1, 10, {{300, REC, 10}}, {START}, 1},
        {"impact while its clip is written starts nothing",
         DRIVE,
         0,
         1,
         10,
         {{300, REC, 10}, {300, CLIP, 10}},
         {START},
         1},
        {"impact before the clip started merges",
         DRIVE,
         0,
         1,
         10,
         {{300, REC, 10}, {300, REC, 20}},
         {START},
         1},
        {"impact in parking replaces a motion event",
         PARK,
         0,
         1,
         10,
         {{302, REC, 10}, {300, REC, 10}},
         {START, STOP_NOW, START},
         1},
        {"motion in driving starts nothing", DRIVE, 0, 1, 10, {{302, REC, 10}}, {}, 0},
        {"impact without a mode is dropped", 0, 0, 1, 10, {{300, REC, 10}}, {}, 0},
        {"hold drops detectors, manual key still handled",
         DRIVE,
         1,
         1,
         10,
         {{300, REC, 10}, {302, REC, 10}, {310, REC, 0}},
         {START},
         4},
        {"inactive recorder drops triggers and keys",
         DRIVE,
         0,
         0,
         10,
         {{300, REC, 10}, {310, REC, 0}},
         {},
         0},
        {"manual key during a motion event ends it first",
         PARK,
         0,
         1,
         10,
         {{302, REC, 10}, {310, REC, 0}},
         {START, STOP_NOW, START},
         4},
        {"second manual key is ignored", DRIVE, 0, 1, 10, {{310, REC, 0}, {310, REC, 0}}, {START}, 4},
        {"motion during a manual event is refused",
         PARK,
         0,
         1,
         10,
         {{310, REC, 0}, {302, REC, 10}},
         {START},
         4},
        {"impact during a manual event is refused",
         DRIVE,
         0,
         1,
         10,
         {{310, REC, 0}, {300, REC, 10}},
         {START},
         4},
        {"key while an impact clip is written sends nothing",
         DRIVE,
         0,
         1,
         10,
         {{300, REC, 10}, {KEY, CLIP, 0}},
         {START},
         1},
        {"key during a motion clip ends it",
         PARK,
         0,
         1,
         10,
         {{302, REC, 10}, {KEY, CLIP, 0}},
         {START, STOP_NOW, START},
         4},
        {"end already past ends at the next poll", DRIVE, 0, 1, 10, {{300, REC, 0}}, {START, STOP_AT_END}, 0},
        {"manual event ends at its own second", DRIVE, 0, 1, 0, {{310, REC, 0}}, {START, STOP_AT_END}, 0},
        {"overspeed and unknown ids change nothing", DRIVE, 0, 1, 10, {{304, REC, 0}, {309, REC, 0}}, {}, 0},
    };
    for (const scenario &c : cases) {
        SCOPED_TRACE(c.name);
        // One manager serves all rows, so an event left active by the previous row would change
        // how this one's triggers are treated.
        event_reset_all();
        recording() = fake_recording{};
        recording().mode = c.mode;
        recording().hold = c.hold;
        recording().active = c.active;
        get_system_config()->Camera[0].Motion.nPostEventRecTime = static_cast<uint8_t>(c.manual_post);
        std::vector<record_request> got;
        for (const send_step &step : c.steps) {
            run_step(step);
            // The manual key after a stop waits 500 ms before its start.
            const bool key = step.id == KEY || step.id == MSG_EVENT_MANUAL_KEY;
            // Listening after each step keeps the steps apart and the requests in order. 700 ms
            // leaves room for the 500 ms pause; 250 ms also has to cover the poll that ends an
            // event whose time is already over.
            for (const record_request &r : requests(key ? 700 : 250))
                got.push_back(r);
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(event_get_active_kinds(), static_cast<uint32_t>(c.kinds_after));
    }
}

// The status stays REC for the second impact, so the clip has not begun and the longer end of 40
// seconds replaces the first one of 10 without another request.
TEST_F(EventManagerTest, MergedImpactExtendsTheEndSentToTheRecorder)
{
    run_step({300, REC, 10});
    ASSERT_EQ(requests(300).size(), 1u);
    run_step({300, REC, 40});
    EXPECT_TRUE(requests(300).empty());
    // The end is a wall-clock second, the frame headers' time.
    const long expected = static_cast<long>(time_now()) + 40;
    // One second of tolerance, as the clock may tick over between arming the record and reading it
    // back.
    EXPECT_NEAR(static_cast<long>(event_get_end_time()), expected, 1);
}

// The refused trigger neither extends the clip nor leaves it without its
// stop: the clip still ends at the first trigger's end.
TEST_F(EventManagerTest, ImpactRefusedWhileClipIsWrittenKeepsTheClipEnd)
{
    run_step({300, REC, 2});
    // Kept now because the next run_step() overwrites the same record with an end 30 seconds
    // ahead.
    const int32_t first_end = gsensor_event()->end_t;
    ASSERT_EQ(requests(200), std::vector<record_request>{START});
    run_step({300, CLIP, 30});
    EXPECT_TRUE(requests(200).empty());
    // The manager has to put the old end back into the record, since arm() had already replaced
    // it.
    EXPECT_EQ(gsensor_event()->end_t, first_end);
    EXPECT_EQ(event_get_active_kinds(), 1u);
    // The first end is 2 seconds after the first impact, so its stop falls inside this window;
    // with the refused 30 seconds it would not.
    EXPECT_EQ(requests(3000), std::vector<record_request>{STOP_AT_END});
}

// A clock set from GPS a day ahead neither ends the event nor leaves the
// recorder's end behind the frames' new time.
TEST_F(EventManagerTest, WallClockJumpDoesNotEndTheEvent)
{
    run_step({300, REC, 10});
    ASSERT_EQ(requests(200), std::vector<record_request>{START});
    // The end is read before and after the jump, so the check is on how far it moved, not on its
    // absolute value.
    const long before = static_cast<long>(event_get_end_time());
    struct timespec ahead = {time_now() + 86400, 0};
    ASSERT_EQ(plat_set_wall_clock(&ahead), 0);
    // If the end were compared with the wall clock, the 10-second event would look long over and a
    // stop would show up here.
    EXPECT_TRUE(requests(300).empty());
    EXPECT_EQ(event_get_active_kinds(), 1u);
    // The reported end moves along with the wall clock by the same 86400 seconds, although the
    // event's own record runs on event_now().
    EXPECT_NEAR(static_cast<long>(event_get_end_time()) - before, 86400, 1);
}

TEST_F(EventManagerTest, MotionRefusedInDrivingMarksItsRecord)
{
    run_step({302, REC, 10});
    // Called only to give the manager time to refuse the trigger.
    requests(200);
    // arm() had stored the current time and an end 10 seconds later; a start of 1 with an end of 0
    // is what the manager writes over them on refusal.
    EXPECT_EQ(motion_event()->start_t, 1);
    EXPECT_EQ(motion_event()->end_t, 0);
}

TEST_F(EventManagerTest, MessagesQueuedBeforeTheThreadStartsAreDiscarded)
{
    // Stops the manager started by SetUp, so the two messages below wait in the queue with nobody
    // to read them.
    deinit_event_manager();
    arm(gsensor_event(), 10);
    ASSERT_EQ(msgq_send_value(MSGQ_EVENT_MANAGER, MSG_EVENT_GSENSOR_ON, 0, 0), 0);
    ASSERT_EQ(msgq_send_value(MSGQ_EVENT_MANAGER, MSG_EVENT_MANUAL_KEY, 0, 0), 0);
    ASSERT_EQ(event_manager_start(gsensor_event(), motion_event()), 1);
    // Either message would have opened an event in this mode, so silence and no active kinds show
    // that both were thrown away at the start.
    EXPECT_TRUE(requests(400).empty());
    EXPECT_EQ(event_get_active_kinds(), 0u);
}

TEST_F(EventManagerTest, ResetAllClearsEveryEventRecord)
{
    // A manual event is opened first, so the reset has something to clear.
    run_step({310, REC, 0});
    requests(300);
    ASSERT_EQ(event_get_active_kinds(), 4u);
    EXPECT_EQ(event_reset_all(), 1);
    EXPECT_EQ(event_get_active_kinds(), 0u);
    EXPECT_EQ(event_get_end_time(), 0u);
}

TEST_F(EventManagerTest, ModeSwitchStopsTheClipAndAsksForTheOtherMode)
{
    const std::string dir = root + "/sys/devices/virtual/input/input0";
    // Only the folder is made here; the manager's mode switch has to create the two files itself.
    std::filesystem::create_directories(dir);
    struct {
        const char *name;
        uint32_t from;
        uint32_t status;
        // Passed to checkSystemMode(): 1 asks for STOP_NOW, 0 for STOP_AT_END. No stop is expected
        // when the recorder is idle, whatever this says.
        int stop;
        std::vector<record_request> expected;
        // The text expected in each file after the switch, or null when the file must not be
        // written.
        const char *bandwidth;
        const char *gather;
    } const cases[] = {
        {"parking to driving", PARK, REC, 1, {STOP_NOW, {MSG_RECORD_CHANGE_MODE, int32_t(DRIVE)}}, "2", "1"},
        {"driving to parking",
         DRIVE,
         REC,
         0,
         {STOP_AT_END, {MSG_RECORD_CHANGE_MODE, int32_t(PARK)}},
         "1",
         "0"},
        {"not recording: no stop", DRIVE, 0, 1, {{MSG_RECORD_CHANGE_MODE, int32_t(PARK)}}, "1", "0"},
        {"no mode: no change", 0, REC, 1, {STOP_NOW}, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each row, so a value left by the previous one can't pass for a new write.
        std::filesystem::remove(dir + "/bandwidth");
        std::filesystem::remove(dir + "/gather");
        recording().status = c.status;
        run_step({310, c.status, 0});
        // Drains what the manual key caused, leaving only the requests of checkSystemMode() for
        // the comparison.
        requests(300);
        EXPECT_EQ(checkSystemMode(c.from, c.stop), 1);
        EXPECT_EQ(requests(200), c.expected);
        // The switch clears the active event in each row, which also gives the next row a clean
        // start.
        EXPECT_EQ(event_get_active_kinds(), 0u);
        // A missing file leaves text empty, which is what a null expectation is compared with
        // below.
        auto read = [&](const char *name) {
            std::ifstream in(dir + "/" + name);
            std::string text;
            in >> text;
            return text;
        };
        EXPECT_EQ(read("bandwidth"), c.bandwidth ? c.bandwidth : "");
        EXPECT_EQ(read("gather"), c.gather ? c.gather : "");
    }
}

// A plain TEST without the fixture, so no manager is running. The record is filled in with a tag,
// a type and times, which leaves the absent manager as the reason for the zeros.
TEST(EventManagerAbsent, EveryAccessorAnswersZero)
{
    event_info_t ev = {EVENT_INFO_TAG, QV_EVENT_TYPE_GSENSOR, 5, 9};
    EXPECT_EQ(event_trigger(&ev), 0);
    EXPECT_EQ(event_stop(&ev), 0);
    EXPECT_EQ(event_get_active_kinds(), 0u);
    EXPECT_EQ(event_get_end_time(), 0u);
}

}  // namespace
