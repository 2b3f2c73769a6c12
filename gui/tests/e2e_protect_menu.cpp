// The protection menu end to end, headless: time-lapse switched on from
// the system menu's "parking" button makes the recorder record Timelapse
// files instead of parking Drive files once ACC goes off, and again after
// the whole system's next start.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "menu_walk.h"

namespace {

using namespace std::chrono_literals;

// Both rounds of the test share parkAndSeeTimelapse, which compares folder listings taken before
// and after ACC drops, so recordings already on the card don't count.
class ProtectMenuInDeviceRoot : public MenuWalk {
protected:
    static void acc(int on) { ASSERT_EQ(simdev("mcu acc " + std::to_string(on)), 0); }
    std::set<std::string> names(const std::string &folder)
    {
        std::set<std::string> found;
        // With the error code, a folder that does not exist yet gives an empty set instead of an
        // exception.
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(root + "/mnt/SD0/" + folder, ec))
            found.insert(entry.path().filename().string());
        return found;
    }
    // A name counts only if it is missing from the earlier listing and also carries the tag.
    bool anyNew(const std::string &folder, const std::set<std::string> &before, const std::string &tag)
    {
        for (const std::string &name : names(folder))
            if (!before.count(name) && name.find(tag) != std::string::npos)
                return true;
        return false;
    }
    // ACC off: parking mode, recorded as time-lapse.
    void parkAndSeeTimelapse()
    {
        // Both listings must be taken before ACC goes off; a file created in between would
        // otherwise pass for an old one.
        const std::set<std::string> lapses = names("Timelapse");
        const std::set<std::string> drives = names("Drive");
        ASSERT_NO_FATAL_FAILURE(acc(0));
        ASSERT_TRUE(waitFor([&] { return log().find("MSG_UI_SWITCH_PARK_CFM") != std::string::npos; }, 60s))
            << log();
        EXPECT_TRUE(waitFor([&] { return anyNew("Timelapse", lapses, "_LAP_P"); }, 60s))
            << "a Timelapse file\n"
            << log();
        // Checked last, so the wait for the Timelapse file has given a parking Drive file time to
        // appear.
        EXPECT_FALSE(anyNew("Drive", drives, "_DRV_P")) << "no parking Drive file";
    }
};

TEST_F(ProtectMenuInDeviceRoot, TimelapseOnRecordsTimelapseFilesWhenParked)
{
    startBoard();
    walk([&](const char *screen) {
        if (std::string(screen) == "menu") {
            ASSERT_TRUE(tapUntil("tap 700 345", "share/images/system/protect_n.png")) << log();
            ASSERT_TRUE(tapUntilShown("tap 110 235", "protect")) << log();
            ASSERT_TRUE(tapUntil("tap 695 235", "share/images/protect/timelapse_01_n.png"));
            ASSERT_EQ(control("tap 750 35").rfind("OK", 0), 0u);
            ASSERT_TRUE(waitFor([&] { return !shown("protect"); }, 20s)) << log();
            const std::string stored = readFile(root + "/mnt/SD0/Configs/sysenv.cfg");
            ASSERT_EQ(stored.size(), 244u);
            // The record is a 4-byte magic, then 60 words of 4 bytes, low byte first: offset 180
            // is word 45, whose low byte sits at 184 in the file.
            EXPECT_EQ(stored[4 + 180], 1) << "timeLapse";
            EXPECT_EQ(stored[4 + 132], 1) << "parkRearCam unchanged";
            ASSERT_TRUE(tapUntilShown("tap 50 35", "menu")) << "the system menu's home\n" << log();
        }
    });
    ASSERT_NO_FATAL_FAILURE(parkAndSeeTimelapse());
    stopBoard();

    // The first round left ACC off; the second needs it on again to have a drop to react to.
    ASSERT_NO_FATAL_FAILURE(acc(1));
    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    ASSERT_NO_FATAL_FAILURE(parkAndSeeTimelapse());
}

}  // namespace
