// The clock screen's arithmetic: what "up" and "down" make of the field
// selected (year, month, day, hour, minute as the labels show them), the
// time zone's steps and the clock's shift between two zones.
#pragma once

#include <ctime>

// The fields in screen order; "afternoon" is shown, never stepped.
enum class ClockField { Year, Month, Day, Afternoon, Hour, Minute, Utc };

struct ClockDate {
    int year;
    int month;  // 1..12
    int day;
    int hour;
    int minute;

    bool operator==(const ClockDate &) const = default;
};

constexpr int CLOCK_FIRST_YEAR = 2017;
constexpr int CLOCK_LAST_YEAR = 2037;

// One step of a date or time field: +1 for "up", -1 for "down".  False
// when the step changes nothing (a clock beyond the last year takes only
// "down" on the year).
bool clock_step(ClockDate &date, ClockField field, int direction);

// The zone index after a step: "up" (+1) lowers the index, "down" (-1)
// raises it, each wrapping round the table.
int timezone_step(int zone, int direction);
// The clock moved from one zone's local time to the other's.  From an
// index outside the table the clock is not moved: there is no offset it
// could be taken from.
time_t timezone_shift(time_t now, int from, int to);
