// The G-sensor detector on synthetic sample series: windows, warm-up,
// driving averaging, the parking filter, level tables at their boundaries,
// arming, trigger time and expiry.
#include <cmath>

#include "event/event.capture_link.h"
#include "event/event.gsensor.h"
#include "event/event.manager.h"
#include "event_fixture.h"

namespace {

// The count for 0 g. The hand-over test at the end shows the scale: 512 counts are 1 g, so 1536
// reads as 1 g and 512 as -1 g.
constexpr int16_t REST = 1024;

class GsensorTest : public EventWorld {
protected:
    void SetUp() override
    {
        EventWorld::SetUp();
        sys_config_t *config = get_system_config();
        config->Sensor.nSenseGsensor = 1;
        config->Sensor.nSenseParkGsensor = 0;
        config->Sensor.nPostEventRecTime = 10;
        // The restart takes its levels from the configuration, so it has to come after the
        // settings above.
        gsensor_restart();
        capture_link_forget();
    }

    // One detector cycle with one sample. Axes left out stay at rest, so a swing on x alone needs
    // one argument.
    void feed(int16_t x, int16_t y = REST, int16_t z = REST)
    {
        const gsensor_raw_t sample = {x, y, z};
        gsensor_cycle(&sample, clock_ms);
        // The detector's clock wraps at 1000000 ms, so the test clock must wrap at the same value
        // to stay valid for long series.
        clock_ms = (clock_ms + GSENSOR_PERIOD_MS) % 1000000;
    }

    void feed_rest(int count)
    {
        for (int i = 0; i < count; ++i)
            feed(REST);
    }

    // Messages the detector sent to the event manager, by id.
    static int sent(int32_t id)
    {
        // Reading takes the messages off the queue, so a later call counts only what was sent
        // since. The loops below depend on this to begin a case without leftovers.
        int count = 0;
        for (const msgq_msg_t &msg : collect(MSGQ_EVENT_MANAGER, 20))
            count += msg.id == id;
        return count;
    }

