// Geoid separation grid and the UTC conversion.
#include "nmea_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The geoid separation is pinned on a 10 degree grid, and the calendar conversion against known
// instants and the C library. Between grid points the separation is interpolated from the corners
// of the cell: at 5N 175W they are 22, 16, 13 and 12, which gives 15.75. Coordinates out of range
// are clamped, while NaN comes back as NaN.
TEST(NmeaGeoid, KnownValues)
{
    struct Case {
        const char *name;
        double latitude, longitude, metres;
    };
    const Case cases[] = {
        {"north pole", 90, 0, 13},
        {"north pole far east", 90, 179.5, 13},
        {"south pole", -90, -45, -30},
        {"equator at the date line", 0, -180, 22},
        {"equator at +180 repeats -180", 0, 180, 22},
        {"grid point 0,-170", 0, -170, 16},
        {"grid point 40N 120W", 40, -120, -21},
        {"grid point 10N 80E", 10, 80, -95},
        {"lowest point of the grid", 0, 80, -102},
        {"cell centre 5N 175W", 5, -175, (22 + 16 + 13 + 12) / 4.0},
        {"along the latitude at 180", 5, 180, (22 + 13) / 2.0},
        {"asymmetric point 48.1173N 11.516667E", 48.1173, 11.516667, 46.890120},
        {"beyond the pole is clamped", 95, 0, 13},
        {"beyond the date line is clamped", 0, 540, 22},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(nmea_geoid_separation(c.latitude, c.longitude), c.metres, 1e-5) << c.name;
    EXPECT_TRUE(std::isnan(nmea_geoid_separation(NAN, 0)));
}

TEST(NmeaMkgmtime, KnownDates)
{
    struct Case {
        const char *name;
        int year, mon, mday, hour, min, sec;
        int64_t seconds;
    };
    // Months and days outside their range carry over, so a day can be added without knowing the
    // month's length: 32 March 2016 at 00:00:01 is 1 April, 1459468801.
    const Case cases[] = {
        {"epoch", 1970, 0, 1, 0, 0, 0, 0},
        {"leap day 2016", 2016, 1, 29, 0, 0, 0, 1456704000},
        {"after leap day 2000", 2000, 2, 1, 0, 0, 0, 951868800},
        {"reference RMC", 2016, 2, 23, 12, 35, 19, 1458736519},
        {"past 32-bit time", 2038, 0, 19, 3, 14, 8, 2147483648LL},
        {"month 12 is next January", 2015, 12, 1, 0, 0, 0, 1451606400},
        {"month -1 is last December", 2016, -1, 1, 0, 0, 0, 1448928000},
        {"day past the month end", 2016, 2, 32, 0, 0, 1, 1459468801},
    };
    for (const Case &c : cases) {
        struct tm t = {};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.mon;
        t.tm_mday = c.mday;
        t.tm_hour = c.hour;
        t.tm_min = c.min;
        t.tm_sec = c.sec;
        EXPECT_EQ(nmea_mkgmtime(&t), c.seconds) << c.name;
    }
}

TEST(NmeaMkgmtime, AgreesWithTheCLibraryEveryDay)
{
    // 51100 days reach into 2109 and so cross 2100, which is no leap year.
    for (int64_t day = 0; day < 365 * 140; day += 1) {
        // 3723 s is 01:02:03, three different values, so mixed-up fields would show.
        const time_t t = static_cast<time_t>(day * 86400 + 3723);
        struct tm broken;
        gmtime_r(&t, &broken);
        // ASSERT stops at the first wrong day instead of reporting every later one too.
        ASSERT_EQ(nmea_mkgmtime(&broken), static_cast<int64_t>(t)) << "day " << day;
    }
}

}  // namespace
