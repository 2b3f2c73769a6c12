// Sleep, millisecond clock and date/time conversion helpers.
#include "base/qva_time.h"

#include <sys/select.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/system.log.h"
#include "platform/platform.h"

namespace {

// Converts between seconds, a six-field date and text, and supplies a short sleep, a wrapping
// millisecond clock and interval arithmetic. Parsers cut text at fixed offsets into an int array
// indexed by field, then pass it through time_fields_t to mktime; formatters go the other way from
// gmtime_r. DATE_SEQUENCE is what makes one body serve the three date orders, so an order code has
// to pass order_valid before it is used as an index. Formatting uses UTC and parsing local time,
// so a value survives the round trip unchanged just where the local zone equals UTC.
constexpr uint32_t MSEC_WRAP = 1000000;
constexpr size_t TEXT_CHARS = 19;  // "YYYY/MM/DD hh:mm:ss"

// Array positions of the fields, independent of the order in which a text shows them; F_COUNT
// sizes the arrays.
enum field_index { F_YEAR, F_MONTH, F_DAY, F_HOUR, F_MINUTE, F_SECOND, F_COUNT };

// The sequence of the three date fields in each order code.
constexpr int DATE_SEQUENCE[3][3] = {
    {F_MONTH, F_DAY, F_YEAR},  // TIME_ORDER_MDY
    {F_YEAR, F_MONTH, F_DAY},  // TIME_ORDER_YMD
    {F_DAY, F_MONTH, F_YEAR},  // TIME_ORDER_DMY
};

// Guards the row index of DATE_SEQUENCE, which has exactly these three rows.
bool order_valid(int order) { return order >= TIME_ORDER_MDY && order <= TIME_ORDER_DMY; }

int field_width(int field) { return field == F_YEAR ? 4 : 2; }

// Makes the fields addressable by index, so that a DATE_SEQUENCE row can pick them.
void to_array(const time_fields_t *f, int v[F_COUNT])
{
    v[F_YEAR] = f->year;
    v[F_MONTH] = f->month;
    v[F_DAY] = f->day;
    v[F_HOUR] = f->hour;
    v[F_MINUTE] = f->minute;
    v[F_SECOND] = f->second;
}

// The list follows the member order of time_fields_t, so reordering that struct would silently mix
// up the fields.
void from_array(const int v[F_COUNT], time_fields_t *f)
{
    *f = {v[F_YEAR], v[F_MONTH], v[F_DAY], v[F_HOUR], v[F_MINUTE], v[F_SECOND]};
}

// struct tm counts years from 1900 and months from 0: tm_year 99 and tm_mon 0 become 1999 and 1.
void fields_from_tm(const struct tm *tm, time_fields_t *f)
{
    *f = {tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec};
}

bool fields_from_seconds(time_t t, time_fields_t *f)
{
    struct tm tm;
    // gmtime_r fails when the year does not fit an int; f is then left as the caller set it, which
    // time_print relies on.
    if (!gmtime_r(&t, &tm))
        return false;
    fields_from_tm(&tm, f);
    return true;
}

// atoi of at most four characters, stopping early at a NUL.
int field_value(const char *text, size_t width)
{
    // Zero-filled and one byte longer than the longest field, so atoi finds a terminator even
    // after four copied characters.
    char copy[5] = {};
    memcpy(copy, text, strnlen(text, width < 4 ? width : 4));
    return atoi(copy);
}

// Fields are not range-checked: mktime normalises them, so month 13 becomes January of the next
// year. A result of -1 means failure but is also the valid second before the epoch.
time_t seconds_from_fields(const time_fields_t *f, time_t *out)
{
    struct tm tm = {};
    tm.tm_year = f->year - 1900;
    tm.tm_mon = f->month - 1;
    tm.tm_mday = f->day;
    tm.tm_hour = f->hour;
    tm.tm_min = f->minute;
    tm.tm_sec = f->second;
    // A negative value lets mktime work out whether daylight saving time applies; 0 would shift
    // summer times by the saving in zones that have it.
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    if (out)
        *out = t;
    return t;
}

// snprintf into buf; -1 and an empty buf when the text does not fit.
int finish_format(int written, char *buf, size_t len)
{
    // snprintf returns the length it wanted to write, so a result equal to len already means that
    // the last character was cut off. A 10-character date needs len 11.
    if (written < 0 || static_cast<size_t>(written) >= len) {
        if (len > 0)
            buf[0] = '\0';
        return -1;
    }
    return written;
}

// Expects a valid order and a non-null buf; the callers check both.
int format_date_part(const int v[F_COUNT], int order, char *buf, size_t len)
{
    const int *seq = DATE_SEQUENCE[order];
    const char *pattern = order == TIME_ORDER_YMD ? "%04d/%02d/%02d" : "%02d/%02d/%04d";
    return finish_format(snprintf(buf, len, pattern, v[seq[0]], v[seq[1]], v[seq[2]]), buf, len);
}

}  // namespace

