// The live view end to end in a device root: dashui (headless, with its
// control socket) under the simulated micro controller starts the real
// recorder; after start-up the live view shows the recorder's statuses, a
// tap on a button reaches its action, the notice it opens closes by
// itself, the picture can be saved and recordings appear on the card.
#include <filesystem>
#include <string>
#include <thread>

#include "board_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using LiveInDeviceRoot = BoardSession;

TEST_F(LiveInDeviceRoot, LiveViewFollowsTheRecorderAndATapReachesItsAction)
{
    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    std::string scene = control("scene");
    EXPECT_NE(widget(scene, "top_widget").find("\"visible\":true"), std::string::npos);
    EXPECT_NE(widget(scene, "top_datetime").find("\"text\":\"20"), std::string::npos)
        << "the clock is filled";
    EXPECT_EQ(log().find("Refresh Open Failure"), std::string::npos);
    std::string journal = readFile(root + "/sim/journal.log");
    EXPECT_NE(journal.find("fbrefresh: continuous on"), std::string::npos) << "the driver refreshes the LCD";
    EXPECT_NE(journal.find("/bin/echo 500 > /sys/devices/platform/mavo-gpio/status"), std::string::npos)
        << "the LEDs show normal recording";

    // A tap while a queued action runs is dropped by design, as on the
    // device: tap again as a user would.
    ASSERT_TRUE(tapUntil("tap 240 440", "share/images/msgbox/disable_voice.png"))
        << "the microphone notice opens\n"
        << log();
    EXPECT_NE(widget(control("scene"), "bottom_mic").find("mic_01_n.png"), std::string::npos);
    ASSERT_TRUE(waitFor([&] { return control("scene").find("disable_voice.png") == std::string::npos; }, 10s))
        << "the notice closes after its time";

    ASSERT_EQ(control("png " + root + "/live.png").rfind("OK", 0), 0u);
    EXPECT_GT(fs::file_size(root + "/live.png"), 1000u);
    ASSERT_TRUE(waitFor(
        [&] {
            std::error_code ec;
            return fs::exists(root + "/mnt/SD0/Drive", ec) && !fs::is_empty(root + "/mnt/SD0/Drive", ec);
        },
        30s))
        << "a recording on the card";
}

// The microphone button switches the board's capture: muted, what is
// recorded from then on is silence, and switched on again the tone is back.
// Taps and notices sound on the board's speaker.
TEST_F(LiveInDeviceRoot, MicrophoneButtonMutesTheRecordedAudioAndTapsSound)
{
    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    ASSERT_GT(speakerBytes(), 0u) << "the start-up sound";
    size_t beforeTap = speakerBytes();
    ASSERT_TRUE(tapUntil("tap 240 440", "disable_voice.png")) << log();
    EXPECT_TRUE(waitFor([&] { return speakerBytes() > beforeTap; }, 5s)) << "the click";
    std::this_thread::sleep_for(4s);
    stopBoard();
    EXPECT_LT(lastSecondPeak(newestRecording()), 100) << "muted: silence recorded";

    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(tapUntil("tap 240 440", "enable_voice.png")) << log();
    std::this_thread::sleep_for(4s);
    stopBoard();
    EXPECT_GT(lastSecondPeak(newestRecording()), 4000) << "on again: the tone";
}

}  // namespace
