// Touch calibration on the whole system, headless, with the simulated
// panel distorted as an uncalibrated one is: a finger on the live view's
// microphone button misses it; the calibration pass on the touch screen,
// tapping each target where it is drawn, makes the same finger land; the
// stored calibration is applied at the next start and taps still land.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "menu_walk.h"

namespace {

using namespace std::chrono_literals;

// raw = finger x (1.1, 0.9) + (-20, 15)
constexpr double kSX = 1.1, kSY = 0.9, kOX = -20, kOY = 15;
// A finger in the microphone button's area (widened 20 pixels upward):
// uncalibrated, the panel reports it 12 pixels above that area.
const std::string kMicTap = "tap 240 392";
const char *const kTargets[] = {"point10", "point01", "point21", "point00", "point11", "point20"};

class TouchCalibration : public MenuWalk {
protected:
    // The number after "KEY": in a widget's JSON.
    static int field(const std::string &json, const char *key)
    {
        const size_t at = json.find(std::string("\"") + key + "\":");
        return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + std::strlen(key) + 3);
    }
    static size_t windowAt(const std::string &scene, const std::string &name)
    {
        return scene.find("{\"name\":\"" + name + "\",\"type\":\"child\"");
    }
    bool visible(const std::string &widgetName)
    {
        return widget(control("scene"), widgetName).find("\"visible\":true") != std::string::npos;
    }
    // The finger at the centre of where the window's widget is drawn;
    // aimed, the finger where the uncalibrated panel reports that centre.
    std::string tapOn(const std::string &window, const std::string &widgetName, bool aimed = false)
    {
        const std::string scene = control("scene");
        const size_t at = windowAt(scene, window);
        const std::string json = at == std::string::npos ? "" : widget(scene.substr(at), widgetName);
        double x = field(json, "x") + field(json, "w") / 2, y = field(json, "y") + field(json, "h") / 2;
        if (aimed) {
            x = (x - kOX) / kSX;
            y = (y - kOY) / kSY;
        }
        char line[64];
        std::snprintf(line, sizeof line, "tap %d %d", int(x + 0.5), int(y + 0.5));
        return line;
    }
    // Taps (a tap while an action runs is dropped, as on the device) until done.
    void tapUntilDone(const std::string &tap, const std::function<bool()> &done, const char *what)
    {
        for (int attempt = 0; attempt < 5 && !done(); ++attempt) {
            ASSERT_EQ(control(tap).rfind("OK", 0), 0u) << what;
            waitFor(done, 5s);
        }
        ASSERT_TRUE(done()) << what << "\n" << log();
    }
    void distortPanel()
    {
        ASSERT_EQ(simdev("touch distort " + std::to_string(kSX) + " " + std::to_string(kSY) + " " +
                         std::to_string(kOX) + " " + std::to_string(kOY)),
                  0);
    }
    size_t micSwitches() { return count(journal(), "numid=59"); }

    // From the main menu through the system and display menus to the
    // touch screen, one pass on its targets, and back to the main menu.
    void calibrateFromTheMainMenu()
    {
        ASSERT_NO_FATAL_FAILURE(tapUntilDone(
            tapOn("menu", "system", true), [&] { return shown("system"); }, "system menu"));
        ASSERT_NO_FATAL_FAILURE(tapUntilDone(
            tapOn("system", "display", true), [&] { return shown("display"); }, "display menu"));
        ASSERT_NO_FATAL_FAILURE(tapUntilDone(
            tapOn("display", "touch", true), [&] { return shown("touch_calib"); }, "touch screen"));
        // The first press hides the bar, the second shows the first target.
        ASSERT_NO_FATAL_FAILURE(tapUntilDone(
            "tap 400 200", [&] { return !shown("touch_bottom"); }, "the bar hides"));
        ASSERT_NO_FATAL_FAILURE(tapUntilDone(
            "tap 400 200", [&] { return visible("point10"); }, "the first target"));
        for (size_t i = 0; i < std::size(kTargets); ++i) {
            ASSERT_TRUE(visible(kTargets[i])) << kTargets[i];
            const std::string tap = tapOn("touch_calib", kTargets[i]);
            ASSERT_EQ(control(tap).rfind("OK", 0), 0u);
            const bool last = i + 1 == std::size(kTargets);
            ASSERT_TRUE(waitFor([&] { return last ? shown("touch_bottom") : visible(kTargets[i + 1]); }, 10s))
                << "after " << kTargets[i] << "\n"
                << log();
        }
        ASSERT_NE(control("scene").find("share/images/touch/complete.png"), std::string::npos) << log();
        ASSERT_TRUE(
            waitFor([&] { return control("scene").find("\"name\":\"msgbox\"") == std::string::npos; }, 10s))
            << "the save notice closes";
        // Calibrated: the fingers land where they are.
        ASSERT_NO_FATAL_FAILURE(tapUntilDone(
            tapOn("touch_bottom", "save"), [&] { return shown("display"); }, "save closes the touch screen"));
        ASSERT_NO_FATAL_FAILURE(tapUntilDone(
            tapOn("display", "home"), [&] { return shown("system"); }, "back to the system menu"));
        ASSERT_NO_FATAL_FAILURE(tapUntilDone(
            tapOn("system", "home"), [&] { return shown("menu"); }, "back to the main menu"));
    }
};

TEST_F(TouchCalibration, DistortedPanelMissesUntilCalibratedAndStaysCalibratedAfterARestart)
{
    startBoard();
    walk([&](const char *screen) {
        const std::string at = screen;
        if (at == "live") {
            ASSERT_NO_FATAL_FAILURE(distortPanel());
            const size_t before = micSwitches();
            ASSERT_EQ(control(kMicTap).rfind("OK", 0), 0u);
            EXPECT_FALSE(
                waitFor([&] { return control("scene").find("_voice.png") != std::string::npos; }, 4s))
                << "uncalibrated, the tap misses the microphone";
            EXPECT_EQ(micSwitches(), before);
        } else if (at == "menu") {
            ASSERT_NO_FATAL_FAILURE(calibrateFromTheMainMenu());
        } else {
            ASSERT_TRUE(waitFor([&] { return visible("bottom_mic"); }, 30s));
            ASSERT_TRUE(tapUntil(kMicTap, "disable_voice.png")) << "calibrated, the tap lands\n" << log();
        }
    });
    ASSERT_FALSE(HasFatalFailure());
    const std::string sysenv = readFile(root + "/mnt/SD0/Configs/sysenv.cfg");
    ASSERT_EQ(sysenv.size(), 244u);
    EXPECT_EQ(sysenv[4 + 188], 1) << "SysEnv::touchCalibrated saved";

    stopBoard();
    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    EXPECT_NE(log().find("TINY: Load Touch Calibration Information"), std::string::npos) << log();
    ASSERT_TRUE(tapUntil(kMicTap, "enable_voice.png")) << "the stored calibration lands the tap\n" << log();
}

}  // namespace
