// The lane departure menu end to end, headless, with the road in front of
// the simulated camera: from the live view through the main and system
// menus into the lane menu, the warning switched on with the 60 km/h
// preset and saved, automatic calibration entered (recording starts again
// and the recorder's lane detector finds the road's lanes); after a
// restart of the whole system the stored settings are in force: at 80 km/h
// a drift to the left brings the recorder's warning to the GUI.
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "menu_walk.h"
#include "proto/lane_info.h"
#include "proto/shm_segments.h"
#include "proto/wire.h"

namespace {

using namespace std::chrono_literals;

// The lane words of the settings record in sysenv.cfg (after its magic).
constexpr size_t kSysEnvOnAt = 4 + 124;
constexpr size_t kSysEnvSpeedAt = 4 + 128;
constexpr size_t kSysEnvModeAt = 4 + 148;

// Widget centres on the theme's dialogs.
const char *const kLiveMenu = "tap 720 440";
const char *const kMainSystem = "tap 700 345";
const char *const kSystemLdws = "tap 695 235";
const char *const kHome = "tap 50 35";
const char *const kSave = "tap 750 35";
const char *const kLaneOnOff = "tap 210 185";
const char *const kLaneSpeed = "tap 590 185";
const char *const kLaneAuto = "tap 210 375";

class LaneMenuWalk : public MenuWalk {
protected:
    void SetUp() override
    {
        MenuWalk::SetUp();
        ASSERT_EQ(simdev("camera road on"), 0);
    }
    void TearDown() override
    {
        if (gps > 0) {
            kill(gps, SIGKILL);
            waitpid(gps, nullptr, 0);
        }
        MenuWalk::TearDown();
    }
    void startDriving(int kmh)
    {
        gps = fork();
        ASSERT_GE(gps, 0);
        if (gps == 0) {
            const std::string speed = std::to_string(kmh);
            execl(SIMDEV_PATH, "simdev", "gps", "drive", speed.c_str(), "300", static_cast<char *>(nullptr));
            _exit(98);
        }
    }
    // Reads the shared record the GUI created; zeros while there is none.
    template <size_t Size>
    static bool segment(int key, uint8_t (&out)[Size])
    {
        memset(out, 0, Size);
        const int id = plat_shmget(key, 0, 0);
        void *at = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, SHM_RDONLY);
        if (at == reinterpret_cast<void *>(-1))
            return false;
        memcpy(out, at, Size);
        shmdt(at);
        return true;
    }
    static lane_info_t laneRecord()
    {
        uint8_t image[LANE_INFO_SIZE];
        lane_info_t info{};
        if (segment(LANE_SHM_KEY, image))
            lane_info_decode(image, &info);
        return info;
    }
    static int32_t gpsSpeed()
    {
        uint8_t image[OSD_SHM_SIZE];
        return segment(OSD_SHM_KEY, image) ? wire_get_i32(image + OSD_SHM_OFF_SPEED) : -1;
    }
    bool lanesFound()
    {
        return waitFor([] { return laneRecord().lanes == LANES_BOTH; }, 60s);
    }
    int32_t setting(size_t at)
    {
        const std::string file = readFile(root + "/mnt/SD0/Configs/sysenv.cfg");
        return file.size() >= at + 4 ? wire_get_i32(reinterpret_cast<const uint8_t *>(file.data()) + at) : -1;
    }
    bool settingsAre(int32_t on, int32_t speed, int32_t mode)
    {
        return setting(kSysEnvOnAt) == on && setting(kSysEnvSpeedAt) == speed &&
               setting(kSysEnvModeAt) == mode;
    }
    bool looksOf(const std::string &name, const std::string &image)
    {
        return widget(control("scene"), name).find("\"bgimage\":\"" + image + "\"") != std::string::npos;
    }
    // Taps (again while a tap is dropped) until the window shows.
    void tapUntilShown(const char *tap, const std::string &window)
    {
        ASSERT_TRUE(MenuWalk::tapUntilShown(tap, window)) << window << "\n" << log();
    }
    // Taps until the tap's effect shows: a tap that comes while the
    // screen's last action still runs is dropped at once, never done later.
    void tapSeeing(const char *tap, const std::function<bool()> &effect, const char *what)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            ASSERT_EQ(control(tap).rfind("OK", 0), 0u);
            if (waitFor(effect, 4s))
                return;
        }
        FAIL() << what << "\n" << log();
    }

    // From the live view into the main menu, recording stopped.
    void openTheMainMenu()
    {
        ASSERT_NO_FATAL_FAILURE(waitForLiveView());
        const size_t stops = count(log(), "status \"stopcfm\"");
        ASSERT_NO_FATAL_FAILURE(tapUntilShown(kLiveMenu, "menu"));
        ASSERT_TRUE(waitFor([&] { return count(log(), "status \"stopcfm\"") > stops; }, 30s)) << log();
        ASSERT_TRUE(
            waitFor([&] { return control("scene").find("\"name\":\"msgbox\"") == std::string::npos; }, 15s));
    }

    // The lane settings, then automatic calibration with the detector running.
    void setUpTheWarning()
    {
        ASSERT_NO_FATAL_FAILURE(tapUntilShown(kMainSystem, "system"));
        ASSERT_NO_FATAL_FAILURE(tapUntilShown(kSystemLdws, "ldws_menu"));
        EXPECT_TRUE(looksOf("speed", "share/images/ldws/speed_01.png")) << "disabled while off";
        ASSERT_NO_FATAL_FAILURE(tapSeeing(
            kLaneOnOff, [&] { return settingsAre(1, 1, 2); }, "the switch is stored at once"));
        EXPECT_TRUE(looksOf("on_off", "share/images/ldws/onoff_01_n.png"));
        ASSERT_NO_FATAL_FAILURE(tapSeeing(
            kLaneSpeed, [&] { return looksOf("speed", "share/images/ldws/speed_02_n.png"); },
            "80 km/h shown"));
        ASSERT_NO_FATAL_FAILURE(tapSeeing(
            kLaneSpeed, [&] { return looksOf("speed", "share/images/ldws/speed_00_n.png"); },
            "60 km/h shown"));
        ASSERT_NO_FATAL_FAILURE(tapSeeing(
            kSave, [&] { return !shown("ldws_menu") && shown("system"); }, "save closes the lane menu"));
        EXPECT_TRUE(settingsAre(1, 0, 1)) << "saved: on, the 60 km/h preset, mode 1";

        const size_t readies = count(log(), "status \"ready\"");
        ASSERT_NO_FATAL_FAILURE(tapUntilShown(kSystemLdws, "ldws_menu"));
        ASSERT_NO_FATAL_FAILURE(tapSeeing(
            kLaneAuto, [&] { return count(log(), "status \"ready\"") > readies; }, "recording starts again"));
        EXPECT_TRUE(lanesFound()) << "the detector finds both lanes of the road";
    }

    // In the live view with recording on: a drift at 80 km/h is warned of.
    void driftAndSeeTheWarning()
    {
        ASSERT_TRUE(waitFor([] { return laneRecord().locked == 1; }, 60s)) << "lanes locked";
        ASSERT_NO_FATAL_FAILURE(startDriving(80));
        ASSERT_TRUE(waitFor([] { return gpsSpeed() == 80; }, 30s)) << "the recorder has the fix";
        const size_t warnings = count(log(), "status \"ldwarning\"");
        ASSERT_EQ(simdev("camera drift left"), 0);
        ASSERT_TRUE(waitFor([&] { return count(log(), "status \"ldwarning\"") > warnings; }, 20s))
            << "the warning reaches the GUI\n"
            << log();
        EXPECT_NE(log().find("ZIVUDURUREVEDE.LDWS status \"ldwarning\" value \"1\""), std::string::npos)
            << "the left side";
        ASSERT_EQ(simdev("camera drift none"), 0);
    }

    pid_t gps = -1;
};

TEST_F(LaneMenuWalk, WarningOnAt60KmhAndAutoRunTheDetectorAndAfterARestartADriftAt80IsWarned)
{
    startBoard();
    ASSERT_NO_FATAL_FAILURE(openTheMainMenu());
    ASSERT_NO_FATAL_FAILURE(setUpTheWarning());

    stopBoard();
    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    EXPECT_TRUE(settingsAre(1, 0, 1));
    EXPECT_TRUE(lanesFound()) << "the stored mode has the detector on from the start";
    ASSERT_NO_FATAL_FAILURE(driftAndSeeTheWarning());
}

}  // namespace
