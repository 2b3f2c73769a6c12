// The camera menu end to end, headless: the front camera set to 15 frames
// a second in the camera menu; recording restarts with it, the next Drive
// file's front stream runs at 15 a second, and the setting stays after a
// restart of the whole system.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "menu_walk.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CameraMenuInDeviceRoot : public MenuWalk {
protected:
    // The front stream's frame rate: the writer puts the rate its frames
    // came at in the header ("347/12"), never above the configured one.
    double frontRate(const std::string &file)
    {
        const std::string rate = run("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
                                     "-of csv=p=0 '" +
                                     file + "'");
        const size_t slash = rate.find('/');
        const double scale = slash == std::string::npos ? 0 : std::atof(rate.c_str() + slash + 1);
        return scale > 0 ? std::atof(rate.c_str()) / scale : 0;
    }
    int32_t storedWord(size_t offset)
    {
        const std::string file = readFile(root + "/mnt/SD0/Configs/sysenv.cfg");
        int32_t word = -1;
        if (file.size() >= 4 + offset + sizeof word)
            std::memcpy(&word, file.data() + 4 + offset, sizeof word);
        return word;
    }
};

TEST_F(CameraMenuInDeviceRoot, FrontCameraAt15FramesRestartsRecordingAndStaysAfterARestart)
{
    startBoard();
    std::string before;
    walk([&](const char *screen) {
        if (std::strcmp(screen, "menu") != 0)
            return;
        before = newestRecording();  // closed by the menu's recording stop
        // Left of "f_frame", so a repeated tap cannot reach the opened menu's button.
        ASSERT_TRUE(tapUntil("tap 50 165", "\"name\":\"camera_menu\"")) << log();
        ASSERT_TRUE(waitFor([&] { return shown("camera_menu") && !shown("menu"); }, 15s)) << log();
        // "f_frame" to 15; tapped again only while it still shows 30 (a
        // tap during the opening's last steps is dropped).
        const auto at15 = [&] {
            return widget(control("scene"), "f_frame").find("ffps_00_n.png") != std::string::npos;
        };
        ASSERT_TRUE(tapUntilDone("tap 225 175", at15)) << log();
        ASSERT_TRUE(tapUntilHidden("tap 750 35", "camera_menu")) << "\"save\"\n" << log();
        ASSERT_TRUE(waitFor([&] { return !shown("camera_menu") && shown("menu"); }, 15s))
            << "saved, back to the main menu\n"
            << log();
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(storedWord(28), 0) << "SysEnv::frontFps30 in sysenv.cfg";
    ASSERT_FALSE(before.empty());
    EXPECT_GT(frontRate(before), 24) << before;
    EXPECT_LE(frontRate(before), 30) << before;

    const std::string after = recordAndStop();
    ASSERT_NE(after, before);
    EXPECT_GT(frontRate(after), 12) << after;
    EXPECT_LE(frontRate(after), 15) << after;

    // The whole system again: the stored rate is sent at start-up.
    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    EXPECT_EQ(storedWord(28), 0);
    ASSERT_TRUE(waitFor([&] { return newestRecording() > after; }, 60s)) << log();
    const std::string again = recordAndStop();
    EXPECT_GT(frontRate(again), 12) << again;
    EXPECT_LE(frontRate(again), 15) << again;
}

}  // namespace
