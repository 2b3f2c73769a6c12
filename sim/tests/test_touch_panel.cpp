// The simulated touch panel: simdev touch distort makes the platform's
// panel report a finger as an uncalibrated panel does; refused settings
// keep the one in force, and a damaged file leaves the panel undistorted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "platform/platform_touch_panel.h"

namespace {

// Runs the simdev tool as a child process and reads the result through the panel operations held
// in this process. Each test gets its own temporary root, named in SIM_ROOT, which the child
// inherits, so the two sides meet only in that directory. The panel pointer is fetched once per
// test, so a changed setting has to show in the next report without fetching it again.
class TouchPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/sim-touch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(mkdir((root + "/sim").c_str(), 0755), 0);
        setenv("SIM_ROOT", root.c_str(), 1);
        panel = plat_touch_panel();
        ASSERT_NE(panel, nullptr) << "the board registers its panel";
    }
    void TearDown() override
    {
        unsetenv("SIM_ROOT");
        ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
    }

    static bool simdev(const std::string &args)
    {
        return system((std::string(SIMDEV_PATH) + " touch " + args + " 2>/dev/null").c_str()) == 0;
    }
    std::pair<int, int> report(int x, int y) const
    {
        // The panel rewrites the by-value copies through the pointers, so the caller's point is
        // untouched.
        panel->report(&x, &y);
        return {x, y};
    }

    std::string root;
    const platform_touch_panel_ops *panel = nullptr;
};

using Point = std::pair<int, int>;

TEST_F(TouchPanel, DistortionScalesAndShiftsTheReportedFinger)
{
    EXPECT_EQ(report(240, 392), Point(240, 392)) << "undistorted: the finger's position";
    ASSERT_TRUE(simdev("distort 1.1 0.9 -20 15"));
    const struct {
        Point finger, raw;
    } cases[] = {
        {{0, 0}, {-20, 15}},       // offsets alone
        {{240, 392}, {244, 368}},  // 243.99.. and 367.8 round to the nearest
        {{799, 479}, {859, 446}},
        {{-10, -10}, {-31, 6}},
    };
    // For 799,479: 799 * 1.1 - 20 = 858.9 gives 859, and 479 * 0.9 + 15 = 446.1 gives 446.
    for (const auto &c : cases)
        EXPECT_EQ(report(c.finger.first, c.finger.second), c.raw)
            << "finger " << c.finger.first << "," << c.finger.second;

    ASSERT_TRUE(simdev("distort 2 -2 0 0"));
    // Doubling gives 60000 and -60000, which must clamp, not wrap.
    EXPECT_EQ(report(30000, 30000), Point(32767, -32768)) << "the panel's 16 bits end at their edge";

    ASSERT_TRUE(simdev("distort none"));
    EXPECT_EQ(report(240, 392), Point(240, 392));
}

TEST_F(TouchPanel, RefusedSettingsKeepTheDistortionAndADamagedFileIsNone)
{
    ASSERT_TRUE(simdev("distort 1.1 0.9 -20 15"));
    for (const char *bad :
         {"distort 0 1 0 0", "distort 1 0 0 0", "distort nan 1 0 0", "distort 1 inf 0 0", "distort 1 1 x 0",
          "distort 1 1 0", "distort", "warp 1 1 0 0", "distort 1 1 0 0 5"})
        EXPECT_FALSE(simdev(bad)) << bad;
    EXPECT_EQ(report(0, 0), Point(-20, 15)) << "the distortion in force stays";

    // The temporary stream closes at the end of the statement, so the two values, where distort
    // takes four, are on disk before the next report.
    std::ofstream(root + "/sim/touch_distort") << "1.1 0.9\n";
    // The earlier setting would give 90,105 here, so this also shows that it is no longer in
    // force.
    EXPECT_EQ(report(100, 100), Point(100, 100)) << "a damaged file: the finger's position";
}

}  // namespace
