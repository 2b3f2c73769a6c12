// The recorder daemon in a device root: start-up, recording, the power-off
// paths and the crash clean-up.
#include <sys/shm.h>
#include <sys/syscall.h>

#include <filesystem>
#include <string>
#include <vector>

#include "encoder/encoder.overlay.h"
#include "jpeg_decode.h"
#include "vidrec_root.h"

namespace {

std::vector<std::string> snapshot_files(const std::string &root)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(root + "/mnt/SD0/snapshot", ec))
        found.push_back(entry.path().filename().string());
    return found;
}

TEST_F(VidrecInDeviceRoot, HandshakeLoadsTheModulesAndPowerOffAnswers)
{
    std::string host_dirty_ratio = read_file("/proc/sys/vm/dirty_ratio");
    std::string host_pressure = read_file("/proc/sys/vm/vfs_cache_pressure");
    queue_default_settings();
    start();
    std::vector<int32_t> seen = wait_for(MSG_UI_RECORDER_INITIALIZE);
    ASSERT_EQ(seen, (std::vector<int32_t>{MSG_UI_CFG_COMPLETE, MSG_UI_RECORDER_INITIALIZE}));
    // Recording starts in the mode the GUI set (ACC high: driving).
    EXPECT_TRUE(ready_then_driving(wait_for(MSG_UI_SWITCH_NOR_CFM)));

    EXPECT_EQ(read_file(root + "/sim/modules"),
              "qv_sensor_front_NT142_drv.ko\nqv_sensor_rear_TP2825_drv.ko\nqv_capture0_drv.ko\n"
              "qv_capture1_drv.ko\nqv_capture2_drv.ko\nqv_capture3_drv.ko\nvpu_manager.ko\n"
              "vpu_encoder.ko\nvpu_decoder.ko\nqv_mux_drv.ko\n");
    EXPECT_EQ(read_file(root + "/proc/sys/vm/dirty_ratio"), "1\n");
    EXPECT_NE(read_file(root + "/sim/journal.log").find("shell: /bin/echo d > /proc/mux_message -> 0"),
              std::string::npos);
    EXPECT_EQ(read_file("/proc/sys/vm/dirty_ratio"), host_dirty_ratio);
    EXPECT_EQ(read_file("/proc/sys/vm/vfs_cache_pressure"), host_pressure);

    send(MSG_POWER_OFF);
    EXPECT_EQ(wait_for(MSG_UI_CLOSED_VIDREC).back(), MSG_UI_CLOSED_VIDREC);
    int status = wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(root + "/sys/devices/platform/mavo-gpio/rcamenable"), "0\n");
    expect_left_in_queue_none_of(MSG_UI_CLOSED_VIDREC);
}

TEST_F(VidrecInDeviceRoot, InstantPowerOffEndsWithoutAnAnswer)
{
    queue_default_settings();
    start();
    wait_for(MSG_UI_SWITCH_NOR_CFM);
    send(MSG_POWER_OFF_ALL_INSTANTLY);
    int status = wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The record manager may still report its files; the system loop answers nothing.
    msgq_msg_t msg{};
    while (msgq_recv(&msg, MSGQ_UI, 1) > 0)
        EXPECT_NE(msg.id, MSG_UI_CLOSED_VIDREC);
}

TEST_F(VidrecInDeviceRoot, StopAndRestartCycleTheCaptureAndRecording)
{
    queue_default_settings();
    start();
    wait_for(MSG_UI_SWITCH_NOR_CFM);
    std::string journal = read_file(root + "/sim/journal.log");
    for (const char *line : {"video0 STREAMON", "video1 STREAMON", "video2 STREAMON", "video3 STREAMON",
                             "overlay 50 0,0 480x800", "composite 20 lines 480"})
        EXPECT_EQ(count_of(journal, line), 1u) << line;

    std::this_thread::sleep_for(std::chrono::seconds(3));  // a recording long enough to be kept
    send(MSG_UI_REC_STOP);
    EXPECT_EQ(wait_for(MSG_UI_REC_STOP_CFM).back(), MSG_UI_REC_STOP_CFM);
    journal = read_file(root + "/sim/journal.log");
    EXPECT_EQ(count_of(journal, "video0 STREAMOFF"), 1u);
    EXPECT_EQ(count_of(journal, "video3 STREAMOFF"), 1u);

    send(MSG_UI_REC_RESTART, 0);
    EXPECT_TRUE(ready_then_driving(wait_for(MSG_UI_SWITCH_NOR_CFM, 20000)));
    journal = read_file(root + "/sim/journal.log");
    EXPECT_EQ(count_of(journal, "video0 STREAMON"), 2u);
    EXPECT_EQ(count_of(journal, "video0 command 0xc00456db"), 1u);
    std::this_thread::sleep_for(std::chrono::seconds(3));

    send(MSG_UI_SET_TVOUT, 1);
    EXPECT_EQ(wait_for(MSG_UI_SET_TVOUT_CFM).back(), MSG_UI_SET_TVOUT_CFM);
    send(MSG_UI_SWITCH_NOR_CFM);
    send(MSG_UI_SET_TVOUT, 1);
    EXPECT_EQ(wait_for(MSG_UI_SET_TVOUT_CFM).back(), MSG_UI_SET_TVOUT_CFM);
    EXPECT_NE(read_file(root + "/sim/journal.log").find("fb0 0x21 2\n"), std::string::npos);

    send(MSG_POWER_OFF);
    EXPECT_EQ(wait_for(MSG_UI_CLOSED_VIDREC, 20000).back(), MSG_UI_CLOSED_VIDREC);
    int status = wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(read_file(root + "/sim/journal.log").find("fb0 0x2101 0"), std::string::npos);
    std::string list;
    FILE *ls = popen(("ls -R " + root + "/mnt/SD0").c_str(), "r");
    char name[256];
    while (ls && fgets(name, sizeof name, ls))
        list += name;
    if (ls)
        pclose(ls);
    EXPECT_EQ(count_of(list, "_DRV_"), 2u) << list;
}

