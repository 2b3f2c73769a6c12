// The clock reset at start-up, through the board: only a clock before
// 2017 is set, to 1 February 2017, and the hardware clock follows.
#include <sys/stat.h>

#include <ctime>

#include "gui_test_support.h"
#include "system/services/default_clock.h"

namespace {

// The simulated board writes what it was asked to do into a journal below /sim. The folder has to
// exist before the first call, so SetUp makes it.
class DefaultClock : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        ASSERT_EQ(mkdir(path("/sim").c_str(), 0755), 0);
    }
    std::string journal() { return guitest::read_host_file(path("/sim/journal.log")); }
};

TEST_F(DefaultClock, ALostClockStartsAgainFromFebruary2017)
{
    struct tm lost {};
    // tm_year counts from 1900 and tm_mon from 0, so this is 3 June 2009.
    lost.tm_year = 2009 - 1900;
    lost.tm_mon = 5;
    lost.tm_mday = 3;
    lost.tm_hour = 14;
    // −1 lets mktime work out daylight saving for the local zone.
    lost.tm_isdst = -1;
    struct timespec wall {
        mktime(&lost), 0
    };
    ASSERT_EQ(plat_set_wall_clock(&wall), 0);

    guitest::Capture console(STDOUT_FILENO);
    EXPECT_TRUE(SetSysDefaultDateTime());
    std::string printed = console.text();
    time_t now = plat_time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    EXPECT_EQ(local.tm_year + 1900, 2017);
    EXPECT_EQ(local.tm_mon, 1);
    EXPECT_EQ(local.tm_mday, 1);
    EXPECT_EQ(local.tm_hour, 0);
    // The clock runs on after the reset, so a few minutes are allowed instead of an exact match.
    EXPECT_LT(local.tm_min, 5);
    struct tm reset {};
    reset.tm_year = 2017 - 1900;
    reset.tm_mon = 1;
    reset.tm_mday = 1;
    reset.tm_isdst = -1;
    std::string lines = journal();
    // The expected seconds come from local midnight on 1 February 2017, so the check holds in any
    // time zone.
    EXPECT_NE(lines.find("wall clock set to " + std::to_string(mktime(&reset))), std::string::npos) << lines;
    EXPECT_NE(lines.find("/sbin/hwclock -uw"), std::string::npos) << lines;
    size_t first = printed.find("Reset RTC Time");
    ASSERT_NE(first, std::string::npos) << printed;
    EXPECT_NE(printed.find("Reset RTC Time", first + 1), std::string::npos) << "written twice";
}

// The first moment of 2017 is the boundary: tm_mon stays 0 for January, and this time must already
// count as valid.
TEST_F(DefaultClock, AClockFrom2017OnIsLeftAlone)
{
    struct tm kept {};
    kept.tm_year = 2017 - 1900;
    kept.tm_mday = 1;
    kept.tm_isdst = -1;
    struct timespec wall {
        mktime(&kept), 0
    };
    ASSERT_EQ(plat_set_wall_clock(&wall), 0);
    // Taken after the clock is set, because setting it writes to the journal too.
    std::string before = journal();
    EXPECT_FALSE(SetSysDefaultDateTime());
    EXPECT_EQ(journal(), before) << "nothing asked of the board";
}

}  // namespace
