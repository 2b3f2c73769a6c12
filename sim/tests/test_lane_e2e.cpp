// The lane departure warning end to end: the recorder in a device root with
// the road in front of its camera and a steady GPS speed, the test playing
// the GUI (its lane settings, the lane record in shared memory, the notices).
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "lanefind/lanefind.voice_clips.h"
#include "proto/lane_info.h"
#include "proto/shm_segments.h"
#include "sim/capture_device.h"
#include "vidrec_root.h"

namespace {

using steady = std::chrono::steady_clock;

class LaneDrive : public VidrecInDeviceRoot {
protected:
    void SetUp() override
    {
        VidrecInDeviceRoot::SetUp();
        // The GUI creates both segments before it starts the recorder.
        lane_id = plat_shmget(LANE_SHM_KEY, LANE_INFO_SIZE, IPC_CREAT | 0666);
        osd_id = plat_shmget(OSD_SHM_KEY, OSD_SHM_SIZE, IPC_CREAT | 0666);
        ASSERT_GE(lane_id, 0);
        ASSERT_GE(osd_id, 0);
        lane = static_cast<uint8_t *>(shmat(lane_id, nullptr, 0));
        osd = static_cast<uint8_t *>(shmat(osd_id, nullptr, 0));
        memset(lane, 0, LANE_INFO_SIZE);
        memset(osd, 0, OSD_SHM_SIZE);
        simdev("camera road on");
    }

    void TearDown() override
    {
        if (gps > 0) {
            kill(gps, SIGKILL);
            waitpid(gps, nullptr, 0);
        }
        shmdt(lane);
        shmdt(osd);
        shmctl(lane_id, IPC_RMID, nullptr);
        shmctl(osd_id, IPC_RMID, nullptr);
        VidrecInDeviceRoot::TearDown();
    }

    void simdev(const std::string &args)
    {
        ASSERT_EQ(system((std::string(SIMDEV_PATH) + " " + args + " >/dev/null").c_str()), 0) << args;
    }

    // The GUI's start-up handshake, then its lane settings: the 70 km/h
    // gate, ROI rows 130-220, tyre points 120 and 280 (the recorder keeps
    // them 15 pixels inside what the user set).
    void start_driving_with_lane_warning()
    {
        queue_default_settings();
        start();
        wait_for(MSG_UI_RECORDER_INITIALIZE, 20000);
        const int32_t settings[][2] = {
            {MSG_UI_LDWS_MODE, 2},     {MSG_UI_LDWS_TOP, 130},   {MSG_UI_LDWS_BOTTOM, 220},
            {MSG_UI_LDWS_LEFT, 105},   {MSG_UI_LDWS_RIGHT, 295}, {MSG_UI_LDWS_OFFSET_X, 5},
            {MSG_UI_LDWS_OFFSET_Y, 5}, {MSG_UI_LDWS_APPLY, 1},
        };
        for (const auto &s : settings)
            send(s[0], s[1]);
    }

    void drive(int kmh)
    {
        gps = fork();
        ASSERT_GE(gps, 0);
        if (gps == 0) {
            const std::string speed = std::to_string(kmh);
            execl(SIMDEV_PATH, SIMDEV_PATH, "gps", "drive", speed.c_str(), "120",
                  static_cast<char *>(nullptr));
            _exit(98);
        }
        // The recorder shows the speed it has from its fix in the overlay record.
        EXPECT_TRUE(poll([&] { return wire_get_i32(osd + OSD_SHM_OFF_SPEED) == kmh; }, 30000))
            << "no fix at " << kmh << " km/h";
    }

    lane_info_t lane_record() const
    {
        lane_info_t info{};
        lane_info_decode(lane, &info);
        return info;
    }

