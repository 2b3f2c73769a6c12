// The sound player: queued paths played in order, back to back, each as
// one player command; an empty path is taken and not played.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/audio_play_ctrl.h"

namespace {

using namespace std::chrono_literals;

// Stands in for the shell: it records each command and reports success with 0. The mutex is needed
// because in the last test the player's thread adds commands while the test counts them.
struct Played {
    std::mutex mutex;
    std::vector<std::string> commands;
    int run(const char *command)
    {
        std::lock_guard<std::mutex> guard(mutex);
        commands.emplace_back(command);
        return 0;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return commands.size();
    }
};

TEST(AudioPlay, PlayerCommandLine)
{
    // The whole line is compared, with its double space and closing newline, so any change to the
    // player's options shows here.
    EXPECT_EQ(AudioPlayCtrl::playerCommand("share/sound/a.raw"),
              "/usr/bin/aplay -Dplug:tcc -t raw -r 22050 -f S16_LE  -q -M share/sound/a.raw\n");
}

TEST(AudioPlay, QueuedPathsPlayInOrderAndAnEmptyOneIsSkipped)
{
    Played played;
    // The thread is never started here; playPass runs on the test's own thread, so commands can be
    // read below without the mutex.
    AudioPlayCtrl player([&played](const char *command) { return played.run(command); });
    EXPECT_FALSE(player.playPass(20ms)) << "nothing queued";
    for (const char *path : {"one.raw", "", "two.raw", "three.raw"})
        EXPECT_TRUE(player.addSound(path));
    // A null path is accepted just like the empty one, and neither appears among the commands.
    EXPECT_TRUE(player.addSound(nullptr));
    // One pass empties the queue: six entries go in and three commands come out.
    EXPECT_TRUE(player.playPass(20ms));
    EXPECT_EQ(played.commands, (std::vector<std::string>{AudioPlayCtrl::playerCommand("one.raw"),
                                                         AudioPlayCtrl::playerCommand("two.raw"),
                                                         AudioPlayCtrl::playerCommand("three.raw")}));
}

TEST(AudioPlay, TheThreadWakesForASoundWithoutItsIdleWait)
{
    // The thread runs for the rest of the program, as in the updater.
    static Played played;
    static auto *player = new AudioPlayCtrl([](const char *command) { return played.run(command); });
    ASSERT_TRUE(player->start());
    // Gives the thread time to find its queue empty and begin its idle wait, the state this test
    // is about.
    std::this_thread::sleep_for(50ms);
    auto queued = std::chrono::steady_clock::now();
    player->addSound("late.raw");
    // Gives up after 4 s, short of the 5 s wait, so a missed wake-up fails the count.
    while (played.count() == 0 && std::chrono::steady_clock::now() - queued < 4s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(played.count(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - queued, 1s) << "not after the 5 s wait";
}

}  // namespace
