// NMEA 0183 sentence parser: sentence checks, field split, table dispatch and
// the RMC/GGA/GLL/ZDA (and, for the GUI, GSA/GSV) decoders; geoid separation
// and UTC conversion.
#include "event/nmea/event.nmea.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// One RMC decoder serves both tables, so the unit of fix.speed depends on the table used: 10 knots
// become 18.52 km/h through the recorder's rows and about 5.14 m/s through the GUI's.
constexpr double KNOTS_TO_KMH = 1.852;
constexpr double KNOTS_TO_MS = 0.51444444;

bool is_empty(const char *f) { return f[0] == '\0'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_field(const char *f, const char *text) { return std::strcmp(f, text) == 0; }

// The scan stops at the first non-digit, and the terminating NUL is one, so a field shorter than n
// is refused without reading past its end.
bool digits(const char *f, int n)
{
    for (int i = 0; i < n; ++i)
        if (!is_digit(f[i]))
            return false;
    return true;
}

// Checks nothing itself; callers run digits() over the same characters first.
int two_digits(const char *f) { return (f[0] - '0') * 10 + (f[1] - '0'); }

// Numbers from outside: an empty field reads as 0, anything that is not
// wholly a finite number makes the sentence garbled.
bool read_double(const char *f, double *out)
{
    *out = 0;
    if (is_empty(f))
        return true;
    // strtod would also take leading blanks and words such as "nan" or "inf"; the first character
    // rules those out.
    if (!is_digit(f[0]) && f[0] != '-' && f[0] != '+' && f[0] != '.')
        return false;
    char *end = nullptr;
    const double v = std::strtod(f, &end);
    // A lone "-" converts nothing and leaves end on the sign, so it fails here, as do trailing
    // characters. The finite test catches "-inf" and overflow such as 1e999.
    if (*end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool read_int(const char *f, int32_t *out)
{
    *out = 0;
    if (is_empty(f))
        return true;
    if (!is_digit(f[0]) && f[0] != '-' && f[0] != '+')
        return false;
    char *end = nullptr;
    // Base 10 is fixed so that zero-padded fields such as "08" read as 8 and not as octal. On
    // overflow strtoll returns its 64-bit limit, which the 32-bit range test below refuses.
    const long long v = std::strtoll(f, &end, 10);
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// mon counts from 0 and year is the full year. A month outside 0..11 answers 31 instead of
// indexing past the table.
int days_in_month(int mon, int year)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mon < 0 || mon > 11)
        return 31;
    return (mon == 1 && is_leap(year)) ? 29 : days[mon];
}

// Midnight passed in a sentence without a date. With the year known the
// date is carried into the next month and year so that the date handed on
// with each frame stays a real one.
void advance_day(struct tm *utc)
{
    ++utc->tm_mday;
    // tm_year 0 means the year is not known yet. The length of February can't be told then, so the
    // day merely counts up until a date sentence replaces it.
    if (utc->tm_year == 0 || utc->tm_mday <= days_in_month(utc->tm_mon, utc->tm_year + 1900))
        return;
    utc->tm_mday = 1;
    // 31 December 2023 (mday 31, mon 11, year 123) becomes mday 1, mon 0, year 124.
    if (++utc->tm_mon > 11) {
        utc->tm_mon = 0;
        ++utc->tm_year;
    }
}

// hhmmss[.fff]
bool merge_time(const char *f, gps_parser_t *w)
{
    if (!digits(f, 6))
        return false;
    const char *rest = f + 6;
    if (*rest == '.')
        for (++rest; is_digit(*rest); ++rest) {
        }
    if (*rest != '\0')
        return false;
    const int hour = two_digits(f), min = two_digits(f + 2), sec = two_digits(f + 4);
    // Second 60 is let through for leap seconds; nmea_mkgmtime counts it as the first second of
    // the next minute.
    if (hour > 23 || min > 59 || sec > 60)
        return false;
    // An hour lower than the stored one is taken as midnight: 235959 followed by 000000 moves the
    // day on. This must compare before tm_hour is overwritten below.
    if (hour < w->utc.tm_hour)
        advance_day(&w->utc);
    w->utc.tm_hour = hour;
    w->utc.tm_min = min;
    w->utc.tm_sec = sec;
    // The text from the seconds onwards is read as one decimal and the whole seconds are taken
    // off: "123519.25" gives 19.25 - 19 = 0.25.
    w->subseconds = std::atof(f + 4) - sec;
    return true;
}

// ddmmyy. The two-digit year is 20yy; it replaces the stored year when that
// is unknown or ends in other digits (a new year, or a first date that was
// wrong), and otherwise leaves a century taken from ZDA alone.
bool merge_date(const char *f, gps_parser_t *w)
{
    if (!digits(f, 6) || f[6] != '\0')
        return false;
    const int day = two_digits(f), mon = two_digits(f + 2), yy = two_digits(f + 4);
    if (day < 1 || day > 31 || mon < 1 || mon > 12)
        return false;
    w->utc.tm_mday = day;
    w->utc.tm_mon = mon - 1;
    // The test for 0 is not covered by the modulo: with an unknown year and yy 00, 0 % 100 equals
    // yy and the year would stay unknown instead of becoming 100 (2000). A stored 224 (2124) with
    // yy 24 is kept.
    if (w->utc.tm_year == 0 || w->utc.tm_year % 100 != yy)
        w->utc.tm_year = yy + 100;
    return true;
}

// Turns the merged date and time into fix.time and returns the mask bits for it. Until a date has
// supplied the year it returns 0 and leaves fix.time as it was.
uint32_t update_fix_time(gps_parser_t *w)
{
    if (w->utc.tm_year == 0)
        return 0;
    const double t = static_cast<double>(nmea_mkgmtime(&w->utc)) + w->subseconds;
    w->fix.time = t;
    uint32_t mask = NMEA_TIME;
    // Sentences with the same time belong to one cycle: if RMC and then GGA both carry 12:35:19,
    // only the first one reports NMEA_CYCLE.
    if (t != w->last_fix_time)
        mask |= NMEA_CYCLE;
    w->last_fix_time = t;
    return mask;
}

// Merges the time field when present and then updates the fix time.
bool merge_time_field(const char *f, gps_parser_t *w, uint32_t *mask)
{
    if (is_empty(f))
        return true;
    if (!merge_time(f, w))
        return false;
    *mask |= update_fix_time(w);
    return true;
}

// (d)ddmm.mmm with its hemisphere letter; an empty value keeps the stored one.
bool read_coordinate(const char *value, const char *hemisphere, const char *negative, const char *positive,
                     double limit, double *out)
{
    if (is_empty(value))
        return true;
    double v = 0;
    // The sign comes from the hemisphere letter alone, so a negative number is garbled. An empty
    // value has already returned, and from here on the letter is required.
    if (!read_double(value, &v) || v < 0)
        return false;
    const bool neg = is_field(hemisphere, negative);
    if (!neg && !is_field(hemisphere, positive))
        return false;
    // 4807.038 splits into floor(48.07038) = 48 degrees and 7.038 minutes, which gives 48 + 7.038
    // / 60 = 48.1173.
    const double degrees = std::floor(v / 100);
    const double minutes = (v / 100 - degrees) * 100;
    double c = degrees + minutes / 60;
    // 4875.0 is refused because its minutes reach 60. 9000.0 is exactly 90 and passes as a
    // latitude, while 9000.6 gives 90.01 and does not.
    if (minutes >= 60 || c > limit)
        return false;
    if (neg)
        c = -c;
    if (c != *out)
        *out = c;
    return true;
}

// f points at four consecutive fields: latitude, its letter, longitude, its letter. The latitude
// is already stored when the longitude fails, so on false the caller has to drop w; the decoders
// do so by returning NMEA_MALFORMED.
bool read_position(const char *const f[], gps_parser_t *w)
{
    return read_coordinate(f[0], f[1], "S", "N", 90, &w->fix.latitude) &&
           read_coordinate(f[2], f[3], "W", "E", 180, &w->fix.longitude);
}

// Fix status at least "fix" and mode at least 2D, as RMC and GLL report.
uint32_t raise_to_2d(gps_parser_t *w, int32_t status)
{
    uint32_t mask = 0;
    if (w->fix_status != status) {
        w->fix_status = status;
        mask |= NMEA_FIXSTATUS;
    }
    // Only a mode below 2D is raised. A 3D mode found by GGA or GSA survives the RMC or GLL that
    // follows it, and the mask bits are set only for values that really changed.
    if (w->fix.mode <= GPS_MODE_NO_FIX) {
        w->fix.mode = GPS_MODE_2D;
        mask |= NMEA_MODE;
    }
    return mask;
}

// A void RMC lowers status and mode but reads none of the other fields, so position, speed and
// time keep their last values. A mode already below "no fix" is left alone.
uint32_t rmc_void(gps_parser_t *w)
{
    uint32_t mask = NMEA_ONLINE;
    if (w->fix_status != GPS_STATUS_NO_FIX) {
        w->fix_status = GPS_STATUS_NO_FIX;
        mask |= NMEA_FIXSTATUS;
    }
    if (w->fix.mode > GPS_MODE_NO_FIX) {
        w->fix.mode = GPS_MODE_NO_FIX;
        mask |= NMEA_MODE;
    }
    return mask;
}

// RMC: time 1, status 2, position 3-6, knots 7, track 8, date 9.
int32_t decode_rmc(int count, const char *const f[], gps_parser_t *w, double knots_to_speed)
{
    if (is_field(f[2], "V"))
        return static_cast<int32_t>(rmc_void(w));
    // Any other status letter changes no fix data. The result 0 is not negative, so
    // nmea_parse_with still records the tag and length.
    if (!is_field(f[2], "A"))
        return 0;
    uint32_t mask = 0;
    // The date is field 9, so it takes ten fields to hold it. The table admits RMC from eight, and
    // such a short sentence still delivers position and speed but leaves the clock alone.
    if (count >= 10 && !is_empty(f[1])) {
        // Time before date, so the date in the sentence wins over a rollover.
        if (!merge_time(f[1], w) || (!is_empty(f[9]) && !merge_date(f[9], w)))
            return NMEA_MALFORMED;
        mask |= update_fix_time(w);
    }
    // Empty speed and track fields read as 0 and overwrite the stored values, whereas an empty
    // coordinate keeps the stored one.
    double knots = 0, track = 0;
    if (!read_position(&f[3], w) || !read_double(f[7], &knots) || !read_double(f[8], &track))
        return NMEA_MALFORMED;
    w->fix.speed = knots * knots_to_speed;
    w->fix.track = track;
    mask |= NMEA_LATLON | NMEA_SPEED | NMEA_TRACK;
    // RMC can't tell a plain fix from a better one, so it only lifts "no fix" and otherwise passes
    // the stored status back, which raise_to_2d then sees as unchanged.
    const int32_t status = w->fix_status == GPS_STATUS_NO_FIX ? GPS_STATUS_FIX : w->fix_status;
    return static_cast<int32_t>(mask | raise_to_2d(w, status));
}

// The phrase table holds plain function pointers with no room for a factor, hence one thin wrapper
// per speed unit.
int32_t decode_rmc_kmh(int count, const char *const f[], gps_parser_t *w)
{
    return decode_rmc(count, f, w, KNOTS_TO_KMH);
}

int32_t decode_rmc_ms(int count, const char *const f[], gps_parser_t *w)
{
    return decode_rmc(count, f, w, KNOTS_TO_MS);
}

// Takes the previous altitude and time as arguments because fix.time already holds this sentence's
// time when it is called.
uint32_t gga_altitude(double altitude, double prev_altitude, double prev_time, gps_parser_t *w)
{
    uint32_t mask = NMEA_ALTITUDE | NMEA_CLIMB;
    w->fix.altitude = altitude;
    if (w->fix.mode <= GPS_MODE_2D) {
        w->fix.mode = GPS_MODE_3D;
        mask |= NMEA_MODE;
    }
    const double dt = w->fix.time - prev_time;
    // Climbing from 100 m to 105 m in 2 s gives 2.5. With no earlier altitude (NaN), or when the
    // time is repeated or missing so that dt is 0, climb is 0 instead of NaN or a division by
    // zero.
    w->fix.climb = (std::isnan(prev_altitude) || dt == 0) ? 0 : (altitude - prev_altitude) / dt;
    return mask;
}

// GGA: time 1, position 2-5, quality 6, satellites 7, HDOP 8, altitude 9,
// geoid separation 11.
int32_t decode_gga(int, const char *const f[], gps_parser_t *w)
{
    int32_t quality = 0, satellites = 0;
    if (!read_int(f[6], &quality))
        return NMEA_MALFORMED;
    // The quality digit is stored unchanged as the fix status. An empty field reads as 0, and at 0
    // or below only the status is reported: mode, position and satellite count stay as they were.
    w->fix_status = quality;
    if (quality <= 0)
        return NMEA_FIXSTATUS;
    uint32_t mask = NMEA_FIXSTATUS | NMEA_LATLON;
    // These must be saved before merge_time_field and gga_altitude overwrite them; otherwise dt
    // would come out as 0 and climb with it.
    const double prev_time = w->fix.time, prev_altitude = w->fix.altitude;
    double altitude = 0, separation = 0;
    if (!merge_time_field(f[1], w, &mask) || !read_position(&f[2], w) || !read_int(f[7], &satellites) ||
        !read_double(f[9], &altitude) || !read_double(f[11], &separation) || satellites < 0)
        return NMEA_MALFORMED;
    w->satellites_used = satellites;
    if (!is_empty(f[9])) {
        mask |= gga_altitude(altitude, prev_altitude, prev_time, w);
    } else if (w->fix.mode == GPS_MODE_3D) {
        // A fix without an altitude can't count as 3D; lower modes need no change.
        w->fix.mode = GPS_MODE_2D;
        mask |= NMEA_MODE;
    }
    // The receiver's own separation wins. The grid estimate fills in for an empty field and uses
    // the position merged just above.
    w->separation = is_empty(f[11]) ? nmea_geoid_separation(w->fix.latitude, w->fix.longitude) : separation;
    return static_cast<int32_t>(mask);
}

// GLL: position 1-4, time 5, status 6, mode indicator 7 (NMEA 2.3 and later).
int32_t decode_gll(int count, const char *const f[], gps_parser_t *w)
{
    // Receivers older than the mode indicator send seven fields; the empty text then counts as
    // neither "N" nor "D", and status "A" alone decides.
    const char *mode = count >= 8 ? f[7] : "";
    if (!is_field(f[6], "A") || is_field(mode, "N"))
        return NMEA_REJECTED;
    uint32_t mask = NMEA_LATLON;
    if (!merge_time_field(f[5], w, &mask) || !read_position(&f[1], w))
        return NMEA_MALFORMED;
    const int32_t status = is_field(mode, "D") ? GPS_STATUS_DGPS_FIX : GPS_STATUS_FIX;
    // Unlike RMC, GLL reports the fix status every time, even when raise_to_2d found it unchanged.
    return static_cast<int32_t>(mask | raise_to_2d(w, status) | NMEA_FIXSTATUS);
}

// ZDA: time 1, day 2, month 3, four-digit year 4.
int32_t decode_zda(int, const char *const f[], gps_parser_t *w)
{
    int32_t day = 0, mon = 0, year = 0;
    // The time is mandatory here, since an empty field fails merge_time. digits() refuses signs
    // and empty fields that read_int would accept. merge_time may move the day on at midnight, but
    // the date stored below replaces it.
    if (!merge_time(f[1], w) || !digits(f[2], 2) || !digits(f[3], 2) || !digits(f[4], 4) ||
        !read_int(f[2], &day) || !read_int(f[3], &mon) || !read_int(f[4], &year) || day < 1 || day > 31 ||
        mon < 1 || mon > 12 || year < 1970)
        return NMEA_MALFORMED;
    w->utc.tm_mday = day;
    w->utc.tm_mon = mon - 1;
    // 2024 is stored as 124. The lower limit of 1970 keeps this value at 70 or more, so it can't
    // collide with 0, the mark for an unknown year.
    w->utc.tm_year = year - 1900;
    return static_cast<int32_t>(update_fix_time(w));
}

// Returns 0 without reading anything, so the sentence still becomes the state's tag. A row with a
// null decoder instead answers NMEA_ONLINE and leaves the state untouched.
int32_t decode_pgrme(int, const char *const[], gps_parser_t *) { return 0; }

// satellites_visible is also the index at which decode_gsv appends, so zeroing it starts a new
// list. The list of used satellites from GSA is not affected.
void clear_in_view(gps_parser_t *w)
{
    w->satellites_visible = 0;
    std::memset(w->prn, 0, sizeof w->prn);
    std::memset(w->elevation, 0, sizeof w->elevation);
    std::memset(w->azimuth, 0, sizeof w->azimuth);
    std::memset(w->snr, 0, sizeof w->snr);
}

// NMEA 4.10 ends GSA and GSV with a one-digit system or signal id.
bool is_system_id(const char *f)
{
    // strchr also finds the terminating NUL, so an empty field must be ruled out before the
    // search.
    return f[0] != '\0' && f[1] == '\0' && std::strchr("0123456789ABCDEF", f[0]) != nullptr;
}

// GSA: mode 2, PRNs 3.., then PDOP, HDOP, VDOP (and the 4.10 system id).
int32_t decode_gsa(int count, const char *const f[], gps_parser_t *w)
{
    if (count < 17)
        return NMEA_ONLINE;
    // last is the VDOP field. The usual 18 fields give 17; with a system id there are 19 and the
    // last one is skipped, again giving 17. A one-digit VDOP in an 18-field sentence is not
    // mistaken for an id.
    const int last = (count >= 19 && is_system_id(f[count - 1])) ? count - 2 : count - 1;
    uint32_t mask = NMEA_USEDLIST | NMEA_DOP;
    if (f[2][0] == 'E') {
        w->fix.mode = GPS_MODE_NOT_SEEN;
    } else {
        int32_t mode = 0;
        if (!read_int(f[2], &mode) || mode < GPS_MODE_NOT_SEEN || mode > GPS_MODE_3D)
            return NMEA_MALFORMED;
        w->fix.mode = mode;
        mask |= NMEA_MODE;
    }
    if (!read_double(f[last - 2], &w->pdop) || !read_double(f[last - 1], &w->hdop) ||
        !read_double(f[last], &w->vdop))
        return NMEA_MALFORMED;
    int used = 0;
    std::memset(w->used, 0, sizeof w->used);
    // The PRNs end just before PDOP: with last = 17 the loop covers fields 3 to 14, twelve slots.
    // Empty slots read as 0 and are skipped, so the used list is packed from the front.
    for (int i = 3; i <= last - 3; ++i) {
        int32_t prn = 0;
        if (!read_int(f[i], &prn))
            return NMEA_MALFORMED;
        if (prn > 0 && used < GPS_MAX_CHANNELS)
            w->used[used++] = prn;
    }
    // Replaces the count that GGA may have stored.
    w->satellites_used = used;
    return static_cast<int32_t>(mask);
}

// GSV: sentence count 1, part 2, in view 3, then whole groups of PRN,
// elevation, azimuth and SNR (a 4.10 signal id after them is no group).
int32_t decode_gsv(int count, const char *const f[], gps_parser_t *w)
{
    int32_t total = 0, part = 0;
    // The table sets no minimum for GSV, so the field count is checked here. A part number outside
    // 1..total discards the list gathered so far.
    if (count <= 3 || !read_int(f[1], &total) || !read_int(f[2], &part) || part < 1 || total < part) {
        clear_in_view(w);
        return NMEA_REJECTED;
    }
    // Later parts append to what earlier ones left in the state, so only part 1 may clear it.
    if (part == 1)
        clear_in_view(w);
    w->gsv_count = total;
    w->gsv_part = part;
    // With 20 fields the groups start at 4, 8, 12 and 16. A signal id makes it 21, and a group at
    // 20 would need field 23, so the loop ends.
    for (int i = 4; i + 3 < count && w->satellites_visible < GPS_MAX_CHANNELS; i += 4) {
        const int n = w->satellites_visible;
        if (!read_int(f[i], &w->prn[n]) || !read_int(f[i + 1], &w->elevation[n]) ||
            !read_int(f[i + 2], &w->azimuth[n]) || !read_int(f[i + 3], &w->snr[n]))
            return NMEA_MALFORMED;
        // A group with PRN 0 or an empty PRN doesn't advance the index, and the next group reuses
        // its slot.
        if (w->prn[n] != 0)
            ++w->satellites_visible;
    }
    // The list isn't complete yet. NMEA_REJECTED must not be negative, because nmea_parse_with
    // drops the work copy for a negative mask and the groups gathered here would be lost before
    // the next part.
    if (part < total)
        return NMEA_REJECTED;
    // One azimuth other than 0 is enough to publish the list. If all are zero or empty, or no
    // satellite was listed, it is thrown away.
    for (int i = 0; i < w->satellites_visible; ++i)
        if (w->azimuth[i] != 0)
            return NMEA_SATELLITE;
    clear_in_view(w);
    return NMEA_REJECTED;
}

// name, minimum fields, decoder in the recorder, decoder in the GUI.
#define NMEA_PHRASES(X) \
    X("RMC", 8, decode_rmc_kmh, decode_rmc_ms) \
    X("GGA", 13, decode_gga, decode_gga) \
    X("GLL", 7, decode_gll, decode_gll) \
    X("GSA", 17, nullptr, decode_gsa) \
    X("GSV", 0, nullptr, decode_gsv) \
    X("VTG", 0, nullptr, nullptr) \
    X("ZDA", 7, decode_zda, decode_zda) \
    X("PGRMC", 0, nullptr, nullptr) \
    X("PGRME", 7, decode_pgrme, decode_pgrme) \
    X("PGRMI", 0, nullptr, nullptr) \
    X("PGRMO", 0, nullptr, nullptr)

#define NMEA_COUNT_ROW(name, min, vidrec, dashui) +1
// Each row expands to +1, so the sum is the number of rows, eleven here. A row added without
// raising NMEA_PHRASE_COUNT stops the build.
static_assert(0 NMEA_PHRASES(NMEA_COUNT_ROW) == NMEA_PHRASE_COUNT);

int hex_value(char c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Cuts the copy at its checksum or first control character and checks the
// checksum when there is one: the XOR of everything between '$' and '*' as
// two hex digits. Text after a control character other than line-end
// padding means the line was garbled.
bool cut_and_check(char *s)
{
    unsigned sum = 0;
    char *end = s + 1;
    // The cast matters where char is signed: bytes from 128 up would be negative and would end the
    // sentence like control characters.
    for (; *end != '\0' && *end != '*' && static_cast<unsigned char>(*end) >= 32; ++end)
        sum ^= static_cast<unsigned char>(*end);
    if (*end == '*') {
        const int high = hex_value(end[1]);
        // The second digit is read only after the first proved valid. In a sentence ending right
        // after '*', end[1] is the NUL and end[2] lies beyond it.
        const int low = high < 0 ? -1 : hex_value(end[2]);
        if (low < 0 || static_cast<unsigned>(high * 16 + low) != sum)
            return false;
    } else {
        // Without a checksum the sentence is accepted if only blanks and control characters
        // follow, such as the CR and LF of the line end.
        for (const char *p = end; *p != '\0'; ++p)
            if (static_cast<unsigned char>(*p) > 32)
                return false;
    }
    *end = '\0';
    return true;
}

// Splits at the commas; slots past the count read as empty fields.
int split_fields(char *s, const char *field[NMEA_MAX_FIELDS])
{
    int count = 1;
    field[0] = s + 1;
    for (char *p = s + 1; *p != '\0'; ++p) {
        if (*p != ',')
            continue;
        *p = '\0';
        // Commas beyond the last slot are still turned into NULs, so the last field ends where it
        // should, but the count stays at NMEA_MAX_FIELDS.
        if (count < NMEA_MAX_FIELDS)
            field[count++] = p + 1;
    }
    // Lets decoders read an optional field such as f[11] without checking the count first.
    for (int i = count; i < NMEA_MAX_FIELDS; ++i)
        field[i] = "";
    return count;
}

// A three-letter name matches any two-letter talker; proprietary addresses
// ('P' and a maker code) only match their full name, so that PGRMC is never
// read as an RMC.
const nmea_phrase_t *find_phrase(const nmea_table_t &table, const char *address)
{
    // The length test keeps address + 2 inside the string. GPRMC and GNRMC both match RMC, while
    // PGRMC, whose tail is also RMC, is held back by its 'P'.
    const bool talker = std::strlen(address) >= 2 && address[0] != 'P';
    for (const nmea_phrase_t &row : table) {
        const bool match = std::strlen(row.name) == 3 ? talker && is_field(address + 2, row.name)
                                                      : is_field(address, row.name);
        if (match)
            return &row;
    }
    return nullptr;
}

}  // namespace

#define NMEA_VIDREC_ROW(name, min, vidrec, dashui) {name, min, vidrec},
#define NMEA_DASHUI_ROW(name, min, vidrec, dashui) {name, min, dashui},
// Both tables come from the same list, so names, order and minimum counts agree and only the
// decoders differ. The recorder's rows for GSA and GSV have none.
const nmea_table_t nmea_phrases_vidrec = {NMEA_PHRASES(NMEA_VIDREC_ROW)};
const nmea_table_t nmea_phrases_dashui = {NMEA_PHRASES(NMEA_DASHUI_ROW)};

// Returns 0 for text that isn't a sentence or has an unknown name, NMEA_ONLINE for a sentence that
// is recognisable but unusable, and otherwise the decoder's mask of what it delivered.
uint32_t nmea_parse_with(const nmea_table_t &table, const char *sentence, gps_parser_t *state)
{
    if (sentence == nullptr || state == nullptr || sentence[0] != '$')
        return 0;
    // Looking one character past the limit is enough to tell an over-long sentence, without
    // scanning the rest of it.
    const size_t length = strnlen(sentence, NMEA_MAX_SENTENCE + 1);
    if (length > NMEA_MAX_SENTENCE)
        return NMEA_ONLINE;
    // The checks and the split write NULs into the text, so they work on a copy. The field
    // pointers point into it and are valid only during this call.
    char copy[NMEA_MAX_SENTENCE + 1];
    std::memcpy(copy, sentence, length);
    copy[length] = '\0';
    if (!cut_and_check(copy))
        return NMEA_ONLINE;
    const char *field[NMEA_MAX_FIELDS];
    const int count = split_fields(copy, field);
    const nmea_phrase_t *row = find_phrase(table, field[0]);
    if (row == nullptr)
        return 0;
    if (row->decoder == nullptr || count < row->min_fields)
        return NMEA_ONLINE;
    // Decode into a copy; a garbled field leaves the caller's state as it was.
    gps_parser_t work = *state;
    const int32_t mask = row->decoder(count, field, &work);
    if (mask < 0)
        return NMEA_ONLINE;
    *state = work;
    // strncpy leaves no terminator when the name fills the space, so the last byte is set by hand.
    // The length stored below is that of the sentence as passed in, checksum and any line end
    // included.
    std::strncpy(state->tag, row->name, sizeof state->tag - 1);
    state->tag[sizeof state->tag - 1] = '\0';
    state->sentence_length = static_cast<int32_t>(length);
    return static_cast<uint32_t>(mask);
}

uint32_t nmea_parse_sentence(const char *sentence, gps_parser_t *state)
{
    return nmea_parse_with(nmea_phrases_vidrec, sentence, state);
}

namespace {

constexpr int GEOID_ROWS = 19;  // latitude -90 + 10 row
constexpr int GEOID_COLS = 37;  // longitude -180 + 10 column

// WGS-84 geoid heights in metres on a 10-degree grid (Defense Mapping Agency,
// 1987); the last column repeats the first (180 = -180).
const int8_t kGeoid[GEOID_ROWS][GEOID_COLS] = {
    {-30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30,
     -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30},  // -90
    {-53, -54, -55, -52, -48, -42, -38, -38, -29, -26, -26, -24, -23, -21, -19, -16, -12, -8, -4,
     -1,  1,   4,   4,   6,   5,   4,   2,   -6,  -15, -24, -33, -40, -48, -50, -53, -52, -53},  // -80
    {-61, -60, -61, -55, -49, -44, -38, -31, -25, -16, -6,  1,   4,   5,   4,   2,   6,   12, 16,
     16,  17,  21,  20,  26,  26,  22,  16,  10,  -1,  -16, -29, -36, -46, -55, -54, -59, -61},  // -70
    {-45, -43, -37, -32, -30, -26, -23, -22, -16, -10, -2,  10,  20,  20,  21,  24,  22,  17, 16,
     19,  25,  30,  35,  35,  33,  30,  27,  10,  -2,  -14, -23, -30, -33, -29, -35, -43, -45},  // -60
    {-15, -18, -18, -16, -17, -15, -10, -10, -8, -2, 6,   14,  13,  3,   3,   10,  20,  27, 25,
     26,  34,  39,  45,  45,  38,  39,  28,  13, -1, -15, -22, -22, -18, -15, -14, -10, -15},  // -50
    {21, 6,  1,  -7, -12, -12, -12, -10, -7, -1,  8,   23,  15,  -2,  -6, 6, 21, 24, 18,
     26, 31, 33, 39, 41,  30,  24,  13,  -2, -20, -32, -33, -27, -14, -2, 5, 20, 21},  // -40
    {46, 22, 5,  -2, -8, -13, -10, -7, -4,  1,   9,   32,  16,  4,  -8, 4,  12, 15, 22,
     27, 34, 29, 14, 15, 15,  7,   -9, -25, -37, -39, -23, -14, 15, 33, 34, 45, 46},  // -30
    {51, 27, 10, 0,  -9,  -11, -5,  -2,  -3,  -1,  9,   35, 20, -5, -6, -5, 0,  13, 17,
     23, 21, 8,  -9, -10, -11, -20, -40, -47, -45, -25, 5,  23, 45, 58, 57, 63, 51},  // -20
    {36, 22, 11,  6,   -1,  -8,  -10, -8,  -11, -9,  1, 32, 4,  -18, -13, -9, 4,  14, 12,
     13, -2, -14, -25, -32, -38, -60, -75, -63, -26, 0, 35, 52, 68,  76,  64, 52, 36},  // -10
    {22, 16,  17, 13,  1,   -12, -23, -20,  -14, -3, 14, 10, -15, -27, -18, 3,  12, 20, 18,
     12, -13, -9, -28, -49, -62, -89, -102, -63, -9, 33, 58, 73,  74,  63,  50, 32, 22},  // +0
    {13, 12, 11, 2,  -11, -28, -38, -29, -10, 3,   1,  -11, -41, -42, -16, 3,  17, 33, 22,
     23, 2,  -3, -7, -36, -59, -90, -95, -63, -24, 12, 53,  60,  58,  46,  36, 26, 13},  // +10
    {5,  10, 7, -7, -23, -39, -47, -34, -9,  -10, -20, -45, -48, -32, -9, 17, 25, 31, 31,
     26, 15, 6, 1,  -29, -44, -61, -67, -59, -36, -11, 21,  39,  49,  39, 22, 10, 5},  // +20
    {-7, -5, -8, -15, -28, -40, -42, -29, -22, -26, -32, -51, -40, -17, 17, 31, 34, 44, 36,
     28, 29, 17, 12,  -20, -15, -40, -33, -34, -34, -28, 7,   29,  43,  20, 4,  -6, -7},  // +30
    {-12, -10, -13, -20, -31, -34, -21, -16, -26, -34, -33, -35, -26, 2,  33, 59, 52,  51, 52,
     48,  35,  40,  33,  -9,  -28, -39, -48, -59, -50, -28, 3,   23,  37, 18, -1, -11, -12},  // +40
    {-8, 8,  8,  1,  -11, -19, -16, -18, -22, -35, -40, -26, -12, 24, 45, 63, 62, 59, 47,
     48, 42, 28, 12, -10, -19, -33, -43, -42, -43, -29, -2,  17,  23, 22, 6,  2,  -8},  // +50
    {2,  9,  17, 10, 13, 1,  -14, -30, -39, -46, -42, -21, 6,  29, 49, 65, 60, 57, 47,
     41, 21, 18, 14, 7,  -3, -22, -29, -32, -32, -26, -15, -2, 13, 17, 19, 6,  2},  // +60
    {2,  2,  1,  -1, -3, -7, -14, -24, -27, -25, -19, 3,   24, 37, 47, 60, 61, 58, 51,
     43, 29, 20, 12, 5,  -2, -10, -14, -12, -10, -14, -12, -6, -2, 3,  6,  4,  2},  // +70
    {3,  1,  -2, -3, -3, -3, -1, 3, 1, 5,  9,  11, 19, 27, 31, 34, 33, 34, 33,
     34, 28, 23, 17, 13, 9,  4,  4, 1, -2, -2, 0,  2,  3,  2,  1,  1,  3},  // +80
    {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
     13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13},  // +90
};

double geoid_at(int row, int col) { return kGeoid[row][col]; }

}  // namespace

double nmea_geoid_separation(double latitude, double longitude)
{
    // Clamping with fmax and fmin would turn a NaN into a limit and give a height for an unknown
    // position.
    if (std::isnan(latitude) || std::isnan(longitude))
        return NAN;
    const double y = std::fmin(std::fmax(latitude, -90.0), 90.0);
    const double x = std::fmin(std::fmax(longitude, -180.0), 180.0);
    const int ilat = static_cast<int>(std::floor((y + 90) / 10));
    const int ilon = static_cast<int>(std::floor((x + 180) / 10));
    // Latitude 90 gives row 18 and longitude 180 column 36, which have no neighbour. The second
    // index then equals the first, and the cases below avoid dividing by a zero width.
    const int ilat2 = ilat < GEOID_ROWS - 1 ? ilat + 1 : ilat;
    const int ilon2 = ilon < GEOID_COLS - 1 ? ilon + 1 : ilon;
    const double x1 = 10.0 * ilon - 180, x2 = 10.0 * ilon2 - 180;
    const double y1 = 10.0 * ilat - 90, y2 = 10.0 * ilat2 - 90;
    const double z11 = geoid_at(ilat, ilon), z12 = geoid_at(ilat, ilon2);
    const double z21 = geoid_at(ilat2, ilon), z22 = geoid_at(ilat2, ilon2);
    if (x1 == x2 && y1 == y2)
        return z11;
    // On the last row only the longitude is interpolated, and on the last column only the
    // latitude.
    if (y1 == y2)
        return (z22 * (x - x1) + z11 * (x2 - x)) / (x2 - x1);
    if (x1 == x2)
        return (z22 * (y - y1) + z11 * (y2 - y)) / (y2 - y1);
    // Each corner is weighted by the area opposite it. Latitude 45, longitude 5 lies midway
    // between 52, 48, 47 and 48 (rows 13 and 14, columns 18 and 19), so the result is their mean,
    // 48.75.
    return (z22 * (y - y1) * (x - x1) + z12 * (y2 - y) * (x - x1) + z21 * (y - y1) * (x2 - x) +
            z11 * (y2 - y) * (x2 - x)) /
           ((y2 - y1) * (x2 - x1));
}

// Reads the fields as UTC whatever the local time zone is, and leaves t unchanged, unlike mktime.
int64_t nmea_mkgmtime(const struct tm *t)
{
    static const int64_t cumulative[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Months outside 0..11 carry into the year (floored, so never a
    // negative index).
    const int64_t mon = t->tm_mon;
    // Month -1 gives carry -1 and month 11, December of the year before; month 12 gives carry 1
    // and month 0.
    const int64_t carry = mon >= 0 ? mon / 12 : -((11 - mon) / 12);
    const int64_t month = mon - carry * 12;
    const int64_t year = 1900 + static_cast<int64_t>(t->tm_year) + carry;
    // The quotients count leap days as if the year's own had already passed. For 1 March 2000: 30
    // * 365 + 59 + 8 - 1 + 1 = 11017 days.
    int64_t days = (year - 1970) * 365 + cumulative[month] + (year - 1968) / 4 - (year - 1900) / 100 +
                   (year - 1600) / 400;
    // In January and February the leap day is still to come, so it is taken off again: 1 January
    // 2000 is 10950 + 8 - 1 = 10957 days.
    if (month < 2 && is_leap(static_cast<int>(year)))
        --days;
    days += t->tm_mday - 1;
    // days is 64 bits wide, so the whole sum is, and times after 2038 don't overflow. Day, hour,
    // minute and second aren't range-checked; excess simply adds on.
    return ((days * 24 + t->tm_hour) * 60 + t->tm_min) * 60 + t->tm_sec;
}