// The only recording of the Drive folder, empty when there is none.
std::string only_drive_file(const std::string &root)
{
    std::string name;
    FILE *ls = popen(("ls " + root + "/mnt/SD0/Drive").c_str(), "r");
    char line[256];
    if (ls && fgets(line, sizeof line, ls))
        name = root + "/mnt/SD0/Drive/" + std::string(line, strcspn(line, "\n"));
    if (ls)
        pclose(ls);
    return name;
}

std::vector<uint8_t> decode(const std::string &command, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    FILE *in = popen(command.c_str(), "r");
    size_t got = in ? fread(out.data(), 1, bytes, in) : 0;
    if (in)
        pclose(in);
    out.resize(got);
    return out;
}

TEST_F(VidrecInDeviceRoot, RecordingCarriesTheOverlayLineAndTheMicrophone)
{
    // The GUI's status text in shared memory 1577, as the GUI creates it.
    int segment = plat_shmget(OSD_SHM_KEY, OSD_SHM_SIZE, IPC_CREAT | 0666);
    ASSERT_GE(segment, 0);
    auto *shm = static_cast<uint8_t *>(shmat(segment, nullptr, 0));
    ASSERT_NE(shm, reinterpret_cast<uint8_t *>(-1));
    memset(shm, 0, OSD_SHM_SIZE);
    memcpy(shm + OSD_SHM_OFF_TEXT, "ZQ8", 3);
    queue_default_settings();
    start();
    wait_for(MSG_UI_SWITCH_NOR_CFM);
    // Frame 60 is decoded below: on a loaded machine the camera delivers
    // fewer than its 30 per second, so wait for the card, not the clock.
    ASSERT_FALSE(wait_recorded(5).empty());
    send(MSG_POWER_OFF);
    wait_for(MSG_UI_CLOSED_VIDREC, 20000);
    wait_exit();
    shmdt(shm);
    shmctl(segment, IPC_RMID, nullptr);

    std::string file = only_drive_file(root);
    ASSERT_FALSE(file.empty());
    std::vector<uint8_t> y =
        decode("ffmpeg -v error -i '" + file +
                   "' -map 0:v:0 -vf 'select=eq(n\\,60)' -vframes 1 -f rawvideo -pix_fmt gray -",
               1280 * 720);
    ASSERT_EQ(y.size(), 1280u * 720u);
    // "  ZQ8" drawn at x 60, row 680 (720 lines less 40).
    std::vector<uint8_t> strip(OVERLAY_STRIP_SIZE);
    overlay_draw_line(strip.data(), "  ZQ8");
    int agree = 0, total = 0;
    for (int row = 0; row < OVERLAY_GLYPH; row++)
        for (int col = 2 * OVERLAY_GLYPH; col < 5 * OVERLAY_GLYPH; col++) {
            const bool lit = strip[row * OVERLAY_WIDTH + col] == 255;
            const bool seen = y[(680 + row) * 1280 + 60 + col] > 128;
            agree += lit == seen;
            total++;
        }
    EXPECT_GT(agree, total * 9 / 10) << agree << " of " << total;

    std::vector<uint8_t> pcm = decode("ffmpeg -v error -i '" + file + "' -map 0:a:0 -f s16le -", 1 << 20);
    ASSERT_GT(pcm.size(), 22050u);
    int peak = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8)))));
    EXPECT_GT(peak, 4000);  // the microphone's tone, not silence
}

