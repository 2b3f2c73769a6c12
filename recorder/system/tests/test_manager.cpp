/*
 * Checks how start-up messages change the settings record and how the number of camera channels is
 * decided. Messages are built by hand and passed straight to the handler, without a queue. The
 * settings record and the camera count are shared by the whole process, so the tests start from
 * the defaults and read the outcome back from there. The camera tests replace the device folder
 * with a temporary one in which a check file plays the camera chip.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "system/app/system.manager.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "system/core/system.msgq.h"

namespace {

// The braces zero the whole struct, so fields not set here are 0.
msgq_msg_t message(int32_t id, int32_t value)
{
    msgq_msg_t msg{};
    msg.mtype = MSGQ_SYSTEM;
    msg.id = id;
    msg.value = value;
    return msg;
}

TEST(StartupHandshake, AppliesEachSettingToTheRecord)
{
    // The rows run in order on one record. A refused value expects what an earlier row left: time
    // zone 97 is dropped and 33 stays. Lane positions are stored shifted inwards by 15, so left
    // 100 becomes 115 and right 300 becomes 285.
    struct Case {
        const char *name;
        int32_t id;
        int32_t value;
        // Lambdas without captures convert to this plain function pointer. The camera count rows
        // ignore the record and read the global instead.
        int (*field)(const sys_config_t &);
        int expected;
    } cases[] = {
        {"autorec off", MSG_UI_SET_AUTOREC_OFF, 1, [](const sys_config_t &c) { return c.autorec_off; }, 1},
        {"acc low", MSG_UI_SET_ACC, 0, [](const sys_config_t &c) { return c.acc_state; }, 0},
        {"time zone", MSG_UI_SET_TIMEZONE, 33, [](const sys_config_t &c) { return c.timezone_index; }, 33},
        {"time zone out of range kept", MSG_UI_SET_TIMEZONE, 97,
         [](const sys_config_t &c) { return c.timezone_index; }, 33},
        {"front fps", MSG_UI_SET_FRONT_FPS, 15, [](const sys_config_t &c) { return c.front_fps; }, 15},
        {"rear fps bad value kept", MSG_UI_SET_REAR_FPS, 24, [](const sys_config_t &c) { return c.rear_fps; },
         30},
        {"park rear camera", MSG_UI_SET_PARK_REARCAM, 1, [](const sys_config_t &c) { return c.park_rearcam; },
         1},
        {"view 1 stored as 2", MSG_UI_SET_VIEW, 1, [](const sys_config_t &c) { return c.view_layout; }, 2},
        {"view out of range kept", MSG_UI_SET_VIEW, 9, [](const sys_config_t &c) { return c.view_layout; },
         2},
        {"time-lapse", MSG_UI_SET_TIMELAPSE, 1, [](const sys_config_t &c) { return c.uiTimelapse; }, 1},
        {"card split preset 2", MSG_UI_SET_MEMORYRATIO, 2, [](const sys_config_t &c) { return c.inf_ratio; },
         75},
        {"card split preset out of range kept", MSG_UI_SET_MEMORYRATIO, 7,
         [](const sys_config_t &c) { return c.inf_ratio; }, 75},
        {"lane left shifted", MSG_UI_LDWS_LEFT, 100, [](const sys_config_t &c) { return c.ldws_left; }, 115},
        {"lane right shifted", MSG_UI_LDWS_RIGHT, 300, [](const sys_config_t &c) { return c.ldws_right; },
         285},
        {"lane apply", MSG_UI_LDWS_APPLY, 0, [](const sys_config_t &c) { return c.ldws_reaxis; }, 1},
        {"g-sensor", MSG_UI_GSENSOR_SENSORTIVITY, 4,
         [](const sys_config_t &c) { return int(c.Sensor.nSenseGsensor); }, 4},
        {"camera count", MSG_UI_SET_CAMERA_COUNT, 1,
         [](const sys_config_t &) { return int(MAX_CAMERA_CHANNEL); }, 1},
        {"camera count 3 refused", MSG_UI_SET_CAMERA_COUNT, 3,
         [](const sys_config_t &) { return int(MAX_CAMERA_CHANNEL); }, 1},
    };
    config_set_default();
    // Gives the rear rate a known value, so the refused 24 has a 30 to leave in place.
    get_system_config()->rear_fps = 30;
    for (const Case &c : cases) {
        msgq_msg_t msg = message(c.id, c.value);
        // The result 1 says that the id is a setting, not that the value was taken: rows with a
        // refused value return it too.
        EXPECT_EQ(system_apply_cfg_message(&msg), 1) << c.name;
        EXPECT_EQ(c.field(*get_system_config()), c.expected) << c.name;
    }
}

TEST(StartupHandshake, DropsWhatIsNotASetting)
{
    config_set_default();
    for (int32_t id :
         {int32_t(MSG_UI_REC_STOP), int32_t(MSG_UI_LDWS_AUTOCALIB), int32_t(MSG_UI_PLAYER_START), 12345}) {
        // The value is 1, so a calibration message applied by mistake would show in the flag
        // checked at the end.
        msgq_msg_t msg = message(id, 1);
        EXPECT_EQ(system_apply_cfg_message(&msg), 0) << id;
    }
    EXPECT_EQ(get_system_config()->ldws_autocalib, 0);
}

// Builds the chip's folder below a temporary root and points the simulated platform there through
// SIM_ROOT. The check file itself is left to the test, since its absence is one of the cases.
class CameraChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/channels-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::string dir = root + "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044";
        ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
        check = dir + "/check";
        setenv("SIM_ROOT", root.c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
        config_set_default();
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf " + root).c_str()), 0); }
    std::string root;
    std::string check;
};

TEST_F(CameraChannels, RearCameraCountsOnlyWhenItAnswers)
{
    // The rear camera needs a check file that reads 1; force does not replace that. Parking drops
    // an answering camera unless park_rearcam or force is set, which is why the last two rows give
    // 2 and the row before them gives 1.
    struct Case {
        const char *name;
        const char *answer;  // null: no check file
        int force, parking, park_rearcam;
        int expected;
    } cases[] = {
        {"answers, driving", "1\n", 0, 0, 0, 2},
        {"silent, forced", "0\n", 1, 0, 0, 1},
        {"no chip file", nullptr, 1, 0, 0, 1},
        {"answers, parking without rear", "1\n", 0, 1, 0, 1},
        {"answers, parking with rear", "1\n", 0, 1, 1, 2},
        {"answers, parking forced", "1\n", 1, 1, 0, 2},
    };
    for (const Case &c : cases) {
        // Clears the previous row's file, so the row without an answer really finds none.
        remove(check.c_str());
        if (c.answer)
            std::ofstream(check) << c.answer;
        get_system_config()->park_rearcam = c.park_rearcam;
        // Different rates for front and rear reveal a mix-up. They must reach the camera entries
        // in each row, including those where the rear camera is not counted.
        get_system_config()->front_fps = 15;
        get_system_config()->rear_fps = 30;
        system_set_camera_channels(c.force, c.parking);
        EXPECT_EQ(MAX_CAMERA_CHANNEL, c.expected) << c.name;
        EXPECT_EQ(get_system_config()->Camera[0].Record.nFPS, 15) << c.name;
        EXPECT_EQ(get_system_config()->Camera[1].Park.nFPS, 30) << c.name;
    }
}

}  // namespace
