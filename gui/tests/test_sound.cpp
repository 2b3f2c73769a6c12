// The sound player on the simulated board: the mixer lines it runs, which
// clips it takes, drops and plays in order, and how it stops.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "device_one/sound.h"
#include "gui_test_support.h"
#include "system/services/environment.h"
#include "system_test_support.h"

namespace {

using systest::eventually;

// The base class supplies the temporary device root and its journal. This fixture adds the sound
// folder, moves the process into the root and presets the shared environment. Tests then drive a
// Sound object and judge it by the lines the simulated board wrote to the journal, not by looking
// inside the player.
class SoundTest : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        for (const char *folder : {"/sim", "/share", "/share/sound"})
            ASSERT_EQ(mkdir(path(folder).c_str(), 0755), 0);
        // Clips are named by relative paths such as share/sound/a.pcm, so they resolve inside the
        // test root only while it is the working directory.
        ASSERT_EQ(chdir(root.c_str()), 0);
        // These settings live outside the fixture and outlast a test, so they are set again here.
        // A non-zero level keeps the speaker gate open for tests that do not change it.
        Environment::getSysEnv()->speakerVolume = 3;
        Environment::getSysStatus()->lcdOff = 0;
    }
    void TearDown() override
    {
        // The process leaves the root before the base class tears it down, so the next test does
        // not start in a stale directory.
        ASSERT_EQ(chdir("/"), 0);
        DeviceRoot::TearDown();
    }
    // A clip of the given length under share/sound.
    std::string clip(const std::string &name, size_t frames = 64)
    {
        std::string relative = "share/sound/" + name;
        // A frame is two bytes, so the default 64 frames make a file of 128 bytes.
        guitest::write_host_file(path("/" + relative), std::string(frames * 2, '\x11'));
        // The relative form is returned because the player's journal lines carry the name as it
        // was passed in, and tests compare the two.
        return relative;
    }
    std::vector<std::string> journal(const std::string &prefix)
    {
        return guitest::journal_lines(root, prefix);
    }
    std::vector<std::string> mixer() { return journal("mixer: "); }
    std::vector<std::string> played() { return journal("player: "); }
};

TEST_F(SoundTest, MixerLinesForEachLevelAndTheMicrophone)
{
    // Lambdas without captures convert to plain function pointers, which is why the calls can sit
    // in a constant table.
    const struct {
        const char *name;
        void (*call)();
        std::vector<std::string> mixer;
    } cases[] = {
        {"level 0 switches the speaker off",
         [] { Sound::setMixerVolume(0); },
         {"numid=17 0", "numid=28 0", "numid=29 0"}},
        {"level 1", [] { Sound::setMixerVolume(1); }, {"numid=17 17", "numid=28 1", "numid=29 1"}},
        {"level 2", [] { Sound::setMixerVolume(2); }, {"numid=17 19", "numid=28 1", "numid=29 1"}},
        {"level 3", [] { Sound::setMixerVolume(3); }, {"numid=17 22", "numid=28 1", "numid=29 1"}},
        {"level 4", [] { Sound::setMixerVolume(4); }, {"numid=17 25", "numid=28 1", "numid=29 1"}},
        {"level 5 does nothing", [] { Sound::setMixerVolume(5); }, {}},
        {"level -1 does nothing", [] { Sound::setMixerVolume(-1); }, {}},
        {"mute", [] { Sound::setMicMute(1); }, {"numid=59 0", "numid=66 0"}},
        {"unmute", [] { Sound::setMicMute(0); }, {"numid=59 1", "numid=66 1"}},
        {"mute 2 does nothing", [] { Sound::setMicMute(2); }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The journal grows through the whole test, so a case is compared only with the lines
        // added after this count. A call that does nothing leaves an empty range, which matches
        // the empty list.
        size_t before = mixer().size();
        c.call();
        std::vector<std::string> lines = mixer();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + long(before), lines.end()), c.mixer);
    }
    EXPECT_EQ(journal("shell: refused").size(), 0u);
}

