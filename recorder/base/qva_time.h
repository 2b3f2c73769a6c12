// Sleep, millisecond clock and date/time conversion helpers.
//
// Calendar conversions go from and to UTC (gmtime_r); parsing gives a
// local time through mktime.  No helper keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Date order codes of the text forms.
enum {
    TIME_ORDER_MDY = 0,  // month/day/year
    TIME_ORDER_YMD = 1,  // year/month/day
    TIME_ORDER_DMY = 2,  // day/month/year
};

// Sleeps with select(); a signal may end the sleep early.  Returns 0.
int msleep_select(unsigned int msec);

// Millisecond clock on the monotonic clock, 0 .. 999,999 (wraps every
// 1000 s), so setting the wall clock does not disturb intervals.
uint32_t get_msec_clock(void);
// now - start across at most one wrap; intervals of 1000 s or more
// cannot be measured.
uint32_t get_msec_elapsed(uint32_t start, uint32_t now);

int64_t time_diff_ms(int64_t start_sec, int64_t start_usec, int64_t end_sec, int64_t end_usec);
int64_t time_diff_us(int64_t start_sec, int64_t start_usec, int64_t end_sec, int64_t end_usec);
int64_t time_diff_ns(int64_t start_sec, int64_t start_nsec, int64_t end_sec, int64_t end_nsec);

// "Jan" ... "Dec" -> 1 ... 12 (exact case), anything else -1.
int month_from_name(const char *name);

// The six fields of a text date and time.
struct time_fields_t {
    int year;
    int month;  // 1..12
    int day;
    int hour;
    int minute;
    int second;
};

// Text layouts (19 characters): order 1 "YYYY/MM/DD hh:mm:ss", order 0
// "MM/DD/YYYY hh:mm:ss", order 2 "DD/MM/YYYY hh:mm:ss"; separators are not
// looked at.  Parsers return -1 for an unknown order or a short text.
int time_parse_fields(const char *text, int order, time_fields_t *out);
// Local-time seconds of the text (also stored through out when not null);
// -1 on bad input.
time_t time_parse(const char *text, int order, time_t *out);
// The same from the slotted form written by time_format_slots.
time_t time_parse_slots(const char *slots, size_t len, int order, time_t *out);

// Formatters return the characters written, or -1 (nothing written) for
// an unknown order or a buffer too small.
int time_format_fields(const time_fields_t *fields, int order, char *buf, size_t len);
int time_format_tm(const struct tm *tm, int order, char *buf, size_t len);
int time_format(time_t t, int order, char *buf, size_t len);
int time_format_date(time_t t, int order, char *buf, size_t len);
// "YYYYMMDDhhmmss" in every order.
int time_format_stamp(time_t t, char *buf, size_t len);

// Six NUL-terminated fields 5 bytes apart: the date fields in the order's
// sequence at 0, 5, 10, then hour, minute, second at 15, 20, 25.
constexpr size_t TIME_SLOT_BYTES = 5;
constexpr size_t TIME_SLOTS_BYTES = 6 * TIME_SLOT_BYTES;
int time_format_slots(time_t t, int order, char *buf, size_t len);

// "[label] YYYY/MM/DD hh/mm/ss" lines on stdout (no brackets without a
// label); the list form prints one line per value; the bracket form always
// prints the brackets, with " " for a missing label.
void time_print(time_t t, const char *label);
void time_print_list(const time_t *values, size_t count, const char *label);
void time_print_bracketed(time_t t, const char *label);

// Wall clock.
time_t time_now(void);
void time_now_usec(time_t *sec, long *usec);