    uint32_t clock_ms = 1000;
};

TEST(GsensorSample, EveryFieldAtItsOffsetLittleEndian)
{
    // The low byte comes first: 0xFE 0xFF is 0xFFFE, which is -2 as a signed value, and 0x00 0x80
    // is the lowest 16-bit number. The last two bytes belong to no axis and must not show up in
    // one.
    const uint8_t bytes[GSENSOR_SAMPLE_SIZE] = {0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80, 0xAA, 0xBB};
    const gsensor_raw_t s = gsensor_decode_sample(bytes);
    EXPECT_EQ(s.x, 0x1234);
    EXPECT_EQ(s.y, -2);
    EXPECT_EQ(s.z, -32768);
}

TEST_F(GsensorTest, EvaluationStartsOnTheTwentySecondGoodSample)
{
    recording().mode = SYSTEM_MODE_PARKING;
    for (int i = 1; i <= 22; ++i) {
        // Odd samples are 1000 and even ones 1100, so the swing is there from the start. Only the
        // warm-up holds the trigger back until sample 22.
        feed(i % 2 ? 1000 : 1100);
        EXPECT_EQ(gsensor_state()->triggered, i == 22 ? 1 : 0) << "sample " << i;
    }
    EXPECT_EQ(sent(MSG_EVENT_GSENSOR_ON), 1);
}

TEST_F(GsensorTest, ReadFailureRestartsTheWarmUp)
{
    recording().mode = SYSTEM_MODE_PARKING;
    feed_rest(30);
    // A null sample stands for a failed read. The 30 good samples before it had finished the
    // warm-up, yet the count begins again from zero.
    gsensor_cycle(nullptr, clock_ms);
    for (int i = 1; i <= 21; ++i)
        feed(i % 2 ? 1000 : 1100);
    EXPECT_EQ(gsensor_state()->triggered, 0);
    // The 22nd good sample since the failure, carrying on the alternation after the loop ended on
    // 1000.
    feed(1100);
    EXPECT_EQ(gsensor_state()->triggered, 1);
}

// In driving two samples are averaged, so a one-sample spike counts half;
// an axis triggers only when its swing is strictly above the level's value.
TEST_F(GsensorTest, DrivingLevelsAtTheirBoundaries)
{
    // The spike is given before averaging: 340 becomes 170, which is not above level 1's limit of
    // 170, while 342 becomes 171 and triggers. A negative spike counts by its size: -76 gives 38,
    // above 37.
    struct {
        const char *name;
        int level;
        int spike;
        int axis;
        bool triggers;
    } const cases[] = {
        {"level 1 at 170", 1, 340, 0, false},  {"level 1 above 170", 1, 342, 0, true},
        {"level 2 at 97", 2, 194, 1, false},   {"level 2 above 97", 2, 196, 1, true},
        {"level 3 above 73", 3, 148, 2, true}, {"level 4 at 57", 4, 114, 2, false},
        {"level 5 above 37", 5, 76, 0, true},  {"level 5 at 37", 5, 74, 1, false},
        {"level 0 never", 0, 31000, 0, false}, {"negative spike", 5, -76, 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gsensor_restart();
        gsensor_set_gravity(c.level);
        // More rest samples than the 22 the warm-up needs, so the spike meets a detector that is
        // already evaluating.
        feed_rest(30);
        int16_t axes[3] = {REST, REST, REST};
        // The largest spike, 31000, gives 32024 and still fits into 16 bits, so level 0 really is
        // tested with a huge swing.
        axes[c.axis] = static_cast<int16_t>(REST + c.spike);
        feed(axes[0], axes[1], axes[2]);
        // The spike stays in the average for a further sample. These cycles let it pass through
        // and show that one spike sends no second message.
        feed_rest(3);
        EXPECT_EQ(gsensor_state()->triggered, c.triggers ? 1 : 0);
        EXPECT_EQ(sent(MSG_EVENT_GSENSOR_ON), c.triggers ? 1 : 0);
    }
}

// A steady shake of 40 counts in parking is seen as 40, then 15, then 13.
TEST_F(GsensorTest, ParkingFilterDampsASteadyShake)
{
    recording().mode = SYSTEM_MODE_PARKING;
    gsensor_set_park_gravity(4);
    // Clears the trigger but not the sample history, so the filter goes on building up from sample
    // to sample.
    gsensor_reset();
    std::vector<int> swings;
    for (int i = 0; i < 25; ++i) {
        feed(i % 2 ? 1040 : 1000);
        gsensor_reset();  // keep looking at every evaluation
        // Index 21 is the 22nd sample and so the first evaluation; the four swings collected
        // belong to samples 22 to 25.
        if (i >= 21)
            swings.push_back(gsensor_state()->swing[0]);
    }
    EXPECT_EQ(swings, (std::vector<int>{40, 15, 13, 13}));
}

// The first evaluation sees the full 40 counts, the later ones 15 and then 13. One trigger in 40
// samples means that every parking level lets 40 through and ignores the damped rest. Level 0 is
// no exception, unlike driving level 0, which never triggers.
TEST_F(GsensorTest, ParkingLevelsOnlyTheFirstEvaluationOfASteadyShakeTriggers)
{
    recording().mode = SYSTEM_MODE_PARKING;
    for (int level = 0; level < GSENSOR_PARKING_LEVELS; ++level) {
        SCOPED_TRACE(level);
        gsensor_restart();
        gsensor_set_park_gravity(level);
        int triggers = 0;
        for (int i = 0; i < 40; ++i) {
            feed(i % 2 ? 1040 : 1000);
            // Counted before the reset, which would otherwise clear the flag unseen.
            triggers += gsensor_state()->triggered;
            gsensor_reset();
        }
        EXPECT_EQ(triggers, 1);
        EXPECT_EQ(sent(MSG_EVENT_GSENSOR_ON), 1);
    }
}

// A recorded-style impact: quiet road noise, then a decaying swing.
TEST_F(GsensorTest, ImpactSeriesTriggersFromItsLevelUp)
{
    // The lowest level follows from two neighbouring peaks. For the kerb, 50 is followed by -50 *
    // exp(-0.3), about -37: 87 counts apart, above level 3's limit of 73 but below level 2's 97.
    // The rough road's 6 lies above the highest level, so it triggers none.
    struct {
        const char *name;
        double amplitude;
        int lowest_level;  // levels from here up trigger
    } const cases[] = {
        {"rough road", 18, 6}, {"light knock", 25, 5}, {"pothole", 40, 4},
        {"kerb", 50, 3},       {"bump", 80, 2},        {"crash", 120, 1},
    };
    for (const auto &c : cases) {
        for (int level = 0; level < GSENSOR_DRIVING_LEVELS; ++level) {
            SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
            gsensor_restart();
            gsensor_set_gravity(level);
            // Noise of one count around rest on x and y fills the warm-up without coming near a
            // limit.
            for (int i = 0; i < 40; ++i)
                feed(static_cast<int16_t>(REST + (i % 3) - 1), static_cast<int16_t>(REST + (i % 2)));
            for (int i = 0; i < 12; ++i) {
                const double v = c.amplitude * std::exp(-0.3 * i) * (i % 2 ? -1 : 1);
                // Each value is fed twice because driving averages two samples: a single one would
                // be halved with its neighbour of opposite sign and the peak would be lost.
                feed(static_cast<int16_t>(REST + std::lround(v)));
                feed(static_cast<int16_t>(REST + std::lround(v)));
            }
            const bool expected = level >= c.lowest_level;
            EXPECT_EQ(gsensor_state()->triggered, expected ? 1 : 0);
            // Called for its side effect: it empties the queue before the next level.
            sent(MSG_EVENT_GSENSOR_ON);
        }
    }
}

TEST_F(GsensorTest, TriggerNeedsArmingRecordingAndNoHold)
{
    // changemode_ms is the time since the mode change, and 4950 ms is still too early while 4951
    // is enough. Either the recording status or the mode bit allows a trigger, and a hold forbids
    // it whatever they say.
    struct {
        const char *name;
        uint32_t changemode_ms;
        uint32_t status;
        uint32_t mode;
        int hold;
        bool triggers;
    } const cases[] = {
        {"just after a mode change", 4950, RECORD_STATUS_NORMAL, SYSTEM_MODE_NORMAL, 0, false},
        {"armed", 4951, RECORD_STATUS_NORMAL, SYSTEM_MODE_NORMAL, 0, true},
        {"mode bit alone is enough", 60000, 0, SYSTEM_MODE_NORMAL, 0, true},
        {"neither status nor mode", 60000, 0, 0, 0, false},
        {"record hold", 60000, RECORD_STATUS_NORMAL, SYSTEM_MODE_NORMAL, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gsensor_restart();
        gsensor_set_gravity(5);
        recording().changemode_ms = c.changemode_ms;
        recording().status = c.status;
        recording().mode = c.mode;
        recording().hold = c.hold;
        feed_rest(30);
        // Averaged this is a swing of 100, far above level 5's limit of 37, so only the arming
        // conditions decide the outcome.
        feed(REST + 200);
        feed_rest(2);
        EXPECT_EQ(sent(MSG_EVENT_GSENSOR_ON), c.triggers ? 1 : 0);
        if (c.triggers) {
            EXPECT_GT(gsensor_event()->end_t, gsensor_event()->start_t);
            // The event's span is the post-event time of 10 s from SetUp, without the 5 s the
            // trigger itself lasts longer.
            EXPECT_EQ(gsensor_event()->end_t - gsensor_event()->start_t, 10);
        }
    }
}

// Post-event 10 s: the trigger ends 15 s later, measured across the
// millisecond clock's wrap as well.
TEST_F(GsensorTest, TriggerTimeEndsWithOffAfterPostTimePlusFive)
{
    // From 990000 the clock passes 1000000 before the 15 s are over, so a plain comparison of end
    // and current time would fail there.
    for (uint32_t start : {1000u, 990000u}) {
        SCOPED_TRACE(start);
        gsensor_restart();
        gsensor_set_gravity(5);
        // With the event status set, a clip is being written and the short five-second expiry does
        // not apply.
        recording().status = RECORD_STATUS_NORMAL | RECORD_STATUS_EVENT;
        clock_ms = start;
        feed_rest(30);
        feed(REST + 200);
        ASSERT_EQ(gsensor_state()->triggered, 1);
        const uint32_t fired = gsensor_state()->trigger_ms;
        // At exactly 15000 ms the trigger still stands; one millisecond later it ends and sends
        // OFF. The sample is a temporary whose address is valid only until this call returns.
        gsensor_cycle(&(const gsensor_raw_t &)gsensor_raw_t{REST, REST, REST}, (fired + 15000) % 1000000);
        EXPECT_EQ(gsensor_state()->triggered, 1);
        EXPECT_EQ(sent(MSG_EVENT_GSENSOR_OFF), 0);
        gsensor_cycle(&(const gsensor_raw_t &)gsensor_raw_t{REST, REST, REST}, (fired + 15001) % 1000000);
        EXPECT_EQ(gsensor_state()->triggered, 0);
        EXPECT_EQ(sent(MSG_EVENT_GSENSOR_OFF), 1);
    }
}

TEST_F(GsensorTest, TriggerWithoutAClipExpiresAfterFiveSeconds)
{
    // No clip is being written in either case. The plain status lets the trigger lapse after 5 s,
    // while a flush in progress keeps it.
    for (uint32_t status : {RECORD_STATUS_NORMAL, RECORD_STATUS_NORMAL | RECORD_STATUS_FLUSHING}) {
        SCOPED_TRACE(status);
        gsensor_restart();
        gsensor_set_gravity(5);
        recording().status = status;
        feed_rest(30);
        feed(REST + 200);
        const uint32_t fired = gsensor_state()->trigger_ms;
        const gsensor_raw_t rest = {REST, REST, REST};
        gsensor_cycle(&rest, fired + 5000);
        EXPECT_EQ(gsensor_state()->triggered, 1);
        gsensor_cycle(&rest, fired + 5001);
        const bool busy = status & RECORD_STATUS_FLUSHING;
        EXPECT_EQ(gsensor_state()->triggered, busy ? 1 : 0);
        // The expiry is silent: the trigger is withdrawn without an OFF message, unlike the
        // regular end after 15 s.
        EXPECT_EQ(sent(MSG_EVENT_GSENSOR_OFF), 0);
    }
}

TEST_F(GsensorTest, LevelsFromMessagesAreClampedToTheTables)
{
    struct {
        int (*set)(int);
        int sent;
        int taken;
        // Points into the live configuration, so the check sees what the setter stored. The field
        // is an unsigned byte, where an unclamped -2 would turn into 254.
        const uint8_t *stored;
    } const cases[] = {
        {gsensor_set_gravity, 3, 3, &get_system_config()->Sensor.nSenseGsensor},
        {gsensor_set_gravity, 9, 5, &get_system_config()->Sensor.nSenseGsensor},
        {gsensor_set_gravity, -2, 0, &get_system_config()->Sensor.nSenseGsensor},
        {gsensor_set_park_gravity, 4, 4, &get_system_config()->Sensor.nSenseParkGsensor},
        {gsensor_set_park_gravity, 5, 4, &get_system_config()->Sensor.nSenseParkGsensor},
        {gsensor_set_park_gravity, -1, 0, &get_system_config()->Sensor.nSenseParkGsensor},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(c.set(c.sent), c.taken);
        EXPECT_EQ(*c.stored, c.taken);
    }
    // This value bypasses the setter, as a damaged stored setting would. The restart has to clamp
    // it too, since the level selects a table entry.
    get_system_config()->Sensor.nSenseGsensor = 200;
    gsensor_restart();
    EXPECT_EQ(gsensor_state()->gravity, 5);
}

TEST_F(GsensorTest, SamplesArePublishedAndHandedOverInG)
{
    feed(1536, 512, 1024);
    float g[3] = {};
    EXPECT_EQ(capture_link_last_gsensor(g), 0) << "nothing before the first sample is taken";
    // The second sample is the first to be handed over, which is why z is 1100 here and 1024
    // before: the values below must come from this one.
    feed(1536, 512, 1100);
    ASSERT_EQ(capture_link_last_gsensor(g), 1);
    EXPECT_FLOAT_EQ(g[0], 1.0f);
    EXPECT_FLOAT_EQ(g[1], -1.0f);
    EXPECT_FLOAT_EQ(g[2], 76.0f / 512.0f);
    const sys_config_t *config = get_system_config();
    EXPECT_EQ(config->gsensor_raw[0], 1536);
    EXPECT_EQ(config->gsensor_raw[2], 1100);
    // The driving reference is the average of the last two samples.
    EXPECT_EQ(config->gsensor_delta[2], 1100 - (1024 + 0) / 2);
    float dx = 0, dy = 0, dz = 0;
    EXPECT_EQ(gsensor_get_deltas(&dx, &dy, &dz), 0);
    // The reference is 512 because the older of its two slots is still 0: (1024 + 0) / 2. The
    // difference is in raw counts, not in g.
    EXPECT_FLOAT_EQ(dz, 1100.0f - 512.0f);
    // All three destinations are required; one null pointer makes the call fail.
    EXPECT_EQ(gsensor_get_deltas(&dx, nullptr, &dz), -1);
}

}  // namespace
