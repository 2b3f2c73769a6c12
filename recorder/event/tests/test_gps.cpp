// The GPS receiver: line assembly, the fix summary handed to the capture
// layer, the fix decision on its millisecond clock, and the clock setting.
#include <cmath>
#include <fstream>

#include "base/qva_time.h"
#include "event/event.capture_link.h"
#include "event/event.gps.h"
#include "event_fixture.h"
#include "nmea_test_util.h"

namespace {

// Pushes the bytes through gps_line_feed one at a time. A non-zero return means a line is
// complete, so its text is copied out before gps_line_clear makes room for the next one. Bytes
// still waiting for a line end when the input stops do not appear in the result.
std::vector<std::string> assemble(const std::string &bytes)
{
    gps_line_t line{};
    std::vector<std::string> lines;
    for (char c : bytes)
        if (gps_line_feed(&line, c)) {
            lines.push_back(line.text);
            gps_line_clear(&line);
        }
    return lines;
}

TEST(GpsLine, AssemblyKeepsOnlyDollarLinesWithinTheBuffer)
{
    // The two lengths stand on either side of the limit: 1 + 254 = 255 characters come through
    // whole, while 1 + 255 = 256 are dropped entirely, not cut to fit.
    const std::string longest = "$" + std::string(254, 'A');   // 255 characters
    const std::string too_long = "$" + std::string(255, 'B');  // 256 characters
    // The binary frame is built with an explicit length of 7 because it holds zero bytes. As a
    // plain C string it would end after its fourth byte and the case would test less than it says.
    struct {
        const char *name;
        std::string bytes;
        std::vector<std::string> lines;
    } const cases[] = {
        {"CR LF ending", "$GPRMC,1\r\n", {"$GPRMC,1"}},
        {"LF alone and CR alone", "$A\n$B\r", {"$A", "$B"}},
        {"noise before a sentence", "junk\n$GPGGA,2\n", {"$GPGGA,2"}},
        {"noise on the sentence's line", "junk$GPGGA,2\n", {"$GPGGA,2"}},
        {"a binary frame in front",
         std::string("\xb5\x62\x01\x07\x00\x24\x00", 7) + "$GPRMC,4*1F\r\n",
         {"$GPRMC,4*1F"}},
        {"a cut sentence in front of a whole one", "$GPGGA,12$GPRMC,5\n", {"$GPRMC,5"}},
        {"empty lines", "\r\n\r\n\n", {}},
        {"no line end yet", "$GPRMC,12", {}},
        {"255 characters fit", longest + "\n", {longest}},
        {"256 characters are dropped, the next is kept", too_long + "\n$GPRMC,3\n", {"$GPRMC,3"}},
        {"tail of an over-long line is dropped", too_long + "BBBB\n$OK\n", {"$OK"}},
        {"sentence right behind 256 characters", too_long + "$X\n", {"$X"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(assemble(c.bytes), c.lines) << c.name;
}

// The unfinished sentence lives in the gps_line_t between calls, so a read may split it anywhere.
// Feeding returns 0 until the line end, which completes the line but is not stored in the text.
TEST(GpsLine, PartialLineWaitsForMoreBytes)
{
    gps_line_t line{};
    for (char c : std::string("$GPGLL,49"))
        EXPECT_EQ(gps_line_feed(&line, c), 0);
    for (char c : std::string(",16.45,N"))
        EXPECT_EQ(gps_line_feed(&line, c), 0);
    ASSERT_EQ(gps_line_feed(&line, '\n'), 1);
    EXPECT_STREQ(line.text, "$GPGLL,49,16.45,N");
}

// Offsets are seconds east of UTC, for example 20700 for 5 h 45 min, and two indexes may share
// one, as 81 and 83 do. The indexes 97 and -1 give 0, which a caller cannot tell from the genuine
// zero of index 34.
TEST(GpsTimezone, OffsetsByIndex)
{
    struct {
        int index;
        int32_t offset;
    } const cases[] = {{0, -39600}, {4, -28800}, {15, -16200}, {34, 0}, {68, 20700}, {81, 32400},
                       {83, 32400}, {84, 34200}, {96, 43200},  {97, 0}, {-1, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(gps_timezone_offset(c.index), c.offset) << c.index;
}

class GpsTest : public EventWorld {
protected:
    void SetUp() override
    {
        EventWorld::SetUp();
        // The directory has to exist before write_file runs: an ofstream creates no directories,
        // and its failure to open would pass unnoticed here.
        std::filesystem::create_directories(root + "/sys/devices/platform/report");
        write_file("/sys/devices/platform/report/gpsdec", "1\n");
        get_system_config()->timezone_index = 81;
        // Starts the fix decision at the test's own clock and drops the capture layer's last
        // record, so that a record found later comes from this test.
        gps_restart(now_ms);
        capture_link_forget();
    }

    void write_file(const std::string &path, const std::string &text) { std::ofstream(root + path) << text; }

    std::string read_file(const std::string &path)
    {
        std::ifstream in(root + path);
        std::string text;
        std::getline(in, text);
        return text;
    }

    // One sentence through the parser, the publication and the fix step.
    uint32_t sentence(const std::string &body)
    {
        // The flags of this one parse steer both later steps. Time does not move in here: a test
        // advances now_ms itself between sentences.
        const uint32_t flags = nmea_parse_sentence(nmea_with_checksum(body).c_str(), gps_get_parser());
        gps_publish(flags);
        gps_fix_step(flags, now_ms);
        return flags;
    }

    // A pass in which no sentence arrived: the fix step runs on the online flag alone, with
    // nothing parsed or published.
    void timeout() { gps_fix_step(NMEA_ONLINE, now_ms); }

    // The fixed fields give the numbers checked below: 3351.000 S is 33 + 51/60 = 33.85 degrees
    // south, and 010.0 knots are 18.52 km/h. Status "V" turns the same sentence into a report
    // without a fix.
    static std::string rmc(const char *hhmmss, const char *status = "A")
    {
        return std::string("GPRMC,") + hhmmss + "," + status + ",3351.000,S,15112.000,E,010.0,084.4,210324,,";
    }

    uint32_t now_ms = 50000;
};

TEST_F(GpsTest, FixSummaryFromRmcWithDirections)
{
    const uint32_t flags = sentence(rmc("081530.00"));
    ASSERT_TRUE(flags & NMEA_TIME);
    gps_info_t info{};
    // A single sentence is enough for the capture layer to hold a record; it does not wait for the
    // fix to be declared.
    ASSERT_EQ(capture_link_last_gps(&info), 1);
    EXPECT_EQ(info.hour, 8);
    EXPECT_EQ(info.min, 15);
    EXPECT_EQ(info.sec, 30);
    EXPECT_EQ(info.reserved, 0);
    EXPECT_EQ(info.day, 21);
    EXPECT_EQ(info.month, 2);  // March, 0-based
    EXPECT_EQ(info.year, 24);
    EXPECT_NEAR(info.latitude, -33.85f, 1e-4);
    EXPECT_NEAR(info.longitude, 151.2f, 1e-4);
    // The sign of the coordinate and the direction flag go together: south is negative with 0,
    // east is positive with 1. The next test shows north as 1 and west as 0.
    EXPECT_EQ(info.lat_dir, 0);
    EXPECT_EQ(info.lon_dir, 1);
    EXPECT_NEAR(info.speed, 18.52f, 1e-4);
    EXPECT_NEAR(get_system_config()->gps_speed, 18.52, 1e-9);
}

TEST_F(GpsTest, GroupsChangeOnlyWithTheSentenceThatCarriesThem)
{
    sentence(rmc("081530"));
    // GGA carries time and position but no speed.
    sentence("GPGGA,081531,4807.038,N,01131.000,W,1,08,0.9,545.4,M,46.9,M,,");
    // Time and position now come from the GGA sentence, 48 + 7.038/60 = 48.1173 degrees, while the
    // speed is still that of the RMC sentence before it.
    const gps_info_t *info = gps_get_info();
    EXPECT_EQ(info->sec, 31);
    EXPECT_NEAR(info->latitude, 48.1173f, 1e-4);
    EXPECT_EQ(info->lat_dir, 1);
    EXPECT_EQ(info->lon_dir, 0);
    EXPECT_NEAR(info->speed, 18.52f, 1e-4);
}

TEST_F(GpsTest, HoldKeepsTheCaptureLayersLastRecord)
{
    sentence(rmc("081530"));
    // The hold is set between the two sentences, so the record from 08:15:30 in the east must
    // survive the later one from the west.
    recording().hold = 1;
    sentence("GPGGA,081531,4807.038,N,01131.000,W,1,08,0.9,545.4,M,46.9,M,,");
    gps_info_t info{};
    ASSERT_EQ(capture_link_last_gps(&info), 1);
    EXPECT_EQ(info.sec, 30);
    EXPECT_EQ(info.lon_dir, 1);
}

// Fix reports for 2.5 s declare the fix once; 2 s of silence lose it.
TEST_F(GpsTest, FixDeclaredAfterTwoSecondsAndLostAfterTwoSilentSeconds)
{
    int fixed_changes = 0;
    int previous = 0;
    // Reports come at 0, 500, up to 2500 ms. The one at exactly 2000 ms does not declare the fix
    // yet, so the wait must be exceeded, not just reached.
    for (int step = 0; step <= 5; ++step, now_ms += 500) {
        sentence(rmc(("0815" + std::to_string(10 + step)).c_str()));
        fixed_changes += get_system_config()->gps_fixed != previous;
        previous = get_system_config()->gps_fixed;
        EXPECT_EQ(previous, step == 5 ? 1 : 0) << "at " << step * 500 << " ms";
    }
    EXPECT_EQ(fixed_changes, 1);
    EXPECT_EQ(read_file("/sys/devices/platform/report/gps"), "0");
    // The loop has already moved the clock 500 ms past the last report. With these 1500 ms the
    // silence is exactly 2000 ms, which still keeps the fix; the next 1000 ms make it 3000 ms and
    // lose it.
    now_ms += 1500;
    timeout();
    EXPECT_EQ(get_system_config()->gps_fixed, 1);
    now_ms += 1000;
    timeout();
    EXPECT_EQ(get_system_config()->gps_fixed, 0);
    EXPECT_EQ(get_system_config()->gps_speed, 0.0);
    EXPECT_EQ(read_file("/sys/devices/platform/report/gps"), "1");
    // Losing the fix wipes the published summary as a whole, position and time included, not only
    // the speed.
    gps_info_t cleared{};
    EXPECT_EQ(memcmp(gps_get_info(), &cleared, sizeof cleared), 0);
}

// Three sentence types can say that there is no fix, and one such report in the middle of good
// ones must start the two seconds again.
TEST_F(GpsTest, NoFixReportsRestartTheWait)
{
    struct {
        const char *name;
        std::string body;
    } const breaks[] = {
        {"RMC void", rmc("081512", "V")},
        {"GGA quality 0", "GPGGA,081512,4807.038,N,01131.000,E,0,00,,,M,,M,,"},
        {"GLL invalid", "GPGLL,4916.45,N,12311.12,W,081512,V,N"},
    };
    for (const auto &b : breaks) {
        SCOPED_TRACE(b.name);
        gps_restart(now_ms);
        sentence(rmc("081510"));
        now_ms += 1500;
        sentence(b.body);
        now_ms += 1000;
        sentence(rmc("081513"));
        now_ms += 1000;
        sentence(rmc("081514"));
        // This is 3500 ms after the first good report but only 1000 ms after the first one behind
        // the break, so the earlier time must not count.
        EXPECT_EQ(get_system_config()->gps_fixed, 0);
        // One millisecond more than a second puts the next report 2001 ms after the first good one
        // behind the break, just over the limit.
        now_ms += 1001;
        sentence(rmc("081515"));
        EXPECT_EQ(get_system_config()->gps_fixed, 1);
    }
}

TEST_F(GpsTest, ClockSetOnceFromTheFixPlusTheTimeZone)
{
    // The sixth report, 2500 ms after the first, declares the fix. It carries 08:15:15, the time
    // the clock is expected to take.
    for (int step = 0; step <= 5; ++step, now_ms += 500)
        sentence(rmc(("0815" + std::to_string(10 + step)).c_str()));
    ASSERT_EQ(get_system_config()->gps_fixed, 1);
    // 2024-03-21 08:15:15 UTC in zone 81 (+9 h).
    const long expected = 1711008915L + 32400;
    EXPECT_NEAR(static_cast<long>(time_now()), expected, 2);
    long hardware = 0;
    std::ifstream(root + "/sim/hwclock") >> hardware;
    EXPECT_NEAR(hardware, expected, 2) << "the hardware clock follows";
    EXPECT_EQ(gps_set_system_time(), 0) << "set at most once per run";
}

// The clock must stay as it is for a date in 2004, for one in 2100 and for a believable date
// without a fix.
TEST_F(GpsTest, ClockNotSetFromAnInsaneOrMissingFix)
{
    struct {
        const char *name;
        std::string date;
        bool fixed;
    } const cases[] = {
        {"receiver era rollover", "210304", true},
        {"year 2100", "", true},
        {"not fixed", "210324", false},
    };
    const time_t before = time_now();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gps_restart(now_ms);
        std::string body = "GPRMC,081510,A,3351.000,S,15112.000,E,010.0,084.4," + c.date + ",,";
        // Only the parser runs here. The flag is then set by hand, so the refusal depends on the
        // date and the flag, not on the two-second wait.
        nmea_parse_sentence(nmea_with_checksum(body).c_str(), gps_get_parser());
        if (c.date.empty())
            gps_get_parser()->utc.tm_year = 200;
        // Written after the parser's date is in place, because gps_set_system_time is called
        // directly and looks at both.
        get_system_config()->gps_fixed = c.fixed ? 1 : 0;
        EXPECT_EQ(gps_set_system_time(), 0);
    }
    // The clock keeps running during the test, so a few seconds of difference are allowed.
    EXPECT_LT(std::labs(static_cast<long>(time_now() - before)), 5);
}

}  // namespace