int msleep_select(unsigned int msec)
{
    struct timeval tv;
    tv.tv_sec = msec / 1000;
    // The part below one second, in microseconds: 2500 ms gives tv_sec 2 and 2500000 % 1000000 =
    // 500000.
    tv.tv_usec = (static_cast<suseconds_t>(msec) * 1000) % 1000000;
    select(0, nullptr, nullptr, nullptr, &tv);
    return 0;
}

uint32_t get_msec_clock(void)
{
    struct timespec ts = {};
    plat_clock_gettime(CLOCK_MONOTONIC, &ts);
    // Reducing the seconds first keeps the result below MSEC_WRAP: 1234 s and 567 ms give 234 *
    // 1000 + 567 = 234567.
    return static_cast<uint32_t>((ts.tv_sec % 1000) * 1000 + ts.tv_nsec / 1000000);
}

uint32_t get_msec_elapsed(uint32_t start, uint32_t now)
{
    // A smaller now means the clock wrapped: start 999900 and now 100 give 100 + 1000000 - 999900
    // = 200 ms.
    return now >= start ? now - start : now + MSEC_WRAP - start;
}

int64_t time_diff_ms(int64_t start_sec, int64_t start_usec, int64_t end_sec, int64_t end_usec)
{
    // The microsecond difference may be negative and corrects the seconds: 1 s 900000 us to 2 s
    // 100000 us gives 1000 - 800 = 200. The division drops any fraction of a millisecond toward
    // zero.
    return (end_sec - start_sec) * 1000 + (end_usec - start_usec) / 1000;
}

int64_t time_diff_us(int64_t start_sec, int64_t start_usec, int64_t end_sec, int64_t end_usec)
{
    return (end_sec - start_sec) * 1000000 + end_usec - start_usec;
}

int64_t time_diff_ns(int64_t start_sec, int64_t start_nsec, int64_t end_sec, int64_t end_nsec)
{
    return (end_sec - start_sec) * 1000000000 + (end_nsec - start_nsec);
}

int month_from_name(const char *name)
{
    static const char *const names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!name)
        return -1;
    for (int i = 0; i < 12; i++)
        if (strcmp(name, names[i]) == 0)
            return i + 1;
    return -1;
}

int time_parse_fields(const char *text, int order, time_fields_t *out)
{
    // Requiring 19 characters up front makes every fixed offset below readable. Longer text is
    // accepted and its tail ignored.
    if (!text || !order_valid(order) || strnlen(text, TEXT_CHARS) < TEXT_CHARS)
        return -1;
    int v[F_COUNT];
    size_t pos = 0;
    // Each step skips the field and one separator. YMD reads at 0, 5 and 8, DMY at 0, 3 and 6; the
    // date takes 11 characters with its separators in each order, so the time offsets below are
    // constant.
    for (int field : DATE_SEQUENCE[order]) {
        v[field] = field_value(text + pos, field_width(field));
        pos += field_width(field) + 1;
    }
    v[F_HOUR] = field_value(text + 11, 2);
    v[F_MINUTE] = field_value(text + 14, 2);
    v[F_SECOND] = field_value(text + 17, 2);
    from_array(v, out);
    return 0;
}

time_t time_parse(const char *text, int order, time_t *out)
{
    time_fields_t f;
    // On bad input out is not written.
    if (time_parse_fields(text, order, &f) != 0)
        return -1;
    return seconds_from_fields(&f, out);
}

time_t time_parse_slots(const char *slots, size_t len, int order, time_t *out)
{
    if (!slots || !order_valid(order) || len < TIME_SLOTS_BYTES)
        return -1;
    int v[F_COUNT];
    const int *seq = DATE_SEQUENCE[order];
    // Maps slot number to field: the date part follows the order, the time part is fixed.
    const int slot_field[F_COUNT] = {seq[0], seq[1], seq[2], F_HOUR, F_MINUTE, F_SECOND};
    for (int slot = 0; slot < F_COUNT; slot++)
        v[slot_field[slot]] = field_value(slots + slot * TIME_SLOT_BYTES, TIME_SLOT_BYTES - 1);
    time_fields_t f;
    from_array(v, &f);
    return seconds_from_fields(&f, out);
}

