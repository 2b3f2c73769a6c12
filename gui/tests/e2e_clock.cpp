// The display menu and the clock end to end, headless, on the whole
// system: from the main menu through the system menu into the display
// menu, a setting saved there, the clock's zone one step down (UTC+9 to
// UTC+8): the board's clock goes back an hour, the hardware clock is
// written, the recorder's overlay line shows the hour before and the
// recorder takes GPS time in the new zone.  After a restart the saved
// setting and the zone are still there.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "encoder/encoder.overlay.h"
#include "gui_test_support.h"
#include "menu_walk.h"

namespace {

using namespace std::chrono_literals;

// Where the front stream's overlay line is burnt into a 1280 x 720 frame.
constexpr int kFrameWidth = 1280, kFrameHeight = 720;
constexpr int kLineX = 60, kLineRow = kFrameHeight - 40;

class ClockWalk : public MenuWalk {
protected:
    void SetUp() override
    {
        MenuWalk::SetUp();
        setenv("TZ", "UTC0", 1);
        ASSERT_EQ(simdev("clock set \"2026-06-15 10:00:00\""), 0);
    }
    void TearDown() override
    {
        MenuWalk::TearDown();
        unsetenv("TZ");
    }
    // Taps until the window shows (a tap while an action runs is dropped).
    void open(const std::string &tap, const std::string &window)
    {
        ASSERT_TRUE(tapUntilShown(tap, window)) << tap << "\n" << log();
    }
    // Taps the clock's zone field until it is the one selected.
    void selectZone()
    {
        ASSERT_TRUE(tapUntilDone("tap 347 360", [&] { return pressed("utc"); })) << log();
    }
    bool pressed(const std::string &name)
    {
        return widget(control("scene"), name).find("\"pressed\":true") != std::string::npos;
    }
    // Taps the screen's "home" until it has closed and the one beneath shows.
    void back(const std::string &window, const std::string &beneath)
    {
        ASSERT_TRUE(tapUntilHidden("tap 50 35", window)) << window << "\n" << log();
        ASSERT_TRUE(waitFor([&] { return shown(beneath); }, 10s)) << window << "\n" << log();
    }
    std::string text(const std::string &label)
    {
        const std::string entry = widget(control("scene"), label);
        const size_t at = entry.find("\"text\":\"");
        return at == std::string::npos ? "" : entry.substr(at + 8, entry.find('"', at + 8) - at - 8);
    }
    std::string image(const std::string &button)
    {
        const std::string entry = widget(control("scene"), button);
        const size_t at = entry.find("share/images/");
        return at == std::string::npos ? "" : entry.substr(at, entry.find('"', at) - at);
    }
    std::string newest(const std::set<std::string> &names) { return names.empty() ? "" : *names.rbegin(); }
    size_t count(const std::string &what) { return BoardSession::count(journal(), what); }