    template <class Done>
    static bool poll(Done done, int timeout_ms)
    {
        const auto until = steady::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (steady::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Both lanes found and locked in the record the GUI polls.
    void expect_lane_locked()
    {
        EXPECT_TRUE(poll(
            [&] {
                const lane_info_t info = lane_record();
                return info.lanes == LANES_BOTH && info.locked == 1;
            },
            30000))
            << "lanes " << lane_record().lanes << " locked " << lane_record().locked;
        const lane_info_t info = lane_record();
        EXPECT_EQ(info.roi_top, 130);
        EXPECT_EQ(info.roi_bottom, 220);
        // The markings of the scene cross row 220 near x 63 and 337.
        EXPECT_NEAR(info.lock_left_bottom_x, 63, 8);
        EXPECT_NEAR(info.lock_right_bottom_x, 337, 8);
    }

    // Whole blocks of the departure warning clip in the speaker's file.
    bool speaker_played_warning() const
    {
        const std::string played = read_file(root + "/sim/speaker.raw");
        const voice_clip_t clip = voice_clip(VOICE_CLIP_WARNING);
        const std::string blocks(reinterpret_cast<const char *>(clip.data), clip.bytes / 2048 * 2048);
        return played.find(blocks) != std::string::npos;
    }

    int lane_id = -1, osd_id = -1;
    uint8_t *lane = nullptr, *osd = nullptr;
    pid_t gps = -1;
};

TEST_F(LaneDrive, DriftingLeftAbove70WarnsWithTheClip)
{
    start_driving_with_lane_warning();
    drive(80);
    expect_lane_locked();
    msgq_flush(MSGQ_UI);
    // The switch itself, so the time counts from the first drifting frame.
    ASSERT_EQ(sim_capture_set_drift(-1), 0);
    const auto drift_start = steady::now();
    msgq_msg_t msg{};
    ASSERT_TRUE(
        poll([&] { return msgq_recv(&msg, MSGQ_UI, 1) > 0 && msg.id == MSG_UI_LDWS_WARNING; }, 10000));
    // Counted in the camera's frames, which a loaded machine slows as much
    // as the detector.
    const int frames = sim_capture_drift_frames();
    const auto latency =
        std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - drift_start).count();
    printf("warning %lld ms, %d road frames after the drift began\n", static_cast<long long>(latency),
           frames);
    EXPECT_EQ(msg.value, 1) << "the left side";
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, 20) << "the warning within 2 s of road frames (10 a second)";
    EXPECT_TRUE(poll([&] { return speaker_played_warning(); }, 5000)) << "no warning clip on the speaker";
    // The warning ends after 3 s with the enable notice: the speed passes.
    ASSERT_TRUE(poll([&] { return msgq_recv(&msg, MSGQ_UI, 1) > 0 && msg.id == MSG_UI_LDWS_ENABLE; }, 6000));
    EXPECT_EQ(msg.value, 1);
}

TEST_F(LaneDrive, BelowTheSpeedGateDriftingStaysSilent)
{
    start_driving_with_lane_warning();
    drive(60);
    expect_lane_locked();
    msgq_flush(MSGQ_UI);
    simdev("camera drift left");
    msgq_msg_t msg{};
    EXPECT_FALSE(
        poll([&] { return msgq_recv(&msg, MSGQ_UI, 1) > 0 && msg.id == MSG_UI_LDWS_WARNING; }, 5000));
    EXPECT_FALSE(speaker_played_warning());
}

TEST_F(LaneDrive, CalibrationFromTheGuiCompletesOnTheRoad)
{
    start_driving_with_lane_warning();
    drive(80);
    expect_lane_locked();
    send(MSG_UI_LDWS_AUTOCALIB, 1);
    EXPECT_TRUE(poll([&] { return lane_record().calib_state == LANE_CALIB_DONE; }, 15000))
        << "calibration state " << lane_record().calib_state;
    const lane_info_t info = lane_record();
    EXPECT_EQ(info.left_limit, 160) << "calibration limits";
    EXPECT_EQ(info.right_limit, 320);
    EXPECT_NEAR(info.calib_left_x, 63, 8);
    EXPECT_NEAR(info.calib_right_x, 337, 8);
    send(MSG_UI_LDWS_AUTOCALIB, 0);
    EXPECT_TRUE(poll([&] { return lane_record().calib_state == LANE_CALIB_IDLE; }, 5000));
}

TEST(SimdevCamera, RoadAndDriftSwitches)
{
    char pattern[] = "/tmp/simdev-camera-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(system((std::string(SIMDEV_PATH) + " init " + root + " >/dev/null 2>&1").c_str()), 0);
    setenv("SIM_ROOT", root.c_str(), 1);
    struct {
        const char *args;
        int status;
        bool road;
        int drift;
    } const steps[] = {
        {"road on", 0, true, 0},        {"drift left", 0, true, -1}, {"drift right", 0, true, 1},
        {"drift sideways", 2, true, 1}, {"drift none", 0, true, 0},  {"road maybe", 2, true, 0},
        {"road off", 0, false, 0},
    };
    for (const auto &s : steps) {
        const int rc = system((std::string(SIMDEV_PATH) + " camera " + s.args + " 2>/dev/null").c_str());
        EXPECT_EQ(WEXITSTATUS(rc), s.status) << s.args;
        EXPECT_EQ(sim_capture_road(), s.road) << s.args;
        EXPECT_EQ(sim_capture_drift(), s.drift) << s.args;
    }
    // A drift slides the markings a step a frame up to its end and back.
    double offset = 0;
    for (int i = 0; i < 100; i++)
        offset = sim_road_drift_step(offset, -1);
    EXPECT_NEAR(offset, 0.2, 1e-9) << "drifting left, the markings end a fifth of the width right";
    EXPECT_GT(sim_road_drift_step(offset, 0), 0.18);
    EXPECT_LT(sim_road_drift_step(offset, 0), offset);
    unsetenv("SIM_ROOT");
    std::filesystem::remove_all(root);
}

}  // namespace
