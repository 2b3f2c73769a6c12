// Statistics timer and the rear camera watchdog.
#include "mux_fixture.h"

namespace qv_mux::test {
namespace {

// Calls the statistics timer by hand, one tick per period, and counts the notices the module sends
// through the SoC when the rear camera stays silent. A period with too few rear frames adds to a
// miss count, a good one clears it, and a full count sends one notice and starts again. How many
// frames are enough and how many misses are needed depend on the build. The last case covers the
// counters that the same tick prints and clears.
class Watchdog : public MuxTest {
protected:
    void SetUp() override
    {
        MuxTest::SetUp();
        display_on();
    }
    // Periods with n rear frames each; the notices that follow.
    int run(int full, int pip, int rear_per_period, int periods)
    {
        layout(0, full, pip);
        // Channel 3 comes out for both live layouts, (2, 3) and (3, 2). For playback (0, 1) the
        // result is channel 0, so no rear frames are sent.
        int rear = full == 2 ? pip : full;
        int before = soc().rcam_remove_calls();
        for (int p = 0; p < periods; p++) {
            for (int i = 0; i < rear_per_period; i++) {
                push(frame(rear, 16, 16));
                dev().queue.valid = 0;  // nothing composes here; keep the queue open
            }
            mux->timer_tick();
        }
        // The difference is returned, so notices from earlier runs don't count.
        return soc().rcam_remove_calls() - before;
    }
};

TEST_P(Watchdog, RearCameraNoticeAfterConsecutiveMisses)
{
    int misses = is720() ? 4 : 5;
    struct {
        const char *name;
        // In the 720 build 1 or 2 frames still make a miss and 3 are enough; in the 1080 build a
        // single frame will do. So 1 frame over 3 * 4 = 12 periods gives 3 notices in one build
        // and none in the other.
        int full, pip, frames, periods, notices;
    } table[] = {
        {"front full, silent rear pip", 2, 3, 0, misses, 1},
        {"one period short", 2, 3, 0, misses - 1, 0},
        {"two notices", 2, 3, 0, 2 * misses, 2},
        {"2 frames a period", 2, 3, 2, misses, is720() ? 1 : 0},
        {"1 frame a period", 2, 3, 1, 3 * misses, is720() ? 3 : 0},
        {"3 frames a period", 2, 3, 3, 3 * misses, 0},
        {"rear full", 3, 2, 0, misses, 1},
        {"playback full", 0, 1, 0, 3 * misses, 0},
    };
    for (auto &t : table) {
        // A row can end with misses left over, such as the one that stops a period short, and they
        // would bring the next notice forward.
        dev().rcam_miss_cnt = 0;
        EXPECT_EQ(run(t.full, t.pip, t.frames, t.periods), t.notices) << t.name;
    }
}

TEST_P(Watchdog, DisplayOffCountsEveryPeriodAsMiss)
{
    layout(0, 2, 3);
    io(IOCTL_SET_MUX_DISP_ONOFF, 0);
    for (int p = 0; p < (is720() ? 4 : 5); p++) {
        // One rear frame would satisfy the 1080 build, but with the display off it isn't counted.
        push(frame(3, 16, 16));
        mux->timer_tick();
    }
    EXPECT_EQ(soc().rcam_remove_calls(), 1);
}

TEST_P(Watchdog, GoodPeriodResetsTheCount)
{
    layout(0, 2, 3);
    // Three misses stay below the limit of both builds, and five frames are enough for both.
    EXPECT_EQ(run(2, 3, 0, 3), 0);
    EXPECT_EQ(dev().rcam_miss_cnt, 3);
    EXPECT_EQ(run(2, 3, 5, 1), 0);
    EXPECT_EQ(dev().rcam_miss_cnt, 0);
    run(0, 1, 0, 1);
    EXPECT_EQ(dev().rcam_miss_cnt, 0);
}

TEST_P(Watchdog, StatisticsLineReadsAndClearsCounters)
{
    dev().mux_cnt[0] = 12;
    dev().mux_cnt[1] = 3;
    dev().mux_pop[0] = 11;
    dev().mux_pop[1] = 2;
    dev().mux_vsync = 60;
    layout(0, 2, 3);
    os().clear_log();
    mux->timer_tick();
    // Counts are padded to two places, so 3 appears as a blank and a 3.
    EXPECT_TRUE(os().logged("MUX : CH(2) C[12][ 3], P[11][ 2], V[60]\n"));
    EXPECT_EQ(dev().mux_cnt[0] + dev().mux_cnt[1] + dev().mux_pop[0] + dev().mux_pop[1] + dev().mux_vsync, 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, Watchdog, testing::Values(Build::B720, Build::B1080), build_name);

}  // namespace
}  // namespace qv_mux::test