TEST_F(VidrecInDeviceRoot, SwitchToParkingReparameterisesTheEncoder)
{
    queue_default_settings();
    start();
    wait_for(MSG_UI_SWITCH_NOR_CFM);
    const size_t before = count_of(read_file(root + "/sim/journal.log"), "vpu_enc: ch0 now");
    send(MSG_UI_SWITCH_RECMODE_RRESTART_PARK, 1);
    std::vector<int32_t> seen = wait_for(MSG_UI_SWITCH_PARK_CFM, 30000);
    EXPECT_NE(std::find(seen.begin(), seen.end(), MSG_UI_REC_READY), seen.end());
    std::string journal = read_file(root + "/sim/journal.log");
    EXPECT_GT(count_of(journal, "vpu_enc: ch0 now"), before);
    EXPECT_GE(count_of(journal, "video0 STREAMON"), 2u);
    send(MSG_UI_SWITCH_PARK_CFM);
    send(MSG_POWER_OFF);
    EXPECT_EQ(wait_for(MSG_UI_CLOSED_VIDREC, 20000).back(), MSG_UI_CLOSED_VIDREC);
    int status = wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A fresh device root has every device the recorder opens, and its lines
// reach a redirected stdout whole while it runs.
TEST_F(VidrecInDeviceRoot, FreshRootHasEveryDeviceAndLinesArriveWhole)
{
    queue_default_settings();
    start();
    wait_for(MSG_UI_SWITCH_NOR_CFM);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // several G-sensor reads
    const std::string out = read_file(root + "/vidrec.out");
    EXPECT_NE(out.find("**********  START Application  **********\n"), std::string::npos);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n') << "a cut line: " << out.substr(out.size() > 200 ? out.size() - 200 : 0);
    for (const char *error : {"Cannot open", "fopen() ERROR", "Error opening"})
        EXPECT_EQ(out.find(error), std::string::npos) << error;
    // The journal holds what was asked of the board, not every sensor
    // sample and overlay write.
    const std::string journal = read_file(root + "/sim/journal.log");
    EXPECT_NE(journal.find("video0 STREAMON"), std::string::npos);
    for (const char *routine : {"video0 gsensor", "video0 overlay3"})
        EXPECT_EQ(journal.find(routine), std::string::npos) << routine;
}

TEST_F(VidrecInDeviceRoot, FlushEmptiesEveryReceiver)
{
    for (int32_t receiver : {MSGQ_UI, MSGQ_SYSTEM, MSGQ_DISK_MANAGER, MSGQ_VOICE_PLAY})
        ASSERT_EQ(msgq_send_value(receiver, MSG_UI_CFG_COMPLETE, 0, 0), 0) << receiver;
    ASSERT_EQ(system((std::string(SIMDEV_PATH) + " msg flush").c_str()), 0);
    msqid_ds info{};
    ASSERT_EQ(msgctl(plat_msgget(MSGQ_KEY, 0), IPC_STAT, &info), 0);
    EXPECT_EQ(info.msg_qnum, 0u);
}

TEST_F(VidrecInDeviceRoot, MissingDeviceDescriptionIsFatal)
{
    ASSERT_EQ(unlink((root + "/app/etc/DEV_PXL7740_HD1HD1.cfg").c_str()), 0);
    start();
    int status = wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(read_file(root + "/vidrec.out").find("system/system.device.c::"), std::string::npos);
    EXPECT_NE(read_file(root + "/vidrec.out").find(" >> There is no Device Config file!"), std::string::npos);
}

// The files are closed in order, but the GUI is not told of a close it
// did not ask for: it must see the recorder die.
TEST_F(VidrecInDeviceRoot, TerminationClosesInOrderWithoutAnAnswer)
{
    queue_default_settings();
    start();
    wait_for(MSG_UI_SWITCH_NOR_CFM);
    ASSERT_FALSE(wait_recorded(2).empty());  // long enough to be kept
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(root + "/sys/devices/platform/mavo-gpio/rcamenable"), "0\n");
    const std::vector<std::string> files = recordings(root);
    EXPECT_FALSE(files.empty());
    for (const std::string &file : files)
        EXPECT_FALSE(temporary_name(file)) << file;
    expect_left_in_queue_none_of(MSG_UI_CLOSED_VIDREC);
}

