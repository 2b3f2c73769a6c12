// Helpers for the NMEA parser tests: sentences with their checksum, a
// cleared parser state, and the capture files.
#pragma once

#include "event/nmea/event.nmea.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Builds inputs for the sentence parser and compares its state before and after a call. Sentences
// come either from nmea_with_checksum(), which frames a bare body, or from nmea_capture_lines(),
// which reads a recorded file. The nmea_same_* functions build on each other, from single doubles
// and arrays up to the whole gps_parser_t, and leave out only the padding. A field added to the
// parser state has to be added to them too, or a change in it goes unnoticed.
inline std::string nmea_with_checksum(const std::string &body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail;
}

inline gps_parser_t nmea_cleared_state()
{
    gps_parser_t state = {};
    return state;
}

// Field by field (padding bytes of struct tm are no part of the state);
// doubles must be identical, NaN equal to NaN.
inline bool nmea_same_double(double a, double b) { return a == b || (a != a && b != b); }

// Taking the arrays by reference keeps their length, so sizeof covers all N elements; as pointers,
// only the first few bytes would be compared.
template <size_t N>
inline bool nmea_same_ints(const int32_t (&a)[N], const int32_t (&b)[N])
{
    return std::memcmp(a, b, sizeof a) == 0;
}

inline bool nmea_same_fix(const gps_fix_t &a, const gps_fix_t &b)
{
    // Both lists must name the fields in the same order, since they are compared by index.
    const double da[] = {a.time,  a.timerr,   a.latitude, a.longitude, a.herr,  a.altitude, a.verr,
                         a.track, a.trackerr, a.speed,    a.speederr,  a.climb, a.climberr};
    const double db[] = {b.time,  b.timerr,   b.latitude, b.longitude, b.herr,  b.altitude, b.verr,
                         b.track, b.trackerr, b.speed,    b.speederr,  b.climb, b.climberr};
    for (size_t i = 0; i < sizeof da / sizeof da[0]; ++i)
        if (!nmea_same_double(da[i], db[i]))
            return false;
    return a.mode == b.mode;
}

inline bool nmea_same_state(const gps_parser_t &a, const gps_parser_t &b)
{
    const struct tm &ta = a.utc, &tb = b.utc;
    const bool same_tm = ta.tm_sec == tb.tm_sec && ta.tm_min == tb.tm_min && ta.tm_hour == tb.tm_hour &&
                         ta.tm_mday == tb.tm_mday && ta.tm_mon == tb.tm_mon && ta.tm_year == tb.tm_year &&
                         ta.tm_wday == tb.tm_wday && ta.tm_yday == tb.tm_yday && ta.tm_isdst == tb.tm_isdst;
    const double da[] = {a.subseconds, a.separation, a.pdop, a.hdop, a.vdop, a.tdop, a.gdop, a.last_fix_time};
    const double db[] = {b.subseconds, b.separation, b.pdop, b.hdop, b.vdop, b.tdop, b.gdop, b.last_fix_time};
    for (size_t i = 0; i < sizeof da / sizeof da[0]; ++i)
        if (!nmea_same_double(da[i], db[i]))
            return false;
    // The tag is compared over all its 8 bytes, so leftovers behind the terminating NUL count as a
    // difference.
    return same_tm && nmea_same_fix(a.fix, b.fix) && a.gsv_part == b.gsv_part && a.gsv_count == b.gsv_count &&
           a.fix_status == b.fix_status && a.satellites_used == b.satellites_used &&
           nmea_same_ints(a.used, b.used) && a.satellites_visible == b.satellites_visible &&
           nmea_same_ints(a.prn, b.prn) && nmea_same_ints(a.elevation, b.elevation) &&
           nmea_same_ints(a.azimuth, b.azimuth) && nmea_same_ints(a.snr, b.snr) &&
           std::memcmp(a.tag, b.tag, sizeof a.tag) == 0 && a.sentence_length == b.sentence_length;
}

// A decoder that ran records its tag and length even when it set nothing.
inline bool nmea_same_but_tag(const gps_parser_t &after, gps_parser_t before)
{
    // before is a copy, so overwriting its tag and length leaves the caller's snapshot intact.
    std::memcpy(before.tag, after.tag, sizeof before.tag);
    before.sentence_length = after.sentence_length;
    return nmea_same_state(after, before);
}

// The data lines of a capture: comment lines ('#') dropped, CR/LF removed.
inline std::vector<std::string> nmea_capture_lines(const std::string &name)
{
    std::vector<std::string> lines;
    // A file that can't be opened gives an empty list rather than an error, so a caller that loops
    // over the lines should first check that there are some.
    std::ifstream in(std::string(NMEA_TEST_DATA) + "/" + name, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        // Blank lines are dropped as well as comments.
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

inline const char *const kNmeaCaptures[] = {
    "garmin15x.log",      "gp-320fw-2019-04-07-coldboot.log",
    "mt3339.log",         "neo-m8n.log",
    "rx210.log",          "st-teseo-liv3f.log",
    "quectel-eg25-g.log",
};
