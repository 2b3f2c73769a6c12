// simdev clock: shows and puts back the board's clock, which the programs
// read through the seam; the host's clock is never touched.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "sim/sim_clock.h"

namespace {

// Runs the real command and returns what it printed, errors included. A nonzero exit puts "failed:
// " in front, so callers test for failure by looking at the start of the text.
std::string simdev(const std::string &args)
{
    std::string out;
    FILE *pipe = popen((std::string(SIMDEV_PATH) + " clock " + args + " 2>&1").c_str(), "r");
    char line[256];
    while (pipe && fgets(line, sizeof line, pipe))
        out += line;
    if (pipe && pclose(pipe) != 0)
        out = "failed: " + out;
    return out;
}

TEST(SimdevClock, SetShowsAndPutsBackTheBoardsClock)
{
    char pattern[] = "/tmp/simdev-clock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(mkdir((root + "/sim").c_str(), 0755), 0);
    setenv("SIM_ROOT", root.c_str(), 1);
    const time_t host_before = time(nullptr);
    // The first two rows give a UTC date and plain seconds since 1970. The date needs its inner
    // quotes, or the shell would split it into two arguments.
    struct {
        const char *time;
        time_t board;  // 0: the host's time
    } cases[] = {{"'2017-06-15 10:20:30'", 1497522030}, {"1234567890", 1234567890}, {"host", 0}};
    for (const auto &c : cases) {
        const std::string out = simdev("set " + std::string(c.time));
        // rfind with position 0 matches only at the very start, so "failed" later in the output
        // doesn't count.
        EXPECT_EQ(out.rfind("failed", 0), std::string::npos) << c.time << ": " << out;
        struct timespec board {};
        // The clock was set by another process and is read in this one, so the setting has to be
        // kept under the shared root.
        ASSERT_EQ(sim_clock_gettime(CLOCK_REALTIME, &board), 0);
        const time_t want = c.board ? c.board : time(nullptr);
        // Two seconds allow for the time that passes between the command and the reading.
        EXPECT_LE(std::labs(long(board.tv_sec - want)), 2L) << c.time;
    }
    char shown[32];
    struct timespec board {};
    ASSERT_EQ(sim_clock_gettime(CLOCK_REALTIME, &board), 0);
    struct tm utc {};
    gmtime_r(&board.tv_sec, &utc);
    // The last row put the board back on the host's time. The text stops after the hour, so the
    // minutes and seconds that pass before "now" runs make no difference.
    strftime(shown, sizeof shown, "%Y-%m-%d %H:", &utc);
    EXPECT_NE(simdev("now").find(shown), std::string::npos) << simdev("now");
    EXPECT_NE(simdev("set yesterday").rfind("failed", 0), std::string::npos)
        << "an unreadable time is refused";
    // Had a row set the host's clock, the difference would be years, far beyond the minute allowed
    // for a slow run.
    EXPECT_LE(std::labs(long(time(nullptr) - host_before)), 60L) << "the host's clock stays";
    unsetenv("SIM_ROOT");
    ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