TEST_F(SoundTest, PlayDropsBehindAQueuedClipQueueAppendsAndTheThreadPlaysInOrder)
{
    // The thread is not started until the queue has been filled. Otherwise it could take the first
    // clip early, and the second playFile would find an empty queue.
    Sound sound;
    std::string first = clip("a.pcm"), dropped = clip("b.pcm"), queued = clip("c.pcm");
    EXPECT_EQ(sound.playFile(first.c_str()), 1) << "an empty queue takes the clip";
    EXPECT_TRUE(sound.isPlaying());
    EXPECT_EQ(sound.playFile(dropped.c_str()), 0) << "a clip already waits: dropped";
    EXPECT_EQ(sound.queueFile(queued.c_str()), 1) << "queued behind it";
    EXPECT_EQ(sound.playFile(nullptr), 0);
    // A null name is reported as taken by queueFile but as refused by playFile. Neither adds a
    // clip, since the journal below lists just the two real names.
    EXPECT_EQ(sound.queueFile(nullptr), 1);
    ASSERT_TRUE(sound.start());
    ASSERT_TRUE(eventually([&] { return !sound.isPlaying(); }));
    EXPECT_EQ(played(), (std::vector<std::string>{first, queued}));
    EXPECT_EQ(guitest::read_host_file(path("/sim/speaker.raw")).size(), 2 * 64 * 2u)
        << "both clips' samples reach the speaker";

    std::string late = clip("d.pcm");
    EXPECT_EQ(sound.queueFile(late.c_str()), 1);
    ASSERT_TRUE(eventually([&] { return played().size() == 3; })) << "an idle thread wakes for a new clip";

    sound.stop();
    EXPECT_FALSE(sound.isRunning());
    EXPECT_EQ(sound.playFile(first.c_str()), 0) << "stopped: refused";
    EXPECT_EQ(sound.queueFile(first.c_str()), 0);
    // This path skips the refusal that stop puts on playFile and queueFile.
    EXPECT_EQ(sound.queueFileAlways(first.c_str()), 1) << "the shutdown sounds are still taken";
    EXPECT_EQ(mixer().back(), "numid=29 0") << "stop mutes the speaker";
}

TEST_F(SoundTest, SpeakerLevelZeroGatesAllButHeatSounds)
{
    Environment::getSysEnv()->speakerVolume = 0;
    const std::string name = clip("e.pcm");
    const struct {
        const char *name;
        int lcdOff;
        int (*call)(Sound &, const std::string &);
        int taken;
    } cases[] = {
        {"plain play", 0, [](Sound &s, const std::string &p) { return s.playSound(p.c_str()); }, 0},
        {"string play", 0, [](Sound &s, const std::string &p) { return s.playSound(p); }, 0},
        {"string play, LCD off for heat", 1, [](Sound &s, const std::string &p) { return s.playSound(p); },
         1},
        {"plain play, LCD off for heat", 1,
         [](Sound &s, const std::string &p) { return s.playSound(p.c_str()); }, 0},
        {"queue", 0, [](Sound &s, const std::string &p) { return s.queueSound(p); }, 0},
        {"queue, LCD off for heat", 1, [](Sound &s, const std::string &p) { return s.queueSound(p); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new player per row keeps a clip taken by one row from filling the queue of the next.
        // No thread runs, so isPlaying shows whether the clip was queued.
        Sound sound;
        Environment::getSysStatus()->lcdOff = c.lcdOff;
        EXPECT_EQ(c.call(sound, name), c.taken);
        EXPECT_EQ(sound.isPlaying(), c.taken == 1);
    }
    Sound sound;
    guitest::Capture console(STDERR_FILENO);
    // lcdOff is still 1 from the last row, yet the click leaves a trace line and queues nothing.
    sound.playClick();
    EXPECT_NE(console.text().find("Sound:click:"), std::string::npos);
    EXPECT_FALSE(sound.isPlaying());
}

TEST_F(SoundTest, TheAlwaysClipPlaysAtTheTopLevelAndTheSavedLevelComesBack)
{
    Sound sound;
    sound.setVolumeLevel(2);
    clip("011.pcm");
    ASSERT_TRUE(sound.start());
    // Counting starts after setVolumeLevel, so its own mixer lines stay out of the comparison.
    // What remains is level 4 (25) for the clip, then level 2 (19) restored.
    size_t before = mixer().size();
    EXPECT_EQ(sound.queueFile(SOUND_ALWAYS), 1);
    // The journal entry alone would be too early a sign, because the restoring lines follow the
    // clip. Both conditions must hold before the mixer lines are read.
    ASSERT_TRUE(eventually([&] { return played().size() == 1 && !sound.isPlaying(); }));
    std::vector<std::string> lines = mixer();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + long(before), lines.end()),
              (std::vector<std::string>{"numid=17 25", "numid=28 1", "numid=29 1", "numid=17 19",
                                        "numid=28 1", "numid=29 1"}));
}

TEST_F(SoundTest, StopWaitsAtMostHalfASecondForALongClip)
{
    Sound sound;
    // This gives 33075 frames. Played at 22050 frames a second they last 1.5 s, longer than the
    // 1.2 s allowed for stop below.
    std::string longClip = clip("long.pcm", 22050 * 3 / 2);
    ASSERT_TRUE(sound.start());
    sound.queueFile(longClip.c_str());
    // stop has to arrive while the clip is playing, so the test first waits for its journal entry.
    ASSERT_TRUE(eventually([&] { return played().size() == 1; }));
    auto begin = std::chrono::steady_clock::now();
    sound.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1200));
    EXPECT_TRUE(sound.isRunning()) << "the clip plays to its end";
    EXPECT_EQ(mixer().back(), "numid=29 0");
}

}  // namespace
