/*
 * Steps one field of a ClockDate at a time without carrying into the next: the day wraps within
 * its month, the hour within its day. clock_step picks the helper and tells the caller whether
 * there is a date to set; the zone functions work on table indexes and seconds.
 */
#include "gui/display_menu/clock_steps.h"

#include "system/services/timezone.h"

namespace {

// Enough for 2017 to 2037, which hold no century year.
bool leap(int year) { return year % 4 == 0; }

int days_in(int month, int year)
{
    switch (month) {
    case 2: return leap(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
    }
}

// A day the month of that year lacks starts again from the 1st.
void day_fits(ClockDate &date, int month, int year)
{
    if (date.day > days_in(month, year))
        date.day = 1;
}

void step_year(ClockDate &date, int direction)
{
    // "up" stops at the last year, "down" at the first (from 1970 too).
    int year = date.year + direction;
    if (direction > 0 && year > CLOCK_LAST_YEAR)
        year = CLOCK_LAST_YEAR;
    if (direction < 0 && year < CLOCK_FIRST_YEAR)
        year = CLOCK_FIRST_YEAR;
    // Checked against the new year: 29 February 2020 stepped up becomes 1 February 2021.
    day_fits(date, date.month, year);
    date.year = year;
}

void step_month(ClockDate &date, int direction)
{
    int month = date.month + direction;
    if (month > 12)
        month = 1;
    if (month < 1)
        month = 12;
    // 31 March stepped up becomes 1 April, not 30 April.
    day_fits(date, month, date.year);
    date.month = month;
}

void step_day(ClockDate &date, int direction)
{
    const int last = days_in(date.month, date.year);
    int day = date.day + direction;
    if (day > last)
        day = 1;
    if (day < 1)
        day = last;
    date.day = day;
}

// The remainder of a negative number is negative in C++, so count is added: -1 of 24 gives 23, and
// 24 gives 0.
int wrap(int value, int count) { return (value % count + count) % count; }

}  // namespace

bool clock_step(ClockDate &date, ClockField field, int direction)
{
    // Beyond the last year only "down" on the year brings the clock back.
    if (date.year > CLOCK_LAST_YEAR && !(field == ClockField::Year && direction < 0))
        return false;
    switch (field) {
    case ClockField::Year: step_year(date, direction); return true;
    case ClockField::Month: step_month(date, direction); return true;
    case ClockField::Day: step_day(date, direction); return true;
    case ClockField::Hour: date.hour = wrap(date.hour + direction, 24); return true;
    case ClockField::Minute: date.minute = wrap(date.minute + direction, 60); return true;
    case ClockField::Afternoon:
    case ClockField::Utc: return false;
    }
    return false;
}

int timezone_step(int zone, int direction) { return wrap(zone - direction, TIMEZONE_COUNT); }

time_t timezone_shift(time_t now, int from, int to)
{
    if (!timezone_valid(from) || !timezone_valid(to))
        return now;
    // The clock holds local time: going from an offset of 3600 to one of 7200 puts it 3600 seconds
    // ahead.
    return now + UTC_TIMEZONE_OFFSET[size_t(to)] - UTC_TIMEZONE_OFFSET[size_t(from)];
}
