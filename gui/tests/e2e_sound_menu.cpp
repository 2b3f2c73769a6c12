// The sound menu end to end, headless: from the main menu the speaker
// level follows each tap in the board's mixer, the microphone switched off
// and saved makes the next recording silent, and both settings come back
// with the whole system's next start.
#include <string>
#include <thread>

#include "menu_walk.h"

namespace {

using namespace std::chrono_literals;

class SoundMenuInDeviceRoot : public MenuWalk {
protected:
    std::string mixer() { return readFile(root + "/sim/mixer"); }
    bool mixerHas(std::initializer_list<const char *> lines)
    {
        const std::string state = mixer();
        for (const char *line : lines)
            if (state.find(std::string(line) + "\n") == std::string::npos)
                return false;
        return true;
    }
    // Taps until the mixer holds the lines (a tap while an action runs is dropped).
    bool tapUntilMixer(const std::string &tap, std::initializer_list<const char *> lines)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (control(tap).rfind("OK", 0) != 0)
                return false;
            if (waitFor([&] { return mixerHas(lines); }, 5s))
                return true;
        }
        return false;
    }
};

TEST_F(SoundMenuInDeviceRoot, SpeakerFollowsTheTapsAndTheMicrophoneOffSilencesTheNextRecording)
{
    startBoard();
    std::string beforeMenu;
    walk([&](const char *screen) {
        const std::string at = screen;
        if (at == "live") {
            EXPECT_TRUE(mixerHas({"numid=17 22", "numid=28 1", "numid=59 1", "numid=66 1"}))
                << "the stored level 3, the microphone on\n"
                << mixer();
            return;
        }
        if (at == "menu") {
            beforeMenu = newestRecording();
            ASSERT_TRUE(tapUntilShown("tap 700 165", "sound_menu")) << log();
            EXPECT_NE(control("scene").find("share/images/sound/speaker_03_n.png"), std::string::npos);
            ASSERT_TRUE(tapUntilMixer("tap 150 235", {"numid=17 25", "numid=28 1", "numid=29 1"})) << mixer();
            ASSERT_TRUE(tapUntilMixer("tap 150 235", {"numid=17 0", "numid=28 0", "numid=29 0"})) << mixer();
            ASSERT_TRUE(tapUntilMixer("tap 150 235", {"numid=17 17", "numid=28 1", "numid=29 1"})) << mixer();
            ASSERT_TRUE(tapUntil("tap 400 235", "share/images/sound/sound_01_n.png"));
            EXPECT_TRUE(mixerHas({"numid=59 1", "numid=66 1"})) << "the microphone waits for save";
            ASSERT_EQ(control("tap 750 35").rfind("OK", 0), 0u);
            ASSERT_TRUE(waitFor([&] { return shown("menu") && !shown("sound_menu"); }, 20s)) << log();
            EXPECT_TRUE(mixerHas({"numid=17 17", "numid=59 0", "numid=66 0"})) << mixer();
            const std::string stored = readFile(root + "/mnt/SD0/Configs/sysenv.cfg");
            ASSERT_EQ(stored.size(), 244u);
            EXPECT_EQ(stored[4 + 24], 1) << "micOff";
            EXPECT_EQ(stored[4 + 68], 1) << "speakerVolume";
            return;
        }
        std::this_thread::sleep_for(4s);  // live again: the next recording runs
    });
    const std::string afterMenu = newestRecording();
    stopBoard();
    ASSERT_NE(afterMenu, beforeMenu);
    EXPECT_GT(lastSecondPeak(beforeMenu), 4000) << "before: the tone";
    EXPECT_LT(lastSecondPeak(afterMenu), 100) << "after: silence";

    // The next start takes both settings from sysenv.cfg.
    const size_t journalBefore = journal().size();
    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    const std::string lines = journal().substr(journalBefore);
    EXPECT_NE(lines.find("mixer: numid=17 17"), std::string::npos) << lines;
    EXPECT_NE(lines.find("mixer: numid=59 0"), std::string::npos) << lines;
    EXPECT_TRUE(waitFor(
        [&] { return widget(control("scene"), "bottom_mic").find("mic_01_n.png") != std::string::npos; },
        10s))
        << "the live view shows the microphone off\n"
        << widget(control("scene"), "bottom_mic");
    std::this_thread::sleep_for(4s);
    stopBoard();
    EXPECT_LT(lastSecondPeak(newestRecording()), 100) << "still silent";
}

}  // namespace
