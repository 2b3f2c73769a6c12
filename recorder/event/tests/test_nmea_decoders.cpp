// RMC, GGA, GLL and ZDA decoding in the recorder's build, GSA and GSV in the
// GUI's, and the date and time bookkeeping across fixes, cold starts and
// midnight.
#include "nmea_test_util.h"

#include <gtest/gtest.h>

namespace {

// Sentence bodies are given a checksum and parsed one after another into one gps_parser_t; the
// tests check the returned mask and the fields left behind. The state persists between calls, so
// the order of the feeds is part of a case: an earlier sentence often supplies the date or fix
// that the next one builds on. kRmc is the usual start, a 2D fix at 12:35:19 on 23 March 2016.
// NMEA_CYCLE is expected where the fix time differs from the one before.
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230316,003.1,W*60";

// body has neither dollar sign nor checksum; nmea_with_checksum adds both. The temporary string
// lives until the parse returns.
uint32_t feed(gps_parser_t *state, const std::string &body)
{
    return nmea_parse_sentence(nmea_with_checksum(body).c_str(), state);
}

uint32_t feed_gui(gps_parser_t *state, const std::string &body)
{
    return nmea_parse_with(nmea_phrases_dashui, nmea_with_checksum(body).c_str(), state);
}

// year is the calendar year, mon counts from 0: 2016, 2, 23 is 23 March 2016.
void expect_date(const gps_parser_t &s, int year, int mon, int mday, const char *name)
{
    EXPECT_EQ(s.utc.tm_year + 1900, year) << name;
    EXPECT_EQ(s.utc.tm_mon, mon) << name;
    EXPECT_EQ(s.utc.tm_mday, mday) << name;
}

TEST(NmeaRmc, ReferenceSentencePinsTheWholeState)
{
    gps_parser_t s = nmea_cleared_state();
    ASSERT_EQ(nmea_parse_sentence(kRmc.c_str(), &s), 0x1000036Au);
    // Setting only what an RMC should touch turns the final comparison into a check that nothing
    // else was written.
    gps_parser_t expected = nmea_cleared_state();
    expected.utc.tm_year = 116;
    expected.utc.tm_mon = 2;
    expected.utc.tm_mday = 23;
    expected.utc.tm_hour = 12;
    expected.utc.tm_min = 35;
    expected.utc.tm_sec = 19;
    expected.fix.time = 1458736519;
    expected.fix.mode = GPS_MODE_2D;
    // These three come out of a conversion, so they are copied from the result and checked with a
    // tolerance below.
    expected.fix.latitude = s.fix.latitude;
    expected.fix.longitude = s.fix.longitude;
    expected.fix.speed = s.fix.speed;
    expected.fix.track = 84.4;
    expected.fix_status = GPS_STATUS_FIX;
    std::strcpy(expected.tag, "RMC");
    expected.sentence_length = static_cast<int32_t>(kRmc.size());
    expected.last_fix_time = 1458736519;
    // 4807.038 is degrees and minutes: 48 + 7.038 / 60 = 48.1173.
    EXPECT_NEAR(s.fix.latitude, 48.1173, 1e-9);
    EXPECT_NEAR(s.fix.longitude, 11.516667, 1e-6);
    // 22.4 knots times 1.852 gives 41.4848 km/h.
    EXPECT_NEAR(s.fix.speed, 41.4848, 1e-9);
    // Everything else, every other byte included, is as expected.
    EXPECT_TRUE(nmea_same_state(s, expected));

    // The GUI's build stores metres per second instead: 41.4848 / 3.6 = 11.523555.
    gps_parser_t gui = nmea_cleared_state();
    nmea_parse_with(nmea_phrases_dashui, kRmc.c_str(), &gui);
    EXPECT_NEAR(gui.fix.speed, 11.523555, 1e-6);
}

TEST(NmeaRmc, FieldCountsOfEachNmeaVersion)
{
    struct Case {
        const char *name;
        std::string body;
        uint32_t mask;
    };
    // The bits a valid RMC gives even without a date. From a cleared state, time and cycle are
    // added only when the date field is filled.
    const uint32_t position = NMEA_LATLON | NMEA_SPEED | NMEA_TRACK | NMEA_FIXSTATUS | NMEA_MODE;
    const Case cases[] = {
        {"1.5 without date", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4", position},
        {"2.0", "GPRMC,113258,A,3238.9148,N,10822.4466,W,005.3,247.1,181022,009.3,E",
         position | NMEA_TIME | NMEA_CYCLE},
        {"2.3 mode", "GPRMC,202640.000,A,4404.1306,N,12118.8515,W,0.03,225.97,130415,,,D",
         position | NMEA_TIME | NMEA_CYCLE},
        {"4.10 status", "GNRMC,171926.00,A,4404.14063,N,12118.85478,W,0.117,,180315,,,A,V",
         position | NMEA_TIME | NMEA_CYCLE},
        {"empty date", "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,,,", position},
    };
    for (const Case &c : cases) {
        // A fresh state per row keeps one row's date from giving the next a fix time. The 4.10 row
        // has an empty track and still reports NMEA_TRACK.
        gps_parser_t s = nmea_cleared_state();
        EXPECT_EQ(feed(&s, c.body), c.mask) << c.name;
    }
}

TEST(NmeaRmc, StatusVoidDropsTheFixOnce)
{
    gps_parser_t s = nmea_cleared_state();
    nmea_parse_sentence(kRmc.c_str(), &s);
    const std::string v = "GPRMC,123520,V,,,,,,,230316,,,N";
    // Status and mode are reported because both change, from a 2D fix to none.
    EXPECT_EQ(feed(&s, v), NMEA_ONLINE | NMEA_FIXSTATUS | NMEA_MODE);
    EXPECT_EQ(s.fix_status, GPS_STATUS_NO_FIX);
    EXPECT_EQ(s.fix.mode, GPS_MODE_NO_FIX);
    EXPECT_EQ(s.utc.tm_sec, 19);  // a void sentence merges no time
    // Nothing is left to drop, so the same sentence now gives NMEA_ONLINE alone.
    EXPECT_EQ(feed(&s, v), NMEA_ONLINE);
    EXPECT_EQ(feed(&s, "GPRMC,123520,X,,,,,,,230316,,,N"), 0u);
}

TEST(NmeaGga, AltitudeClimbModeAndSeparation)
{
    gps_parser_t s = nmea_cleared_state();
    nmea_parse_sentence(kRmc.c_str(), &s);
    // No NMEA_CYCLE, because the RMC already set this fix time; NMEA_MODE, because the altitude
    // lifts the fix from 2D to 3D.
    EXPECT_EQ(feed(&s, "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
              NMEA_FIXSTATUS | NMEA_LATLON | NMEA_TIME | NMEA_ALTITUDE | NMEA_CLIMB | NMEA_MODE);
    EXPECT_EQ(s.fix.mode, GPS_MODE_3D);
    EXPECT_EQ(s.satellites_used, 8);
    EXPECT_DOUBLE_EQ(s.fix.altitude, 545.4);
    EXPECT_DOUBLE_EQ(s.fix.climb, 0);  // same fix time as the RMC
    EXPECT_DOUBLE_EQ(s.separation, 46.9);

    EXPECT_EQ(feed(&s, "GPGGA,123521,4807.038,N,01131.000,E,2,09,0.9,551.4,M,46.9,M,,"),
              NMEA_FIXSTATUS | NMEA_LATLON | NMEA_TIME | NMEA_CYCLE | NMEA_ALTITUDE | NMEA_CLIMB);
    // (551.4 - 545.4) m over 2 s is 3 m/s.
    EXPECT_NEAR(s.fix.climb, 3.0, 1e-9);
    EXPECT_EQ(s.fix_status, 2);
    EXPECT_DOUBLE_EQ(s.fix.time, 1458736521);

    // Without altitude and separation: back to 2D, separation from the grid.
    EXPECT_EQ(feed(&s, "GPGGA,123522,4807.038,N,01131.000,E,1,08,0.9,,M,,M,,"),
              NMEA_FIXSTATUS | NMEA_LATLON | NMEA_TIME | NMEA_CYCLE | NMEA_MODE);
    EXPECT_EQ(s.fix.mode, GPS_MODE_2D);
    // The 46.9 of the earlier sentences would miss by about 0.01, so the tight tolerance proves
    // that the value came from the grid.
    EXPECT_NEAR(s.separation, 46.890120, 1e-5);
}

TEST(NmeaGga, NoFixQualityGivesFixStatusAlone)
{
    gps_parser_t s = nmea_cleared_state();
    nmea_parse_sentence(kRmc.c_str(), &s);
    // With quality 0 the time 18:40:41 is not merged, and the last position stays in the state.
    EXPECT_EQ(feed(&s, "GNGGA,184041.00,,,,,0,04,28.92,,,,,,"), NMEA_FIXSTATUS);
    EXPECT_EQ(s.fix_status, 0);
    EXPECT_EQ(s.utc.tm_hour, 12);
    EXPECT_NEAR(s.fix.latitude, 48.1173, 1e-9);
}

TEST(NmeaGga, ColdStartWithoutDateGivesNoFixTime)
{
    gps_parser_t s = nmea_cleared_state();
    // This void RMC carries a date that is not merged, so the GGA after it has only a time of day,
    // which gives no fix.time.
    EXPECT_EQ(feed(&s, "GNRMC,184040.00,V,,,,,,,030416,,,N"), NMEA_ONLINE);
    EXPECT_EQ(feed(&s, "GNGGA,184043.00,5000.147,N,00838.626,E,1,05,2.1,120.0,M,47.9,M,,"),
              NMEA_FIXSTATUS | NMEA_LATLON | NMEA_ALTITUDE | NMEA_CLIMB | NMEA_MODE);
    EXPECT_EQ(s.utc.tm_year, 0);
    EXPECT_DOUBLE_EQ(s.fix.time, 0);
    EXPECT_EQ(s.utc.tm_sec, 43);
}

TEST(NmeaGll, StatusAndModeIndicator)
{
    struct Case {
        const char *name;
        std::string body;
        uint32_t mask;
        int32_t fix_status;
    };
    const uint32_t fix = NMEA_LATLON | NMEA_FIXSTATUS | NMEA_MODE | NMEA_TIME | NMEA_CYCLE;
    const Case cases[] = {
        {"2.x valid", "GPGLL,4215.07753,N,08811.88592,W,203451.000,A", fix, GPS_STATUS_FIX},
        {"2.3 differential", "GPGLL,4215.07753,N,08811.88592,W,203451.000,A,D", fix, GPS_STATUS_DGPS_FIX},
        {"2.3 autonomous", "GNGLL,4404.14066,N,12118.85481,W,171925.00,A,A", fix, GPS_STATUS_FIX},
        {"void", "GPGLL,4215.07753,N,08811.88592,W,203451.000,V", NMEA_REJECTED, 0},
        {"not valid indicator", "GPGLL,4215.07753,N,08811.88592,W,203451.000,A,N", NMEA_REJECTED, 0},
    };
    for (const Case &c : cases) {
        gps_parser_t s = nmea_cleared_state();
        // A GLL has a time but no date, so the ZDA supplies one; without it the time and cycle
        // bits would be missing. Its midnight differs from the times in the rows, so a valid GLL
        // starts a new cycle.
        feed(&s, "GPZDA,000000.00,16,03,2026,,");
        s.fix_status = 0;
        EXPECT_EQ(feed(&s, c.body), c.mask) << c.name;
        EXPECT_EQ(s.fix_status, c.fix_status) << c.name;
    }
}

TEST(NmeaZda, SetsTheFullDate)
{
    gps_parser_t s = nmea_cleared_state();
    EXPECT_EQ(feed(&s, "GPZDA,202640.000,13,04,2015,,"), NMEA_TIME | NMEA_CYCLE);
    expect_date(s, 2015, 3, 13, "ZDA");
    EXPECT_DOUBLE_EQ(s.fix.time, 1428956800);
    // The same instant again is no new cycle.
    EXPECT_EQ(feed(&s, "GPZDA,202640.000,13,04,2015,,"), NMEA_TIME);

    // A receiver that reports the wrong GPS week era: ZDA's century stays.
    feed(&s, "GPZDA,000425.00,22,08,1999,,");
    // From a cleared state the year 99 would become 2099, as the next test shows; here the century
    // already in the state is kept.
    feed(&s, "GPRMC,000426.00,A,4808.9993,N,01135.0798,E,000.1,000.0,220899,003.0,E,A");
    expect_date(s, 1999, 7, 22, "ZDA century kept");
}

TEST(NmeaTime, WeekRolloverDatesAreTwentyYY)
{
    struct Case {
        const char *name;
        const char *date;
        int year, mon, mday;
        double time;
    };
    // With no century in the state, a two-digit year is added to 2000: 19 gives 2019 and 99 gives
    // 2099. The second time is past the signed 32-bit range.
    const Case cases[] = {
        {"after the 2019 rollover", "070419", 2019, 3, 7, 1554595425},
        {"week 0 date of 1999", "220899", 2099, 7, 22, 4091040225.0},
    };
    for (const Case &c : cases) {
        gps_parser_t s = nmea_cleared_state();
        feed(&s,
             std::string("GPRMC,000345.00,A,4808.9993,N,01135.0798,E,000.1,000.0,") + c.date + ",003.0,E,A");
        expect_date(s, c.year, c.mon, c.mday, c.name);
        EXPECT_DOUBLE_EQ(s.fix.time, c.time) << c.name;
    }
}

TEST(NmeaTime, MidnightRollover)
{
    struct Case {
        const char *name;
        const char *date;  // of the RMC at 23:59:59
        std::string next;  // first sentence after midnight
        int year, mon, mday;
        double time;
    };
    const std::string gga = "GPGGA,000001,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
    // A GGA has only a time of day, so going from 23:59:59 to 00:00:01 has to move the stored date
    // on by one day, across month, year and 29 February. An RMC brings the new date itself and
    // must not be advanced again: 240316 stays the 24th.
    const Case cases[] = {
        {"next day", "230316", gga, 2016, 2, 24, 1458777601},
        {"next month", "310316", gga, 2016, 3, 1, 1459468801},
        {"next year", "311216", gga, 2017, 0, 1, 1483228801},
        {"leap day", "280216", gga, 2016, 1, 29, 1456704001},
        {"RMC with its own date", "230316",
         "GPRMC,000001,A,4807.038,N,01131.000,E,022.4,084.4,240316,003.1,W", 2016, 2, 24, 1458777601},
        {"RMC in the new year", "311216", "GPRMC,000001,A,4807.038,N,01131.000,E,022.4,084.4,010117,003.1,W",
         2017, 0, 1, 1483228801},
    };
    for (const Case &c : cases) {
        gps_parser_t s = nmea_cleared_state();
        feed(&s, std::string("GPRMC,235959,A,4807.038,N,01131.000,E,022.4,084.4,") + c.date + ",003.1,W");
        EXPECT_NE(feed(&s, c.next) & NMEA_CYCLE, 0u) << c.name;
        expect_date(s, c.year, c.mon, c.mday, c.name);
        EXPECT_DOUBLE_EQ(s.fix.time, c.time) << c.name;
    }
}

TEST(NmeaTime, SubsecondsFromTheTimeField)
{
    gps_parser_t s = nmea_cleared_state();
    feed(&s, "GPZDA,202640.250,13,04,2015,,");
    EXPECT_NEAR(s.subseconds, 0.25, 1e-9);
    EXPECT_NEAR(s.fix.time, 1428956800.25, 1e-6);
}

TEST(NmeaDecoders, GarbledFieldsLeaveTheStateAlone)
{
    // The checksums are correct, so the field checks must do the refusing: a letter inside a
    // number, minutes of 60, degrees past 90 or 180, day 32, month 13, hour 24, a missing
    // hemisphere. nan and inf are refused too, though strtod would read them.
    const char *bodies[] = {
        "GPRMC,123519,A,48x7.038,N,01131.000,E,022.4,084.4,230316,003.1,W",
        "GPRMC,12a519,A,4807.038,N,01131.000,E,022.4,084.4,230316,003.1,W",
        "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,320316,003.1,W",
        "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,231316,003.1,W",
        "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,23031,003.1,W",
        "GPRMC,123519,A,4807.038,,01131.000,E,022.4,084.4,230316,003.1,W",
        "GPRMC,123519,A,4860.000,N,01131.000,E,022.4,084.4,230316,003.1,W",
        "GPRMC,123519,A,9100.000,N,01131.000,E,022.4,084.4,230316,003.1,W",
        "GPRMC,123519,A,-4807.038,N,01131.000,E,022.4,084.4,230316,003.1,W",
        "GPRMC,123519,A,4807.038,N,18100.000,E,022.4,084.4,230316,003.1,W",
        "GPRMC,123519,A,4807.038,N,01131.000,E,fast,084.4,230316,003.1,W",
        "GPRMC,123519,A,4807.038,N,01131.000,E,nan,084.4,230316,003.1,W",
        "GPRMC,243519,A,4807.038,N,01131.000,E,022.4,084.4,230316,003.1,W",
        "GPGGA,123520,4807.038,N,01131.000,E,x,08,0.9,545.4,M,46.9,M,,",
        "GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,5x,M,46.9,M,,",
        "GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,inf,M,,",
        "GPGLL,4916.45,N,12311.12,W,250000,A",
        "GPZDA,202640.000,13,13,2015,,",
        "GPZDA,202640.000,13,04,215,,",
        "GPZDA,,,,,,",
    };
    for (const char *body : bodies) {
        gps_parser_t s = nmea_cleared_state();
        // With a real fix in the state, wiping it or storing half of a bad sentence shows up. The
        // GGA rows are one second later than this RMC, so a time merged too early would change the
        // state.
        nmea_parse_sentence(kRmc.c_str(), &s);
        const gps_parser_t before = s;
        EXPECT_EQ(feed(&s, body), NMEA_ONLINE) << body;
        EXPECT_TRUE(nmea_same_state(s, before)) << body;
    }
}

TEST(NmeaGsa, UsedListAndDopInBothLayouts)
{
    struct Case {
        const char *name;
        std::string body;
        int32_t mode;
        std::vector<int32_t> used;
        double pdop, hdop, vdop;
    };
    // Twelve satellite slots come first, filled or empty, and the DOP values have fixed places
    // after them. The system id appended in 4.10 must not be taken for the VDOP: 1.27 is expected,
    // not 1.
    const Case cases[] = {
        {"2.x",
         "GPGSA,A,3,02,05,11,12,18,20,25,29,,,,,1.4,1.1,0.9",
         3,
         {2, 5, 11, 12, 18, 20, 25, 29},
         1.4,
         1.1,
         0.9},
        {"4.10 system id",
         "GNGSA,A,3,01,11,31,14,22,32,04,25,03,,,,1.56,0.91,1.27,1",
         3,
         {1, 11, 31, 14, 22, 32, 4, 25, 3},
         1.56,
         0.91,
         1.27},
        {"no fix", "GPGSA,A,1,,,,,,,,,,,,,,,", 1, {}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        gps_parser_t s = nmea_cleared_state();
        // Index 15 lies beyond the twelve slots a GSA can fill, so clearing only those would not
        // be enough.
        s.used[15] = 99;  // stale entries are cleared
        EXPECT_EQ(feed_gui(&s, c.body), NMEA_MODE | NMEA_USEDLIST | NMEA_DOP) << c.name;
        EXPECT_EQ(s.fix.mode, c.mode) << c.name;
        EXPECT_EQ(std::vector<int32_t>(s.used, s.used + s.satellites_used), c.used) << c.name;
        EXPECT_EQ(s.used[15], 0) << c.name;
        EXPECT_DOUBLE_EQ(s.pdop, c.pdop) << c.name;
        EXPECT_DOUBLE_EQ(s.hdop, c.hdop) << c.name;
        EXPECT_DOUBLE_EQ(s.vdop, c.vdop) << c.name;
    }
}

TEST(NmeaGsv, PartsAreCollectedUntilTheLast)
{
    gps_parser_t s = nmea_cleared_state();
    // A part before the last is stored, but returns NMEA_REJECTED while the list is incomplete.
    EXPECT_EQ(feed_gui(&s, "GPGSV,3,1,11,02,60,319,36,05,77,132,38,11,29,052,29,12,46,186,46"),
              NMEA_REJECTED);
    EXPECT_EQ(feed_gui(&s, "GPGSV,3,2,11,18,19,264,16,20,48,049,35,25,58,245,39,29,45,323,38"),
              NMEA_REJECTED);
    EXPECT_EQ(feed_gui(&s, "GPGSV,3,3,11,06,01,064,00,13,09,132,00,15,10,164,00"), NMEA_SATELLITE);
    EXPECT_EQ(s.satellites_visible, 11);
    // With four satellites per part, index 10 is the third satellite of part 3 and index 4 below
    // the first of part 2.
    EXPECT_EQ(s.prn[10], 15);
    EXPECT_EQ(s.azimuth[10], 164);
    EXPECT_EQ(s.snr[4], 16);
    EXPECT_EQ(s.gsv_count, 3);
    EXPECT_EQ(s.gsv_part, 3);

    // A new first part starts the lists again.
    EXPECT_EQ(feed_gui(&s, "GPGSV,1,1,02,02,60,319,36,05,77,132,38"), NMEA_SATELLITE);
    EXPECT_EQ(s.satellites_visible, 2);
    EXPECT_EQ(s.prn[2], 0);
}

TEST(NmeaGsv, SignalIdIsNoSatelliteAndTheListIsBounded)
{
    gps_parser_t s = nmea_cleared_state();
    // Four satellites of four fields leave one field over, the signal id 1. Counted as a satellite
    // it would make 5.
    feed_gui(&s, "GLGSV,2,1,08,78,38,036,22,79,53,313,19,88,22,080,26,68,39,195,21,1");
    EXPECT_EQ(s.satellites_visible, 4);
    EXPECT_EQ(feed_gui(&s, "GLGSV,2,2,08,70,09,333,,69,56,281,,87,12,033,,81,11,130,,1"), NMEA_SATELLITE);
    EXPECT_EQ(s.satellites_visible, 8);

    gps_parser_t many = nmea_cleared_state();
    // Six parts offer 24 satellites, and the count must stop at GPS_MAX_CHANNELS. Index 19 comes
    // from part 5, i = 3, so its PRN is 5 * 4 + 3 = 23.
    for (int part = 1; part <= 6; ++part) {
        std::string body = "GPGSV,6," + std::to_string(part) + ",24";
        for (int i = 0; i < 4; ++i)
            body += "," + std::to_string(part * 4 + i) + ",10,100,30";
        feed_gui(&many, body);
    }
    EXPECT_EQ(many.satellites_visible, GPS_MAX_CHANNELS);
    EXPECT_EQ(many.prn[19], 23);
}

TEST(NmeaGsv, ImplausibleOrUnreadableSequences)
{
    struct Case {
        const char *name;
        std::string body;
    };
    const Case cases[] = {
        {"too few fields", "GPGSV,1,1"},
        {"no part number", "GPGSV,1,,00"},
        {"part past the count", "GPGSV,1,2,04,02,60,319,36"},
        {"all azimuths zero", "GPGSV,1,1,02,02,60,000,36,05,77,000,38"},
        {"only PRN 0", "GPGSV,1,1,01,00,60,319,36"},
    };
    for (const Case &c : cases) {
        gps_parser_t s = nmea_cleared_state();
        // The list is filled first so that its clearing can be seen. Unlike a garbled RMC or GGA,
        // a bad GSV does change the state: it wipes the satellites and returns NMEA_REJECTED, not
        // NMEA_ONLINE.
        feed_gui(&s, "GPGSV,1,1,02,02,60,319,36,05,77,132,38");
        EXPECT_EQ(feed_gui(&s, c.body), NMEA_REJECTED) << c.name;
        EXPECT_EQ(s.satellites_visible, 0) << c.name;
        EXPECT_EQ(s.prn[0], 0) << c.name;
    }
}

}  // namespace
