/*
 * Checks the millisecond clock, time differences, month names, and the formatting, parsing and
 * printing of times against fixed expected values. Tests that do not depend on the time zone are
 * plain ones; those that turn MOMENT into calendar text or back run on a fixture that pins TZ to
 * UTC0, so one moment has one known text. A single table of field orders drives the formatting,
 * slot and parsing tests, so the text expected from a formatter is also what the parser must read
 * back. TZ belongs to the whole process, so the fixture puts it back after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/qva_time.h"

namespace {

// 2014-03-13 08:05:09 UTC
constexpr time_t MOMENT = 1394697909;

// Runs each test in a fixed zone; mktime gives local time.
class QvaTime : public testing::Test {
protected:
    void SetUp() override { set_zone("UTC0"); }
    void TearDown() override
    {
        // An unset TZ and an empty one are different states, so the null pointer decides between
        // restoring and unsetting.
        if (saved_)
            setenv("TZ", saved_value_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void set_zone(const char *zone)
    {
        setenv("TZ", zone, 1);
        // The C library keeps the zone it last read; tzset makes it take up the new TZ.
        tzset();
    }

private:
    // Read while the fixture is constructed, before SetUp changes TZ. Later it serves only as a
    // was-it-set flag, since setenv may invalidate the text it points to.
    const char *saved_ = getenv("TZ");
    // Holds its own copy of the text, and must stay declared after saved_, which its initialiser
    // reads.
    std::string saved_value_ = saved_ ? saved_ : "";
};

TEST(QvaClock, ElapsedAcrossTheWrap)
{
    // The clock counts from 0 to 999999 and then restarts, so from 999990 to 20 is 10 ms up to the
    // wrap plus 20 after it, 30 in all.
    struct Case {
        const char *name;
        uint32_t start, now, expected;
    };
    const Case cases[] = {
        {"same value", 4711, 4711, 0},
        {"forward", 100, 350, 250},
        {"across the wrap", 999990, 20, 30},
        {"just before the wrap", 999999, 0, 1},
        {"longest interval", 500000, 499999, 999999},
        {"from zero to the top", 0, 999999, 999999},
    };
    for (const Case &c : cases)
        EXPECT_EQ(get_msec_elapsed(c.start, c.now), c.expected) << c.name;
}

// The clock follows the monotonic clock (so a wall-clock change cannot
// make intervals jump) and stays below its wrap.
TEST(QvaClock, RunsOnTheMonotonicClock)
{
    struct timespec mono;
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const uint32_t clock = get_msec_clock();
    const uint32_t expected = static_cast<uint32_t>((mono.tv_sec % 1000) * 1000 + mono.tv_nsec / 1000000);
    EXPECT_LT(clock, 1000000u);
    // The monotonic reading is taken first, so the clock may only be slightly ahead. A clock even
    // 1 ms behind would show as 999999 elapsed and fail.
    EXPECT_LE(get_msec_elapsed(expected, clock), 50u) << "clock " << clock << " monotonic " << expected;
}

TEST(QvaClock, SleepKeepsTheWholeSeconds)
{
    const uint32_t start = get_msec_clock();
    EXPECT_EQ(msleep_select(1100), 0);
    // A sleep that dropped the whole second would show only about 100 ms here.
    EXPECT_GE(get_msec_elapsed(start, get_msec_clock()), 1100u);
    EXPECT_EQ(msleep_select(0), 0);
}

TEST(QvaClock, Differences)
{
    // The microseconds run backwards, so a second is borrowed: 12.1 s less 10.9 s is 1200 ms.
    EXPECT_EQ(time_diff_ms(10, 900000, 12, 100000), 1200);
    EXPECT_EQ(time_diff_ms(12, 100000, 10, 900000), -1200);
    EXPECT_EQ(time_diff_us(10, 900000, 12, 100000), 1200000);
    EXPECT_EQ(time_diff_us(0, 1, 0, 0), -1);
    EXPECT_EQ(time_diff_ns(5, 999999999, 7, 1), 1000000002);
    // These seconds exceed a signed 32-bit integer, so the arguments must be taken wider than
    // that.
    EXPECT_EQ(time_diff_ns(3000000000LL, 0, 3000000001LL, 0), 1000000000);
}

TEST(QvaClock, MonthNames)
{
    const char *names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(month_from_name(names[i]), i + 1) << names[i];
    // The match is exact: case counts, and neither a prefix nor a longer word passes.
    for (const char *bad : {"jan", "DEC", "", "Janu", "Ja", "Month"})
        EXPECT_EQ(month_from_name(bad), -1) << '"' << bad << '"';
    EXPECT_EQ(month_from_name(nullptr), -1);
}

struct OrderCase {
    const char *name;
    int order;
    const char *text;  // time_format and time_parse
    const char *date;  // time_format_date
    const char *slots[6];
    // Same in every row: the order changes the text, never the parsed fields.
    time_fields_t fields;
};

const OrderCase ORDERS[] = {
    {"year first",
     TIME_ORDER_YMD,
     "2014/03/13 08:05:09",
     "2014/03/13",
     {"2014", "03", "13", "08", "05", "09"},
     {2014, 3, 13, 8, 5, 9}},
    {"month first",
     TIME_ORDER_MDY,
     "03/13/2014 08:05:09",
     "03/13/2014",
     {"03", "13", "2014", "08", "05", "09"},
     {2014, 3, 13, 8, 5, 9}},
    {"day first",
     TIME_ORDER_DMY,
     "13/03/2014 08:05:09",
     "13/03/2014",
     {"13", "03", "2014", "08", "05", "09"},
     {2014, 3, 13, 8, 5, 9}},
};

TEST_F(QvaTime, FormatInEveryOrder)
{
    for (const OrderCase &c : ORDERS) {
        SCOPED_TRACE(c.name);
        char buf[40];
        EXPECT_EQ(time_format(MOMENT, c.order, buf, sizeof buf), 19);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(time_format_date(MOMENT, c.order, buf, sizeof buf), 10);
        EXPECT_STREQ(buf, c.date);
        struct tm tm;
        gmtime_r(&MOMENT, &tm);
        // The UTC fields give the same text as time_format only because the fixture's zone is
        // UTC0.
        EXPECT_EQ(time_format_tm(&tm, c.order, buf, sizeof buf), 19);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(time_format_fields(&c.fields, c.order, buf, sizeof buf), 19);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(time_format_stamp(MOMENT, buf, sizeof buf), 14);
        EXPECT_STREQ(buf, "20140313080509");
    }
}

TEST_F(QvaTime, SlotsSitFiveBytesApart)
{
    for (const OrderCase &c : ORDERS) {
        SCOPED_TRACE(c.name);
        char buf[TIME_SLOTS_BYTES];
        // Filled with a non-zero byte so that a zero found at the end of a slot must have been
        // written by the formatter.
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(time_format_slots(MOMENT, c.order, buf, sizeof buf), 30);
        for (int slot = 0; slot < 6; slot++) {
            const char *field = buf + slot * 5;
            EXPECT_STREQ(field, c.slots[slot]) << "slot at " << slot * 5;
            EXPECT_EQ(field[4], '\0') << "slot at " << slot * 5;
        }
        time_t out = 0;
        EXPECT_EQ(time_parse_slots(buf, sizeof buf, c.order, &out), MOMENT);
        EXPECT_EQ(out, MOMENT);
    }
}

TEST_F(QvaTime, ParseInEveryOrderIgnoresSeparators)
{
    for (const OrderCase &c : ORDERS) {
        SCOPED_TRACE(c.name);
        time_t out = 0;
        EXPECT_EQ(time_parse(c.text, c.order, &out), MOMENT);
        EXPECT_EQ(out, MOMENT);
        std::string other = c.text;
        // Covers the separators of all orders. In year-first text, 2 and 5 are digits, which the
        // check below leaves alone, and the slash at 7 stays, giving "2014.03/13-08-05-09" in the
        // end.
        for (size_t pos : {2u, 5u, 10u, 13u, 16u})
            if (other[pos] == '/' || other[pos] == ':' || other[pos] == ' ')
                other[pos] = '-';
        other[c.order == TIME_ORDER_YMD ? 4 : 2] = '.';
        EXPECT_EQ(time_parse(other.c_str(), c.order, nullptr), MOMENT) << other;
        time_fields_t f;
        // Stops the test on failure, as f would otherwise be compared without having been filled.
        ASSERT_EQ(time_parse_fields(c.text, c.order, &f), 0);
        EXPECT_EQ(memcmp(&f, &c.fields, sizeof f), 0);
    }
}

TEST_F(QvaTime, ParseGivesLocalTime)
{
    // POSIX zone offsets are what is added to local time to reach UTC, so a minus sign means east.
    set_zone("XYZ-9");  // nine hours east of UTC
    EXPECT_EQ(time_parse("2014/03/13 08:05:09", TIME_ORDER_YMD, nullptr), MOMENT - 9 * 3600);
    set_zone("ABC5");  // five hours west
    EXPECT_EQ(time_parse("2014/03/13 08:05:09", TIME_ORDER_YMD, nullptr), MOMENT + 5 * 3600);
}

TEST_F(QvaTime, BadInputWritesNothing)
{
    char buf[40] = "untouched";
    for (int order : {-1, 3, 42}) {
        SCOPED_TRACE(order);
        EXPECT_EQ(time_format(MOMENT, order, buf, sizeof buf), -1);
        EXPECT_EQ(time_format_date(MOMENT, order, buf, sizeof buf), -1);
        EXPECT_EQ(time_format_slots(MOMENT, order, buf, sizeof buf), -1);
        EXPECT_STREQ(buf, "untouched");
        EXPECT_EQ(time_parse("2014/03/13 08:05:09", order, nullptr), -1);
    }
    time_t out = 1234;
    EXPECT_EQ(time_parse("2014/03/13 08:05", TIME_ORDER_YMD, &out), -1) << "short text";
    EXPECT_EQ(out, 1234);
    EXPECT_EQ(time_parse(nullptr, TIME_ORDER_YMD, &out), -1);
    EXPECT_EQ(time_parse_slots(buf, 29, TIME_ORDER_YMD, &out), -1) << "short slot buffer";
    // The text is 19 characters and needs 20 bytes. Unlike a bad order, which leaves the buffer
    // alone, a short buffer ends up as an empty string.
    EXPECT_EQ(time_format(MOMENT, TIME_ORDER_YMD, buf, 19), -1) << "no room for the terminator";
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(time_format_stamp(MOMENT, buf, 14), -1);
}

TEST_F(QvaTime, PrintLines)
{
    // One day, one hour, one minute and one second later, so each of those fields differs in the
    // second printed line.
    const time_t later = MOMENT + 86400 + 3661;
    const time_t list[] = {MOMENT, later};
    testing::internal::CaptureStdout();
    time_print(MOMENT, "front");
    time_print(MOMENT, nullptr);
    time_print_list(list, 2, "gps");
    time_print_bracketed(MOMENT, nullptr);
    time_print_bracketed(MOMENT, "x");
    // The printed time uses slashes, not colons. A null label drops the brackets in time_print but
    // becomes "[ ]" in time_print_bracketed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[front] 2014/03/13 08/05/09\n"
                                                      "2014/03/13 08/05/09\n"
                                                      "[gps] 2014/03/13 08/05/09\n"
                                                      "[gps] 2014/03/14 09/06/10\n"
                                                      "[ ] 2014/03/13 08/05/09\n"
                                                      "[x] 2014/03/13 08/05/09\n");
}

TEST(QvaClock, WallClockNow)
{
    time_t sec = 0;
    // Starts out of range, so the check below fails if nothing is stored.
    long usec = -1;
    time_now_usec(&sec, &usec);
    EXPECT_GE(usec, 0);
    EXPECT_LT(usec, 1000000);
    // The two readings may fall on either side of a second's end, hence the tolerance of one.
    EXPECT_LE(std::llabs(static_cast<long long>(time_now() - sec)), 1);
}

}  // namespace