// A crash turns the GUI layer's blending off, stops capture and the
// encoder, and finishes and renames the open clip with its last seconds
// before the process dies with the signal.
TEST_F(VidrecInDeviceRoot, CrashFinishesTheOpenClipAndEndsWithTheSignal)
{
    queue_default_settings();
    start();
    wait_for(MSG_UI_SWITCH_NOR_CFM);
    ASSERT_FALSE(wait_recorded(2).empty());
    const size_t journal_before = read_file(root + "/sim/journal.log").size();
    const int32_t crash = board_second();
    // To the main thread: a process-wide signal may land on any thread, and
    // the backtrace checked below is the main thread's.
    ASSERT_EQ(syscall(SYS_tgkill, pid, pid, SIGSEGV), 0);
    int status = wait_exit(20000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    std::string err = read_file(root + "/vidrec.err");
    EXPECT_NE(err.find("main"), std::string::npos) << err;
    const std::string cleanup = read_file(root + "/sim/journal.log").substr(journal_before);
    const size_t alpha_off = cleanup.find("fb0 0x2101 0\n");
    const size_t capture_off = cleanup.find("video0 STREAMOFF");
    const size_t encoder_off = cleanup.find("vpu_enc: stop\n");
    ASSERT_NE(alpha_off, std::string::npos) << cleanup;
    ASSERT_NE(capture_off, std::string::npos) << cleanup;
    ASSERT_NE(encoder_off, std::string::npos) << cleanup;
    EXPECT_LT(alpha_off, capture_off) << cleanup;
    EXPECT_LT(capture_off, encoder_off) << cleanup;
    EXPECT_NE(read_file(root + "/vidrec.out").find("close capture/encoder, and power off rear camera\n"),
              std::string::npos);
    const std::vector<std::string> files = recordings(root);
    ASSERT_FALSE(files.empty());
    for (const std::string &file : files) {
        EXPECT_FALSE(temporary_name(file)) << file;
        EXPECT_GE(frames_of(file).last_ms, int64_t{crash - 2} * 1000) << file;
    }
    expect_left_in_queue_none_of(MSG_UI_CLOSED_VIDREC);
}

}  // namespace

// The GUI's capture requests reach a dispatch with no capture function:
// nothing is written or answered and recording goes on.  The board tool
// takes the same stream's picture through the still path meanwhile.
TEST_F(VidrecInDeviceRoot, CaptureRequestsWriteNothingWhileTheBoardToolTakesASnapshot)
{
    queue_default_settings();
    start();
    wait_for(MSG_UI_SWITCH_NOR_CFM);
    // No snapshot thread serves its queue.
    ASSERT_EQ(msgq_send_value(MSGQ_SNAPSHOT, MSG_SNAPSHOT_TAKE, 0, 0), 0);
    send(MSG_UI_LIVE_CAPTURE);
    send(MSG_UI_PLAYER_CAPTURE, 1);
    send(MSG_UI_SET_TVOUT, 0);  // answered once both captures are through
    wait_for(MSG_UI_SET_TVOUT_CFM);
    EXPECT_TRUE(snapshot_files(root).empty());
    msgq_msg_t left{};
    EXPECT_GT(msgq_recv(&left, MSGQ_SNAPSHOT, 1), 0);
    EXPECT_EQ(read_file(root + "/sim/journal.log").find("jpu"), std::string::npos) << "the unit was used";
    EXPECT_FALSE(wait_recorded(3).empty());

    const std::string out = root + "/snapshot.out";
    ASSERT_EQ(system((std::string(SIMDEV_PATH) + " snapshot 0 >" + out + " 2>&1").c_str()), 0)
        << read_file(out);
    const std::vector<std::string> files = snapshot_files(root);
    ASSERT_EQ(files.size(), 1u);
    const std::string &name = files[0];
    EXPECT_EQ(name.size(), strlen("ch0_0000_20140315_102030_000_0_S.jpg")) << name;
    EXPECT_EQ(name.rfind("ch0_0000_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 12), "_000_0_S.jpg") << name;

    // The picture has the size the recorder captures the stream at.
    const std::string log = read_file(root + "/vidrec.out");
    const size_t at = log.find("[capture start:0, ");
    ASSERT_NE(at, std::string::npos);
    int cap_w = 0, cap_h = 0;
    ASSERT_EQ(sscanf(log.c_str() + at, "[capture start:0, %dx%d]", &cap_w, &cap_h), 2);
    const std::string file = read_file(root + "/mnt/SD0/snapshot/" + name);
    const decoded_jpeg d = decode_jpeg(file.data(), file.size(), JCS_YCbCr);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, cap_w);
    ASSERT_EQ(d.width, cap_w);
    EXPECT_EQ(d.height, cap_h);
    const int y = cap_h * 9 / 10;
    for (int bar = 1; bar < 8; bar++)
        EXPECT_GT(d.at(bar * cap_w / 8 + cap_w / 16, y)[0],
                  d.at((bar - 1) * cap_w / 8 + cap_w / 16, y)[0] + 15)
            << "the test picture's bars brighten to the right, bar " << bar;

    EXPECT_EQ(kill(pid, 0), 0) << "the recorder runs on";
    send(MSG_POWER_OFF);
    EXPECT_EQ(wait_for(MSG_UI_CLOSED_VIDREC, 20000).back(), MSG_UI_CLOSED_VIDREC);
    int status = wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