int time_format_fields(const time_fields_t *fields, int order, char *buf, size_t len)
{
    if (!order_valid(order) || !buf)
        return -1;
    int v[F_COUNT];
    to_array(fields, v);
    // The date goes in first and its length is where the clock text starts, overwriting the date's
    // terminator. The full text needs 20 bytes.
    const int date = format_date_part(v, order, buf, len);
    if (date < 0)
        return -1;
    const int clock =
        snprintf(buf + date, len - date, " %02d:%02d:%02d", v[F_HOUR], v[F_MINUTE], v[F_SECOND]);
    // finish_format empties the text from the clock on, so the date is cleared here as well;
    // otherwise a failed call would leave a lone date behind.
    if (finish_format(clock, buf + date, len - date) < 0) {
        buf[0] = '\0';
        return -1;
    }
    return date + clock;
}

int time_format_tm(const struct tm *tm, int order, char *buf, size_t len)
{
    // Prints the fields as tm holds them, with no zone conversion.
    time_fields_t f;
    fields_from_tm(tm, &f);
    return time_format_fields(&f, order, buf, len);
}

int time_format(time_t t, int order, char *buf, size_t len)
{
    time_fields_t f;
    if (!fields_from_seconds(t, &f))
        return -1;
    return time_format_fields(&f, order, buf, len);
}

int time_format_date(time_t t, int order, char *buf, size_t len)
{
    time_fields_t f;
    // format_date_part checks neither order nor buf, so both are checked before it is reached.
    if (!order_valid(order) || !buf || !fields_from_seconds(t, &f))
        return -1;
    int v[F_COUNT];
    to_array(&f, v);
    return format_date_part(v, order, buf, len);
}

int time_format_stamp(time_t t, char *buf, size_t len)
{
    time_fields_t f;
    if (!buf || !fields_from_seconds(t, &f))
        return -1;
    return finish_format(
        snprintf(buf, len, "%04d%02d%02d%02d%02d%02d", f.year, f.month, f.day, f.hour, f.minute, f.second),
        buf, len);
}

int time_format_slots(time_t t, int order, char *buf, size_t len)
{
    time_fields_t f;
    if (!order_valid(order) || !buf || len < TIME_SLOTS_BYTES || !fields_from_seconds(t, &f))
        return -1;
    int v[F_COUNT];
    to_array(&f, v);
    const int *seq = DATE_SEQUENCE[order];
    const int slot_field[F_COUNT] = {seq[0], seq[1], seq[2], F_HOUR, F_MINUTE, F_SECOND};
    // Clears the whole area, so the bytes behind each short field are NUL too and do not carry old
    // buffer contents.
    memset(buf, 0, TIME_SLOTS_BYTES);
    for (int slot = 0; slot < F_COUNT; slot++) {
        const int field = slot_field[slot];
        // The slot size bounds the write: four digits and a NUL fill it, and a longer year is cut
        // instead of running into the next slot.
        snprintf(buf + slot * TIME_SLOT_BYTES, TIME_SLOT_BYTES, field == F_YEAR ? "%04d" : "%02d", v[field]);
    }
    return static_cast<int>(TIME_SLOTS_BYTES);
}

void time_print(time_t t, const char *label)
{
    // Zeroed so that a time that cannot be converted prints as zeros.
    time_fields_t f = {};
    fields_from_seconds(t, &f);
    if (label)
        vlog(LOG_INFO, "[%s] ", label);
    vlog(LOG_INFO, "%04d/%02d/%02d %02d/%02d/%02d\n", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

void time_print_list(const time_t *values, size_t count, const char *label)
{
    for (size_t i = 0; i < count; i++)
        time_print(values[i], label);
}

void time_print_bracketed(time_t t, const char *label) { time_print(t, label ? label : " "); }

time_t time_now(void) { return plat_time(nullptr); }

void time_now_usec(time_t *sec, long *usec)
{
    struct timeval tv = {};
    plat_gettimeofday(&tv);
    if (sec)
        *sec = tv.tv_sec;
    if (usec)
        *usec = tv.tv_usec;
}