    // The time of day on the overlay line of a recording's last second,
    // in seconds; -1 when no "HH:MM:SS" can be read.  (A file's first
    // second has no line: the overlay's timer is armed after recording
    // starts and draws a second on.)
    long overlayTime(const std::string &file)
    {
        const std::string command = "ffmpeg -v error -sseof -1 -i '" + root + "/mnt/SD0/Drive/" + file +
                                    "' -map 0:v:0 -vframes 1 -f rawvideo -pix_fmt gray -";
        std::string y(size_t(kFrameWidth) * kFrameHeight, '\0');
        FILE *in = popen(command.c_str(), "r");
        const size_t got = in ? fread(y.data(), 1, y.size(), in) : 0;
        if (in)
            pclose(in);
        if (got != y.size())
            return -1;
        std::string line;
        for (int slot = 0; slot < OVERLAY_MAX_GLYPHS - kLineX / OVERLAY_GLYPH; ++slot)
            line += glyphAt(y, kLineX + slot * OVERLAY_GLYPH);
        // The first "HH:MM:SS" of the line.
        auto digit = [&](size_t i) { return line[i] >= '0' && line[i] <= '9'; };
        for (size_t i = 0; i + 8 <= line.size(); ++i)
            if (digit(i) && digit(i + 1) && line[i + 2] == ':' && digit(i + 3) && digit(i + 4) &&
                line[i + 5] == ':' && digit(i + 6) && digit(i + 7))
                return std::stol(line.substr(i, 2)) * 3600 + std::stol(line.substr(i + 3, 2)) * 60 +
                       std::stol(line.substr(i + 6, 2));
        return -1;
    }
    // The font's character nearest to the 16 x 16 block at x of the line.
    static char glyphAt(const std::string &y, int x)
    {
        char best = ' ';
        int bestMisses = OVERLAY_GLYPH * OVERLAY_GLYPH;
        for (int index = 0; index < OVERLAY_GLYPHS; ++index) {
            int misses = 0;
            for (int row = 0; row < OVERLAY_GLYPH; ++row) {
                const unsigned bits = (kOverlayFont[index][2 * row] << 8) | kOverlayFont[index][2 * row + 1];
                for (int col = 0; col < OVERLAY_GLYPH; ++col) {
                    const bool lit = (bits & (0x8000u >> col)) != 0;
                    const bool seen =
                        uint8_t(y[size_t(kLineRow + row) * kFrameWidth + size_t(x + col)]) > 128;
                    misses += lit != seen;
                }
            }
            if (misses < bestMisses) {
                bestMisses = misses;
                best = char(' ' + index);
            }
        }
        return best;
    }
};

TEST_F(ClockWalk, ZoneOneStepDownPutsTheClockAndTheOverlayAnHourBackAndTheRecorderTakesTheZone)
{
    startBoard();
    std::set<std::string> made;
    std::string before, after;
    long stepAt = 0;
    walk([&](const char *screen) {
        const std::string at = screen;
        if (at == "menu") {
            made = recordings();
            before = newest(made);
            ASSERT_FALSE(before.empty());
            ASSERT_NO_FATAL_FAILURE(open("tap 700 345", "system"));
            ASSERT_NO_FATAL_FAILURE(open("tap 305 235", "display"));
            ASSERT_NO_FATAL_FAILURE(open("tap 275 365", "clock"));
            EXPECT_EQ(text("utc_label"), "UTC_TIMEZONE_081_STR");
            ASSERT_NO_FATAL_FAILURE(selectZone());
            const size_t writes = count("clock: hardware clock set to");
            stepAt = long(plat_time(nullptr));
            // "up": the index one lower
            ASSERT_TRUE(tapUntilDone("tap 730 150", [&] {
                return text("utc_label") == "UTC_TIMEZONE_080_STR";
            })) << log();
            const long moved = long(plat_time(nullptr)) - stepAt;
            EXPECT_GT(moved, -3600 - 5) << "back an hour";
            EXPECT_LT(moved, -3600 + 30) << "back an hour";
            EXPECT_GT(count("clock: hardware clock set to"), writes) << "the hardware clock is written";
            ASSERT_NO_FATAL_FAILURE(back("clock", "display"));
            ASSERT_NO_FATAL_FAILURE(back("display", "system"));
            ASSERT_NO_FATAL_FAILURE(back("system", "menu"));
        }
    });
    EXPECT_EQ(count("shell: refused: /sbin/hwclock"), 0u);

    // The recorder turns GPS time into the zone it was told: 03:00 UTC is
    // 11:00 at UTC+8 (12:00 had it kept UTC+9).
    std::string sentences;
    for (int second = 0; second < 8; ++second) {
        char rmc[96];
        snprintf(rmc, sizeof rmc, "GPRMC,0300%02d.00,A,3733.5000,N,12658.0000,E,0.0,0.0,060524,,,A", second);
        char gga[96];
        snprintf(gga, sizeof gga, "GPGGA,0300%02d.00,3733.5000,N,12658.0000,E,1,08,0.9,30.0,M,0.0,M,,",
                 second);
        sentences += guitest::nmea_sentence(rmc) + guitest::nmea_sentence(gga);
    }
    std::ofstream(root + "/gps.nmea") << sentences;
    ASSERT_EQ(simdev("gps play " + root + "/gps.nmea"), 0);
    const long utc = 1714964400;  // 2024-05-06 03:00:00
    EXPECT_TRUE(waitFor(
        [&] {
            const long now = long(plat_time(nullptr));
            return now > utc + 8 * 3600 && now < utc + 8 * 3600 + 120;
        },
        30s))
        << "the board's clock: " << plat_time(nullptr);

    // Both recordings closed: the overlay of the one made after the step
    // shows the hour before.
    stopBoard();
    // Named by the clock an hour back (a file begun after the GPS time is
    // of 2024): not the newest name.
    for (const std::string &name : recordings())
        if (!made.count(name) && name.rfind("2026", 0) == 0 && after.empty())
            after = name;
    ASSERT_FALSE(after.empty());
    const long first = overlayTime(before), second = overlayTime(after);
    ASSERT_GE(first, 0) << before;
    ASSERT_GE(second, 0) << after;
    EXPECT_GT(second - first, -3600) << before << " " << after;
    EXPECT_LT(second - first, -3600 + 300) << before << " " << after;
}

TEST_F(ClockWalk, DisplaySettingsAndTheZoneSurviveARestart)
{
    startBoard();
    walk([&](const char *screen) {
        if (std::string(screen) != "menu")
            return;
        ASSERT_NO_FATAL_FAILURE(open("tap 700 345", "system"));
        ASSERT_NO_FATAL_FAILURE(open("tap 305 235", "display"));
        EXPECT_EQ(image("f_led"), "share/images/display/fled_01_n.png") << "the default";
        ASSERT_TRUE(tapUntilDone("tap 400 185",
                                 [&] { return image("f_led") == "share/images/display/fled_02_n.png"; }));
        ASSERT_TRUE(tapUntilHidden("tap 750 35", "display")) << "\"save\"\n" << log();
        ASSERT_TRUE(waitFor([&] { return shown("system"); }, 10s)) << log();
        ASSERT_NO_FATAL_FAILURE(open("tap 305 235", "display"));
        ASSERT_NO_FATAL_FAILURE(open("tap 275 365", "clock"));
        ASSERT_NO_FATAL_FAILURE(selectZone());
        // "down": the index one higher
        ASSERT_TRUE(tapUntilDone("tap 730 310", [&] { return text("utc_label") == "UTC_TIMEZONE_082_STR"; }));
        ASSERT_NO_FATAL_FAILURE(back("clock", "display"));
        ASSERT_NO_FATAL_FAILURE(back("display", "system"));
        ASSERT_NO_FATAL_FAILURE(back("system", "menu"));
    });
    stopBoard();

    startBoard();
    walk([&](const char *screen) {
        if (std::string(screen) != "menu")
            return;
        ASSERT_NO_FATAL_FAILURE(open("tap 700 345", "system"));
        ASSERT_NO_FATAL_FAILURE(open("tap 305 235", "display"));
        EXPECT_EQ(image("f_led"), "share/images/display/fled_02_n.png") << "read back from sysenv.cfg";
        ASSERT_NO_FATAL_FAILURE(open("tap 275 365", "clock"));
        EXPECT_EQ(text("utc_label"), "UTC_TIMEZONE_082_STR") << "read back from the NAND record";
        ASSERT_NO_FATAL_FAILURE(back("clock", "display"));
        ASSERT_NO_FATAL_FAILURE(back("display", "system"));
        ASSERT_NO_FATAL_FAILURE(back("system", "menu"));
    });
}

}  // namespace
