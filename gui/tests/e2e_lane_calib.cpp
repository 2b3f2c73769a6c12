// The lane calibration end to end, headless, through the control socket:
// from the live view through the main, system and lane departure menus
// into the manual calibration; the vanishing line moved up and saved
// reaches the recorder, whose lane record in shared memory follows, and
// the card's settings file.
#include <sys/shm.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "menu_walk.h"
#include "proto/lane_info.h"
#include "proto/shm_segments.h"
#include "proto/wire.h"

namespace {

using namespace std::chrono_literals;

class LaneCalibWalk : public MenuWalk {
protected:
    // A calibrated device with the warning on at the middle speed preset:
    // the settings record is magic, then 60 words, the rest repaired to
    // their defaults at start.
    void seedSettings()
    {
        std::vector<uint8_t> file(SETTINGS_FILE_SIZE, 0);
        wire_put_u32(file.data(), 0x3DA9F15E);
        const std::pair<size_t, int32_t> words[] = {
            {0, 81},  {4, 50},  {8, 52},    {28, 1},    {68, 3},    {92, 1},    {96, 2},  {124, 1}, {128, 1},
            {144, 1}, {148, 2}, {152, 136}, {156, 206}, {160, 100}, {164, 300}, {168, 5}, {172, 5},
        };
        for (const auto &[offset, value] : words)
            wire_put_i32(file.data() + 4 + offset, value);
        ASSERT_EQ(mkdir((root + "/mnt/SD0/Configs").c_str(), 0755), 0);
        std::ofstream(root + "/mnt/SD0/Configs/sysenv.cfg", std::ios::binary)
            .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    }

    // Taps until done holds: a tap that finds an action running is dropped,
    // so only a tap without effect within the limit is made again.
    bool tapUntilDone(const std::string &tap, const std::function<bool()> &done,
                      std::chrono::seconds limit = 10s)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (control(tap).rfind("OK", 0) != 0)
                return false;
            if (waitFor(done, limit))
                return true;
        }
        return false;
    }
    bool tapUntilShown(const std::string &tap, const std::string &window, std::chrono::seconds limit = 10s)
    {
        return tapUntilDone(
            tap, [&] { return shown(window); }, limit);
    }

    int32_t windowY(const std::string &window)
    {
        const std::string json = widget(control("scene"), window);
        const size_t at = json.find("\"y\":");
        return at == std::string::npos ? -1 : std::stoi(json.substr(at + 4));
    }

    // The lane record the recorder publishes.
    lane_info_t laneRecord()
    {
        lane_info_t info{};
        const int id = plat_shmget(LANE_SHM_KEY, LANE_INFO_SIZE, 0);
        void *segment = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, SHM_RDONLY);
        if (segment == reinterpret_cast<void *>(-1))
            return info;
        lane_info_decode(static_cast<const uint8_t *>(segment), &info);
        shmdt(segment);
        return info;
    }

    static constexpr size_t SETTINGS_FILE_SIZE = 244;
};

TEST_F(LaneCalibWalk, MovedVanishingLineReachesTheRecorderAndItsLaneRecord)
{
    ASSERT_NO_FATAL_FAILURE(seedSettings());
    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    ASSERT_TRUE(waitFor([&] { return laneRecord().roi_top == 136; }, 30s))
        << "the stored geometry from the start-up: " << laneRecord().roi_top;

    ASSERT_TRUE(tapUntilShown("tap 720 440", "menu")) << log();
    ASSERT_TRUE(
        waitFor([&] { return control("scene").find("\"name\":\"msgbox\"") == std::string::npos; }, 30s));
    ASSERT_TRUE(tapUntilShown("tap 700 345", "system")) << log();
    ASSERT_TRUE(tapUntilShown("tap 695 235", "ldws_menu")) << log();
    // The manual calibration waits for recording to run again first.
    ASSERT_TRUE(tapUntilShown("tap 590 375", "cldws_top", 40s)) << log();
    ASSERT_TRUE(shown("cldws_bottom")) << "the selection bar";

    ASSERT_TRUE(tapUntilShown("tap 245 440", "cldws_vanish")) << log();
    EXPECT_EQ(windowY("cldws_vanish"), 272);
    for (int32_t y : {262, 252, 242})
        ASSERT_TRUE(tapUntilDone("tap 400 150", [&] { return windowY("cldws_vanish") == y; }))
            << "up to " << y << ", at " << windowY("cldws_vanish");
    ASSERT_TRUE(tapUntilShown("tap 750 30", "cldws_bottom")) << "back to the selection bar";
    ASSERT_TRUE(tapUntilDone(
        "tap 750 30", [&] { return !shown("cldws_top"); }, 20s))
        << log();
    EXPECT_TRUE(shown("ldws_menu")) << "saved and back in the lane departure menu";

    // T 121, B 206; the recorder keeps the tyre points 15 inside.
    ASSERT_TRUE(waitFor([&] { return laneRecord().roi_top == 121; }, 20s)) << laneRecord().roi_top;
    const lane_info_t info = laneRecord();
    EXPECT_EQ(info.roi_bottom, 206);
    EXPECT_EQ(info.left_limit, 115);
    EXPECT_EQ(info.right_limit, 285);
    EXPECT_NE(log().find("MAVO_ResetAxis: (T:121/B:206/LT:115/RT:285)"), std::string::npos);
    const std::string settings = readFile(root + "/mnt/SD0/Configs/sysenv.cfg");
    ASSERT_EQ(settings.size(), SETTINGS_FILE_SIZE);
    EXPECT_EQ(wire_get_i32(reinterpret_cast<const uint8_t *>(settings.data()) + 4 + 152), 121);
}

}  // namespace
