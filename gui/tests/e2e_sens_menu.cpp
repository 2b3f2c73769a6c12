// The sensitivity menu end to end, headless: one impact size makes an
// event clip at the driving G-sensor level the board starts with and none
// once the level is lowered on the system menu's "sensitivity" screen.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "menu_walk.h"

namespace {

using namespace std::chrono_literals;

// Between the swings the two levels need: level 3 fires above 73 counts,
// level 1 only above 170.
constexpr long kBetweenLevels = 120;
constexpr long kAboveBoth = 400;

class SensMenuInDeviceRoot : public MenuWalk {
protected:
    size_t triggers() { return count(log(), "Gsensor Triggered"); }
    // The detector's event ends by its own time or, a while after, expires.
    size_t stops()
    {
        const std::string text = log();
        return count(text, "Gsensor Stop") + count(text, "Gsensor Expired");
    }

    void impact(long size) { ASSERT_EQ(simdev("gsensor impact " + std::to_string(size) + " x"), 0); }
    // One impact; whether the recorder's detector fired on it.
    bool fires(long size)
    {
        const size_t before = triggers();
        impact(size);
        return waitFor([&] { return triggers() > before; }, 3s);
    }
    // The detector arms a few seconds after the recording mode is set:
    // impacts until one fires.
    bool firesOnceArmed(long size)
    {
        return waitFor([&] { return fires(size); }, 40s);
    }
    // The detector takes a new impact once the event it fired on ends.
    bool eventEnds(size_t stopsBefore)
    {
        return waitFor([&] { return stops() > stopsBefore; }, 90s);
    }
    // On a loaded machine a trigger can show after the next impact of
    // firesOnceArmed was already sent; that impact then fires once the
    // event ends.  Waits until the detector stays quiet.
    void settle()
    {
        for (;;) {
            const size_t triggered = triggers(), stopped = stops();
            if (!waitFor([&] { return triggers() > triggered; }, 5s))
                return;
            ASSERT_TRUE(eventEnds(stopped)) << log();
        }
    }
    std::set<std::string> events()
    {
        std::set<std::string> found;
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(root + "/mnt/SD0/Event", ec))
            found.insert(entry.path().filename().string());
        return found;
    }
};

TEST_F(SensMenuInDeviceRoot, TheDrivingLevelDecidesWhetherAnImpactMakesAnEventClip)
{
    startBoard();
    walk([&](const char *screen) {
        const std::string at = screen;
        if (at == "live") {
            const std::set<std::string> before = events();
            const size_t stopped = stops();
            ASSERT_TRUE(firesOnceArmed(kBetweenLevels)) << "level 3 fires on " << kBetweenLevels << "\n"
                                                        << log();
            EXPECT_TRUE(waitFor([&] { return events().size() > before.size(); }, 60s)) << "an event clip";
            ASSERT_TRUE(eventEnds(stopped)) << log();
        } else if (at == "menu") {
            ASSERT_TRUE(tapUntil("tap 700 345", "share/images/system/sensitivity_n.png")) << log();
            ASSERT_TRUE(tapUntilShown("tap 500 235", "sensitive")) << log();
            for (int level : {4, 5, 0, 1}) {
                const std::string image = "share/images/sensitive/drv_0" + std::to_string(level) + "_n.png";
                ASSERT_TRUE(tapUntil("tap 650 235", image)) << "drive_sensitive at " << level;
            }
            ASSERT_EQ(control("tap 750 35").rfind("OK", 0), 0u);  // "save"
            ASSERT_TRUE(waitFor([&] { return !shown("sensitive"); }, 20s)) << log();
            const std::string stored = readFile(root + "/mnt/SD0/Configs/sysenv.cfg");
            ASSERT_EQ(stored.size(), 244u);
            EXPECT_EQ(stored[4 + 120], 1) << "driveGSens";
            ASSERT_TRUE(tapUntilShown("tap 50 35", "menu")) << "the system menu's home\n" << log();
        } else {
            // Armed again (a big swing fires), then the one in between
            // no longer does.
            const size_t stopped = stops();
            ASSERT_TRUE(firesOnceArmed(kAboveBoth)) << log();
            ASSERT_TRUE(eventEnds(stopped)) << log();
            ASSERT_NO_FATAL_FAILURE(settle());
            EXPECT_FALSE(fires(kBetweenLevels)) << "level 1 ignores " << kBetweenLevels << "\n" << log();
            EXPECT_FALSE(fires(kBetweenLevels));
        }
    });
}

}  // namespace
