// Real receiver captures replayed through both builds of the parser.
#include "nmea_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Every line of a capture goes through the parser in order into one state, and the results are
// tallied beside the state left at the end. The tests compare that final state and the tallies
// with pinned values, match the fix time against the broken-down date, and look at the satellite
// counts under the GUI's table. Since the state carries over between lines, a pinned value can
// depend on the whole capture, not on its last line alone.
struct Replay {
    gps_parser_t state;
    int sentences = 0;
    int timed = 0;    // results with the time bit
    int located = 0;  // results with the position bit
    int refused = 0;  // results that are only "known, not decoded"
};

// Replays a capture; a result of 0 or "known, not decoded" must leave the
// state exactly as it was.
Replay replay(const nmea_table_t &table, const std::string &name)
{
    Replay r;
    r.state = nmea_cleared_state();
    for (const std::string &line : nmea_capture_lines(name)) {
        // The parser writes into r.state in place, so the comparison below needs a copy taken
        // first.
        const gps_parser_t before = r.state;
        const uint32_t mask = nmea_parse_with(table, line.c_str(), &r.state);
        ++r.sentences;
        r.timed += (mask & NMEA_TIME) != 0;
        r.located += (mask & NMEA_LATLON) != 0;
        // Compared for equality, not as a bit: a void RMC that drops a fix returns NMEA_ONLINE
        // together with other bits and is a real result.
        r.refused += mask == NMEA_ONLINE;
        if (mask == 0 || mask == NMEA_ONLINE) {
            // The tag is left out because a PGRME returns 0 and still replaces it.
            EXPECT_TRUE(nmea_same_but_tag(r.state, before)) << name << ": " << line;
        }
    }
    return r;
}

TEST(NmeaCaptures, FinalFixOfEachReceiver)
{
    struct Case {
        const char *name;
        double latitude, longitude;
        // mon counts from 0 as in struct tm, so 9 is October.
        int year, mon, mday, hour, min, sec;
        int32_t fix_status, mode;
        int timed, located;
    };
    const Case cases[] = {
        {"garmin15x.log", 32.648538, -108.374267, 2022, 9, 18, 11, 33, 4, 2, 3, 14, 14},
        // Restarted into the wrong GPS week era: ZDA says 1999 and wins.
        {"gp-320fw-2019-04-07-coldboot.log", 48.149988, 11.584663, 1999, 7, 22, 0, 4, 34, 0, 1, 10, 5},
        {"mt3339.log", 44.068828, -121.314188, 2015, 3, 13, 20, 27, 9, 2, 3, 89, 60},
        {"neo-m8n.log", 44.068984, -121.314228, 2015, 2, 18, 17, 19, 48, 1, 3, 68, 69},
        {"rx210.log", 50.002363, 8.643959, 2016, 3, 3, 18, 41, 41, 1, 3, 80, 80},
        {"st-teseo-liv3f.log", 42.251290, -88.198087, 2026, 2, 16, 20, 35, 20, 2, 3, 86, 87},
        {"quectel-eg25-g.log", 36.763804, 31.410876, 2022, 8, 11, 19, 15, 33, 1, 3, 45, 46},
    };
    for (const Case &c : cases) {
        const Replay r = replay(nmea_phrases_vidrec, c.name);
        const gps_parser_t &s = r.state;
        EXPECT_GT(r.sentences, 0) << c.name;
        EXPECT_NEAR(s.fix.latitude, c.latitude, 1e-6) << c.name;
        EXPECT_NEAR(s.fix.longitude, c.longitude, 1e-6) << c.name;
        EXPECT_EQ(s.utc.tm_year ? s.utc.tm_year + 1900 : 0, c.year) << c.name;
        EXPECT_EQ(s.utc.tm_mon, c.mon) << c.name;
        EXPECT_EQ(s.utc.tm_mday, c.mday) << c.name;
        EXPECT_EQ(s.utc.tm_hour, c.hour) << c.name;
        EXPECT_EQ(s.utc.tm_min, c.min) << c.name;
        EXPECT_EQ(s.utc.tm_sec, c.sec) << c.name;
        EXPECT_EQ(s.fix_status, c.fix_status) << c.name;
        EXPECT_EQ(s.fix.mode, c.mode) << c.name;
        // A position decoded before a date is known has no time bit, and a ZDA has time without
        // position, so the two counts can differ either way.
        EXPECT_EQ(r.timed, c.timed) << c.name;
        EXPECT_EQ(r.located, c.located) << c.name;
    }
}

TEST(NmeaCaptures, FixTimeMatchesTheBrokenDownDate)
{
    for (const char *name : kNmeaCaptures) {
        const Replay r = replay(nmea_phrases_vidrec, name);
        if (r.state.utc.tm_year == 0)
            continue;
        // timegm takes a pointer to non-const and may normalise the fields, so it gets a copy.
        struct tm t = r.state.utc;
        EXPECT_NEAR(r.state.fix.time, static_cast<double>(timegm(&t)) + r.state.subseconds, 1e-6) << name;
    }
}

TEST(NmeaCaptures, GuiBuildSeesTheSatellites)
{
    struct Case {
        const char *name;
        int visible;
        int used;
    };
    const Case cases[] = {
        {"garmin15x.log", 11, 8},
        {"mt3339.log", 12, 10},
        {"neo-m8n.log", 10, 12},  // the last GGA reports 12 in use
    };
    for (const Case &c : cases) {
        const Replay r = replay(nmea_phrases_dashui, c.name);
        EXPECT_EQ(r.state.satellites_visible, c.visible) << c.name;
        EXPECT_EQ(r.state.satellites_used, c.used) << c.name;
    }
}

}  // namespace
