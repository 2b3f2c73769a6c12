// The sound menu on its own dialog: the speaker follows each tap through
// the board's mixer (the click sounding at the new level), leaving without
// saving puts the entry level back, the microphone is switched at save,
// the alarm is only stored, and nothing goes to the recorder.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/screen_devices.h"
#include "device_one/sound.h"
#include "gui/menu/menu_screens.h"
#include "gui/sound_menu/menu_snd_ctrl.h"
#include "settings_test.h"

namespace {

using Lines = std::vector<std::string>;

// What the mixer is expected to be sent for each speaker level, in this order. numid=17 carries
// the level's own value, while numid=28 and numid=29 are 0 at level 0 and 1 at levels 1 to 4, so
// going to or from level 0 changes all three.
const Lines kLevel0{"numid=17 0", "numid=28 0", "numid=29 0"};
const Lines kLevel1{"numid=17 17", "numid=28 1", "numid=29 1"};
const Lines kLevel2{"numid=17 19", "numid=28 1", "numid=29 1"};
const Lines kLevel3{"numid=17 22", "numid=28 1", "numid=29 1"};
const Lines kLevel4{"numid=17 25", "numid=28 1", "numid=29 1"};

// Appends the groups in the order given, so a comparison with the result checks the order of the
// level changes as well as their content.
Lines joined(std::initializer_list<Lines> parts)
{
    Lines out;
    for (const Lines &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The speaker level each click found (the sound service plays none at 0).
std::vector<int> g_clicks;
// The level the sound service goes back to after its top-level clips; -1 untouched.
int g_afterTopClip = -1;

// Routes the screen's device hooks to the real sound functions for the mixer and microphone, and
// to the two globals above for the click and the after-clip level.
class SoundMenuTest : public screentest::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ScreenDevices devices;
        devices.setMixerVolume = Sound::setMixerVolume;
        devices.setMicMute = [](bool mute) { Sound::setMicMute(mute ? 1 : 0); };
        // Reads the setting at the moment of the click, which shows whether the level had already
        // changed. In the first case the home tap records 0, so its click comes before the entry
        // level 3 is put back.
        devices.playClick = [] { g_clicks.push_back(settings().speakerVolume); };
        devices.setVolumeLevel = [](int level) { g_afterTopClip = level; };
        install_screen_devices(devices);
        g_clicks.clear();
    }
    void TearDown() override
    {
        // An empty set of hooks replaces the ones installed above, so a later test cannot reach
        // them through the screen devices.
        install_screen_devices({});
        SettingsTest::TearDown();
    }
};

TEST_F(SoundMenuTest, EachTapAndEachWayOutOnTheSpeakerMicrophoneAndAlarm)
{
    struct Case {
        const char *name;
        // Adjusts the default settings before the screen opens; an empty function leaves the
        // defaults, with the speaker at level 3.
        std::function<void(SysEnv &)> stored;
        std::vector<const char *> taps;
        const char *leave;  // "home", "save" or "timeout"
        const char *speakerImage;
        // Only the three fields named here are compared one by one; the others stay at their
        // defaults.
        SysEnv after;  // micOff, speakerVolume, eventAlarmOff
        bool written;
        // Everything sent to the mixer from opening to closing, in order, including what leaving
        // the screen sends.
        Lines mixer;
        std::vector<int> clicks;
        // Stays -1 where the hook must not be called. Only the two saves that change the stored
        // speaker level, from 3 to 4 and from 9 to 3, expect a value.
        int afterTopClip = -1;
    };
    // The speaker goes round through 3, 4, 0, 1, 2 and back to 3. clicks has one entry for each
    // tap, the leaving tap included, so five speaker taps and a save give six, and the time-out
    // case, which leaves without a tap, gives one. A stored 9 counts as 3 on the screen: a tap
    // gives 4 and home sends level 3 to the mixer, but the setting stays 9 unless it is saved.
    // That is why the last case records its clicks at 9 and still stores 3.
    const Case cases[] = {
        {"each tap sets the next level at once; home puts the entry level back",
         [](SysEnv &) {},
         {"speaker", "speaker"},
         "home",
         "share/images/sound/speaker_00_n.png",
         SysEnv{.micOff = 0, .speakerVolume = 3, .eventAlarmOff = 0},
         false,
         joined({kLevel4, kLevel0, kLevel3}),
         {4, 0, 0}},
        {"save keeps the new level and sets it once more",
         [](SysEnv &) {},
         {"speaker"},
         "save",
         "share/images/sound/speaker_04_n.png",
         SysEnv{.micOff = 0, .speakerVolume = 4, .eventAlarmOff = 0},
         true,
         joined({kLevel4, kLevel4}),
         {4, 4},
         4},
        {"five taps come back to the entry level: save writes nothing",
         [](SysEnv &) {},
         {"speaker", "speaker", "speaker", "speaker", "speaker"},
         "save",
         "share/images/sound/speaker_03_n.png",
         SysEnv{.micOff = 0, .speakerVolume = 3, .eventAlarmOff = 0},
         false,
         joined({kLevel4, kLevel0, kLevel1, kLevel2, kLevel3}),
         {4, 0, 1, 2, 3, 3}},
        {"the alarm alone is stored without touching the mixer",
         [](SysEnv &) {},
         {"alarm"},
         "save",
         "share/images/sound/speaker_03_n.png",
         SysEnv{.micOff = 0, .speakerVolume = 3, .eventAlarmOff = 1},
         true,
         {},
         {3, 3}},
        {"the microphone is muted through the mixer at save",
         [](SysEnv &) {},
         {"sound"},
         "save",
         "share/images/sound/speaker_03_n.png",
         SysEnv{.micOff = 1, .speakerVolume = 3, .eventAlarmOff = 0},
         true,
         {"numid=59 0", "numid=66 0"},
         {3, 3}},
        {"and switched on again",
         [](SysEnv &e) { e.micOff = 1; },
         {"sound"},
         "save",
         "share/images/sound/speaker_03_n.png",
         SysEnv{.micOff = 0, .speakerVolume = 3, .eventAlarmOff = 0},
         true,
         {"numid=59 1", "numid=66 1"},
         {3, 3}},
        {"the microphone and alarm taps are dropped by home, which sets the entry level",
         [](SysEnv &) {},
         {"sound", "alarm"},
         "home",
         "share/images/sound/speaker_03_n.png",
         SysEnv{.micOff = 0, .speakerVolume = 3, .eventAlarmOff = 0},
         false,
         kLevel3,
         {3, 3, 3}},
        {"the display time-out puts the entry level back",
         [](SysEnv &e) { e.speakerVolume = 1; },
         {"speaker"},
         "timeout",
         "share/images/sound/speaker_02_n.png",
         SysEnv{.micOff = 0, .speakerVolume = 1, .eventAlarmOff = 0},
         false,
         joined({kLevel2, kLevel1}),
         {2}},
        {"a stored level beyond the last shows as the default; leaving sets the default level",
         [](SysEnv &e) { e.speakerVolume = 9; },
         {"speaker"},
         "home",
         "share/images/sound/speaker_04_n.png",
         SysEnv{.micOff = 0, .speakerVolume = 9, .eventAlarmOff = 0},
         false,
         joined({kLevel4, kLevel3}),
         {4, 4}},
        {"and saved untouched it is stored as shown",
         [](SysEnv &e) { e.speakerVolume = 9; },
         {"alarm"},
         "save",
         "share/images/sound/speaker_03_n.png",
         SysEnv{.micOff = 0, .speakerVolume = 3, .eventAlarmOff = 1},
         true,
         kLevel3,
         {9, 9},
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are shared by all the cases, so each one starts again from the defaults
        // before its own changes.
        settings() = SysEnv{};
        c.stored(settings());
        // Without this, the file saved by an earlier case could pass for a save made by this one.
        std::remove(path("/mnt/SD0/Configs/sysenv.cfg").c_str());
        // Reading the mixer lines also empties them. The result is dropped here so that the next
        // reading holds only what opening the screen sends.
        mixerLines();
        g_clicks.clear();
        g_afterTopClip = -1;
        MenuSndCtrl screen;
        // Set as if a menu were opening the screen, so that the check below can see showScreen()
        // clear it.
        status().screenOpening = 1;
        screen.showScreen(true);
        ASSERT_NE(screen.getWindow(), nullptr);
        EXPECT_EQ(status().screenOpening, 0) << "opened from the main menu";
        EXPECT_EQ(mixerLines(), Lines{}) << "opening changes nothing";
        for (const char *widget : c.taps)
            tapOn(screen, widget);
        // Has to be read before leaving, because the window is gone once the screen has closed.
        EXPECT_EQ(imageOf(screen, "speaker"), c.speakerImage);
        std::vector<std::string> notices;
        // The time-out is run directly instead of waiting for the display timer. It brings no
        // notice, so the list stays empty.
        if (std::string(c.leave) == "timeout")
            screen.runTimeOutEvent();
        else
            notices = tapUntilClosed(screen, c.leave);
        EXPECT_EQ(screen.getWindow(), nullptr);
        EXPECT_EQ(settings().speakerVolume, c.after.speakerVolume);
        EXPECT_EQ(settings().micOff, c.after.micOff);
        EXPECT_EQ(settings().eventAlarmOff, c.after.eventAlarmOff);
        EXPECT_EQ(mixerLines(), c.mixer);
        EXPECT_EQ(g_clicks, c.clicks);
        EXPECT_EQ(g_afterTopClip, c.afterTopClip);
        EXPECT_EQ(sentToRecorder(), Sent{}) << "the recorder is told nothing";
        EXPECT_EQ(fileWritten(), c.written);
        EXPECT_EQ(notices, c.written ? std::vector<std::string>{"share/images/msgbox/save.png"}
                                     : std::vector<std::string>{});
        // Comparing whole records would still pass if a field moved in both the writing and the
        // reading. The words at 24, 68 and 72 pin the places of the three fields in the stored
        // layout.
        if (c.written) {
            EXPECT_EQ(storedRecord(), settings());
            EXPECT_EQ(storedWord(24), c.after.micOff);
            EXPECT_EQ(storedWord(68), c.after.speakerVolume);
            EXPECT_EQ(storedWord(72), c.after.eventAlarmOff);
        }
    }
}

TEST_F(SoundMenuTest, TheMainMenusSoundEntryMakesIt)
{
    const MenuScreenMaker &maker = menu_screen_maker(MenuScreen::Sound);
    ASSERT_NE(maker.create, nullptr);
    // create() hands over a new screen, which the unique_ptr deletes at the end of the test.
    std::unique_ptr<BaseCtrl> screen(maker.create());
    // The maker returns the base type, so the cast is what proves that this entry builds the sound
    // menu.
    EXPECT_NE(dynamic_cast<MenuSndCtrl *>(screen.get()), nullptr);
    EXPECT_EQ(screen->getName(), "MenuSndCtrl");
}

}  // namespace
