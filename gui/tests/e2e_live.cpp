// The live view end to end in a device root: dashui (headless, with its
// control socket) under the simulated micro controller starts the real
// recorder; after start-up the live view shows the recorder's statuses, a
// tap on a button reaches its action, the notice it opens closes by
// itself, the picture can be saved and recordings appear on the card.
#include <filesystem>
#include <string>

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

    // A tap while a queued action runs is dropped by design, as on the
    // device: tap again as a user would.
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
        ASSERT_EQ(control("tap 240 440").rfind("OK", 0), 0u);
        opened = waitFor(
            [&] {
                return control("scene").find("share/images/msgbox/disable_voice.png") != std::string::npos;
            },
            3s);
    }
    ASSERT_TRUE(opened) << "the microphone notice opens\n" << log();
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

}  // namespace
