// The clock screen's steps: date and time fields with their month ends,
// leap years and year limits; the zone's steps round the table and the
// clock's shift between two zones.
#include <gtest/gtest.h>

#include "gui/display_menu/clock_steps.h"
#include "system/services/timezone.h"

namespace {

// A step wraps within its own field and does not carry: minute 59 up becomes 0 with the hour kept,
// and 31 December with the month up becomes 31 January of the same year.
TEST(ClockSteps, DateAndTimeFields)
{
    const struct {
        const char *name;
        ClockDate date;
        ClockField field;
        int direction;
        // This is clock_step's return value, not a comparison of the dates: stepping 2037 up
        // returns true although the year stays at its limit.
        bool changed;
        // The whole date is compared, so a step that disturbs another field fails too. When a
        // month or year step leaves the day past the month's end, the day becomes 1, not the last
        // day: 31 January up gives 1 February, and 29 February 2020 with the year up gives 1
        // February 2021.
        ClockDate expected;
    } cases[] = {
        {"minute 59 up wraps, hour kept",
         {2020, 5, 10, 7, 59},
         ClockField::Minute,
         +1,
         true,
         {2020, 5, 10, 7, 0}},
        {"minute 0 down", {2020, 5, 10, 7, 0}, ClockField::Minute, -1, true, {2020, 5, 10, 7, 59}},
        {"hour 23 up", {2020, 5, 10, 23, 4}, ClockField::Hour, +1, true, {2020, 5, 10, 0, 4}},
        {"hour 0 down", {2020, 5, 10, 0, 4}, ClockField::Hour, -1, true, {2020, 5, 10, 23, 4}},
        {"28 Feb 2019 up", {2019, 2, 28, 1, 2}, ClockField::Day, +1, true, {2019, 2, 1, 1, 2}},
        {"28 Feb 2020 up", {2020, 2, 28, 1, 2}, ClockField::Day, +1, true, {2020, 2, 29, 1, 2}},
        {"29 Feb 2020 up", {2020, 2, 29, 1, 2}, ClockField::Day, +1, true, {2020, 2, 1, 1, 2}},
        {"30 Apr up", {2021, 4, 30, 1, 2}, ClockField::Day, +1, true, {2021, 4, 1, 1, 2}},
        {"1 Apr down", {2021, 4, 1, 1, 2}, ClockField::Day, -1, true, {2021, 4, 30, 1, 2}},
        {"1 Mar down", {2021, 3, 1, 1, 2}, ClockField::Day, -1, true, {2021, 3, 31, 1, 2}},
        {"1 Feb 2024 down", {2024, 2, 1, 1, 2}, ClockField::Day, -1, true, {2024, 2, 29, 1, 2}},
        {"month of 31 Jan up", {2021, 1, 31, 1, 2}, ClockField::Month, +1, true, {2021, 2, 1, 1, 2}},
        {"month of 31 Mar up", {2021, 3, 31, 1, 2}, ClockField::Month, +1, true, {2021, 4, 1, 1, 2}},
        {"month of 30 Mar up keeps the day",
         {2021, 3, 30, 1, 2},
         ClockField::Month,
         +1,
         true,
         {2021, 4, 30, 1, 2}},
        {"month of 29 Mar 2020 down", {2020, 3, 29, 1, 2}, ClockField::Month, -1, true, {2020, 2, 29, 1, 2}},
        {"month 12 up", {2021, 12, 31, 1, 2}, ClockField::Month, +1, true, {2021, 1, 31, 1, 2}},
        {"month 1 down", {2021, 1, 15, 1, 2}, ClockField::Month, -1, true, {2021, 12, 15, 1, 2}},
        {"year of 29 Feb 2020 up", {2020, 2, 29, 1, 2}, ClockField::Year, +1, true, {2021, 2, 1, 1, 2}},
        {"year 2037 up stays", {2037, 6, 1, 1, 2}, ClockField::Year, +1, true, {2037, 6, 1, 1, 2}},
        {"year 2017 down stays", {2017, 6, 1, 1, 2}, ClockField::Year, -1, true, {2017, 6, 1, 1, 2}},
        {"year 1970 down", {1970, 1, 1, 0, 0}, ClockField::Year, -1, true, {2017, 1, 1, 0, 0}},
        {"2038: up changes nothing", {2038, 1, 1, 0, 0}, ClockField::Minute, +1, false, {2038, 1, 1, 0, 0}},
        {"2038: year up changes nothing",
         {2038, 1, 1, 0, 0},
         ClockField::Year,
         +1,
         false,
         {2038, 1, 1, 0, 0}},
        {"2038: day down changes nothing",
         {2038, 1, 9, 0, 0},
         ClockField::Day,
         -1,
         false,
         {2038, 1, 9, 0, 0}},
        {"2038: year down", {2038, 1, 9, 0, 0}, ClockField::Year, -1, true, {2037, 1, 9, 0, 0}},
        {"afternoon is never stepped",
         {2021, 1, 9, 13, 0},
         ClockField::Afternoon,
         +1,
         false,
         {2021, 1, 9, 13, 0}},
    };
    // Years run from 2017 to 2037. From 1970 a step down lands on 2017, and from 2038 the year
    // down to 2037 is the one step in the table that is accepted.
    for (const auto &c : cases) {
        // clock_step edits its argument in place, so it gets a copy and the table row stays
        // intact.
        ClockDate date = c.date;
        EXPECT_EQ(clock_step(date, c.field, c.direction), c.changed) << c.name;
        EXPECT_EQ(date, c.expected) << c.name;
    }
}

// The table has the indices 0 to 96. Stepping up lowers the index, so 81 goes to 80, and 0 wraps
// to 96.
TEST(ClockSteps, ZoneStepsAndTheClockShift)
{
    const struct {
        int zone, direction, expected;
    } steps[] = {{81, +1, 80}, {81, -1, 82}, {0, +1, 96}, {96, -1, 0}};
    for (const auto &s : steps)
        EXPECT_EQ(timezone_step(s.zone, s.direction), s.expected) << s.zone << " " << s.direction;

    // A fixed time keeps the expected sums independent of when the test runs.
    const time_t now = 1700000000;
    // The shift is the difference between the two zones' offsets, positive towards higher indices.
    // From 0 to 96 it is 43200 + 39600 = 82800 seconds, or 23 hours. Zones 31 and 34 share one
    // offset, so the time stays, as it does when either index lies outside the table.
    const struct {
        const char *name;
        int from, to;
        time_t expected;
    } shifts[] = {
        {"81 to 80: back an hour", 81, 80, now - 3600},
        {"80 to 81", 80, 81, now + 3600},
        {"0 to 96: the whole table", 0, 96, now + 43200 + 39600},
        {"within one offset", 31, 34, now},
        {"from outside the table: not moved", 200, 81, now},
        {"from below the table: not moved", -1, 81, now},
        {"to outside the table: not moved", 81, 97, now},
    };
    for (const auto &s : shifts)
        EXPECT_EQ(timezone_shift(now, s.from, s.to), s.expected) << s.name;

    // Both ends of the table are valid and come back unchanged.
    for (int zone : {0, 81, 96})
        EXPECT_EQ(timezone_valid_or_default(zone), zone);
    // 97 is the first index past the end; it, a negative index and a far larger one all become
    // zone 81.
    for (int zone : {-1, 97, 1000})
        EXPECT_EQ(timezone_valid_or_default(zone), 81) << zone;
}

}  // namespace
