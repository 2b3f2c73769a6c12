// The GPS and G-sensor threads on the simulated board: the receiver line
// fed through its FIFO, the accelerometer's sysfs attributes in the root.
#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "encoder/encoder.overlay.h"
#include "event/event.capture_link.h"
#include "event/event.gps.h"
#include "event/event.gsensor.h"
#include "event_fixture.h"
#include "nmea_test_util.h"
#include "base/qva_time.h"
#include "sim/gps_device.h"
#include "sim/sim_board.h"
#include "sim/gsensor_device.h"

namespace {

class EventThreadTest : public EventWorld {
protected:
    std::string read_file(const std::string &path)
    {
        std::ifstream in(root + path);
        std::string text;
        std::getline(in, text);
        return text;
    }

    void write_file(const std::string &path, const std::string &text) { std::ofstream(root + path) << text; }
};

TEST_F(EventThreadTest, ReceiverDeclaresLosesAndDropsTheFixOnTheLine)
{
    sim_gps_attach();
    get_system_config()->timezone_index = 81;
    const int fifo = open(sim_gps_fifo_path().c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(init_gps(), 0);
    sys_config_t *config = get_system_config();
    auto send = [&](int second) {
        char body[96];
        snprintf(body, sizeof body, "GNRMC,1015%02d.00,A,3351.000,S,15112.000,E,027.0,084.4,210324,,,A",
                 second);
        const std::string line = "noise\r\n" + nmea_with_checksum(body) + "\r\n";
        ASSERT_EQ(write(fifo, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    };
    int second = 0;
    const bool fixed = sim_wait_until(
        [&] {
            send(second++ % 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return config->gps_fixed == 1;
        },
        15000);
    ASSERT_TRUE(fixed);
    EXPECT_NEAR(config->gps_speed, 27.0 * 1.852, 1e-6);
    // The thread writes the report and sets the clock around the flag, so
    // each is waited for on its own.
    EXPECT_TRUE(sim_wait_until([&] { return read_file("/sys/devices/platform/report/gps") == "0"; }, 5000));
    // The overlay line built from what the receiver published shows the
    // speed and hands it back to the GUI in the shared record.
    std::vector<uint8_t> shm(OSD_SHM_SIZE, 0);
    const struct tm noon {};
    char line[OVERLAY_TEXT_SIZE];
    overlay_format_line(line, sizeof line, shm.data(), &noon, config->gps_fixed, config->gps_speed);
    EXPECT_NE(std::string(line).find("    50km/h   RZM7"), std::string::npos) << line;
    EXPECT_EQ(shm[0] | shm[1] << 8 | shm[2] << 16 | shm[3] << 24, 50);
    gps_info_t info{};
    ASSERT_EQ(capture_link_last_gps(&info), 1);
    EXPECT_EQ(info.lat_dir, 0);
    EXPECT_EQ(info.year, 24);
    // The board's clock now runs on GPS time in zone 81.
    EXPECT_TRUE(sim_wait_until([] { return std::abs(time_now() - (1711016100 + 32400)) < 120; }, 5000))
        << time_now();
    // Silence: the fix is lost at a time-out after more than 2 s.
    EXPECT_TRUE(sim_wait_until([&] { return config->gps_fixed == 0; }, 10000));
    EXPECT_TRUE(sim_wait_until([&] { return read_file("/sys/devices/platform/report/gps") == "1"; }, 5000));
    // Fixed again, then the receiver disappears: dropped at once.
    ASSERT_TRUE(sim_wait_until(
        [&] {
            send(second++ % 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return config->gps_fixed == 1;
        },
        15000));
    write_file("/sys/devices/platform/report/gpsdec", "0\n");
    EXPECT_TRUE(sim_wait_until([&] { return config->gps_fixed == 0; }, 10000));
    EXPECT_EQ(config->gps_detected, 0);
    gps_stop();
    close(fifo);
}

// A line whose other end went away (a hung-up terminal) reads 0 bytes
// whenever select wakes: the receiver pauses and reads again, and logs no
// error for it.
TEST_F(EventThreadTest, LineWithoutAWriterIsNoError)
{
    sim_board_attach();  // the board's own line first, so that it is not put over this one
    const int writer = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(grantpt(writer), 0);
    ASSERT_EQ(unlockpt(writer), 0);
    std::filesystem::create_directories(root + "/dev");
    std::filesystem::remove(root + "/dev/ttyTCC1");
    std::filesystem::create_symlink(ptsname(writer), root + "/dev/ttyTCC1");
    std::filesystem::create_directories(root + "/sys/devices/platform/report");
    write_file("/sys/devices/platform/report/gpsdec", "1\n");
    sys_config_t *config = get_system_config();
    // The thread writes gps_detected once a pass, after the line is open.
    auto next_pass = [&] {
        config->gps_detected = 5;
        return sim_wait_until([&] { return config->gps_detected == 1; }, 10000);
    };
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(init_gps(), 0);
    bool passes = next_pass();
    close(writer);
    // Passes after the hang-up: a whole read of the dead line lies between
    // each two of them.
    passes = passes && next_pass() && next_pass() && next_pass();
    gps_stop();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(passes) << out;
    EXPECT_EQ(out.find("GPS line error"), std::string::npos) << out;
}

TEST_F(EventThreadTest, GsensorSetsUpTheDeviceAndReportsAnImpact)
{
    ASSERT_EQ(sim_gsensor_setup(), 0);
    write_file("/sys/devices/virtual/input/input0/probing", "0\n");
    get_system_config()->Sensor.nSenseGsensor = 3;
    ASSERT_NE(init_gsensor(), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(read_file("/sys/devices/virtual/input/input0/enable"), "0") << "not probed yet";
    write_file("/sys/devices/virtual/input/input0/probing", "1\n");
    // The set-up writes its attributes one after another: each is waited for.
    for (const auto &[attribute, value] :
         {std::pair{"enable", "1"}, {"bandwidth", "2"}, {"delay", "50"}, {"range", "0"}})
        EXPECT_TRUE(sim_wait_until(
            [&] { return read_file(std::string("/sys/devices/virtual/input/input0/") + attribute) == value; },
            5000))
            << attribute;
    ASSERT_EQ(sim_gsensor_write(1536, 1024, 1024), 0);
    ASSERT_TRUE(sim_wait_until([] { return get_system_config()->gsensor_raw[0] == 1536; }, 1000));
    // Past the warm-up, a swing of 150 counts held for two reads.  The
    // thread's pace is the machine's, so the swing is repeated until one
    // lands after the warm-up.
    std::optional<msgq_msg_t> on;
    for (int swing = 0; swing < 50 && !on; swing++) {
        ASSERT_EQ(sim_gsensor_write(1536 + 150, 1024, 1024), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_EQ(sim_gsensor_write(1536, 1024, 1024), 0);
        on = receive(MSGQ_EVENT_MANAGER, 200);
    }
    ASSERT_TRUE(on.has_value());
    EXPECT_EQ(on->id, MSG_EVENT_GSENSOR_ON);
    gsensor_stop();
}

}  // namespace
