// dashui in a device root, as on the board: it starts the recorder, pushes
// the stored settings and supervises the recorder's process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board_ipc.h"
#include "e2e_board.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// The ids and values this test checks, as the recorder's queue carries them.
constexpr int kQueueKey = 4753;
constexpr int32_t kSystem = 200;
constexpr int32_t kCfgComplete = 2000;

using e2e::read_file;

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

int32_t le32(const uint8_t *p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

class DashuiInDeviceRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/dashui-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(system((std::string(SIMDEV_PATH) + " init " + root + " >/dev/null").c_str()), 0);
        write_file(root + "/app/etc/diskorc_arm.xml", "<?xml version=\"1.0\"?>\n<mmsrc>\n  <graphics "
                                                      "backend=\"headless\" width=\"800\" height=\"480\"/>\n"
                                                      "</mmsrc>\n");
        int nand = open((root + "/dev/ndda1").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(nand, 0);
        ASSERT_EQ(ftruncate(nand, 0x5A00000), 0);
        close(nand);
        setenv("SIM_ROOT", root.c_str(), 1);
        offset = std::to_string(0x300000 + ((getpid() & 0x7fff) << 5));
        setenv("SIM_IPC_KEY_OFFSET", offset.c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
    }

    void TearDown() override
    {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        remove_board_ipc();
        unsetenv("SIM_IPC_KEY_OFFSET");
        ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
    }

    // A stand-in recorder that reads nothing, so the pushed settings stay on
    // the queue for the test to read in order.
    void use_idle_recorder()
    {
        std::string recorder = root + "/app/bin/vidrec";
        unlink(recorder.c_str());
        write_file(recorder, "#!/bin/sh\nexec sleep 120\n");
        chmod(recorder.c_str(), 0755);
    }

    void start()
    {
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);
            int out = open((root + "/dashui.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((root + "/dashui.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (chdir((root + "/app").c_str()) != 0 || out < 0 || err < 0)
                _exit(99);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            setenv("MMS_BACKEND", "headless", 1);
            execl(DASHUI_PATH, "dashui", static_cast<char *>(nullptr));
            _exit(98);
        }
        setpgid(pid, pid);
    }

    std::string trace() { return read_file(root + "/dashui.err"); }

    std::string console() { return read_file(root + "/dashui.out"); }

    bool wait_for_trace(const std::string &text, int timeout_ms, bool onStdout = false)
    {
        auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            if ((onStdout ? console() : trace()).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The recorder: the child of dashui that runs a program of its own (the
    // board's clip players are dashui's forks).
    pid_t recorder()
    {
        pid_t child = -1;
        for (int tries = 0; tries < 500 && child < 0; tries++) {
            child = e2e::child_of(pid, "dashui");
            if (child < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return child;
    }

    // {id, value} of every record waiting for the recorder's system loop.
    std::vector<std::pair<int32_t, int32_t>> take_system_messages(size_t count, int timeout_ms)
    {
        std::vector<std::pair<int32_t, int32_t>> seen;
        auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (seen.size() < count && Clock::now() < end) {
            int queue = plat_msgget(kQueueKey, 0);
            uint8_t image[80]{};
            if (queue >= 0 && plat_msgrcv(queue, image, sizeof image, kSystem, IPC_NOWAIT) == 76) {
                EXPECT_EQ(le32(image), kSystem);
                seen.emplace_back(le32(image + 4), le32(image + 72));
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return seen;
    }

    std::string root;
    std::string offset;
    pid_t pid = -1;
};

TEST_F(DashuiInDeviceRoot, StoredSettingsArePushedInTheHandshakeOrder)
{
    use_idle_recorder();
    // Stored settings that differ from the defaults where the order derives
    // values: low-voltage cut-off off (ACC pushed as 1), lane warning on with
    // speed 2 (mode 3), rear camera at 15 frames/s, time zone 12 in NAND.
    ASSERT_EQ(mkdir((root + "/mnt/SD0/Configs").c_str(), 0755), 0);
    std::string settings(244, '\0');
    auto put = [&](size_t offset, int32_t value) {
        for (int i = 0; i < 4; i++)
            settings[offset + size_t(i)] = char(uint32_t(value) >> (8 * i));
    };
    const int32_t defaults[48] = {81, 50, 52, 0, 0, 0, 0,   1,   1,   1,   1, 1, 1, 1, 1, 1,
                                  0,  3,  0,  3, 1, 1, 1,   1,   2,   1,   1, 1, 3, 2, 3, 0,
                                  1,  1,  0,  0, 0, 0, 136, 206, 100, 300, 5, 5, 0, 0, 0, 0};
    put(0, int32_t(0x3DA9F15E));
    for (size_t i = 0; i < 48; i++)
        put(4 + 4 * i, defaults[i]);
    put(4 + 44, 0);     // rearFps30
    put(4 + 76, 4);     // lowVoltCut off
    put(4 + 124, 1);    // ldwsOn
    put(4 + 128, 2);    // ldwsSpeed
    put(4 + 112, 5);    // motionSens
    put(4 + 152, 120);  // ldwsT
    for (size_t i = 0; i < 6; i++)
        settings[4 + 192 + 8 * i + 6] = char(0xF0), settings[4 + 192 + 8 * i + 7] = char(0x3F);
    write_file(root + "/mnt/SD0/Configs/sysenv.cfg", settings);
    std::string tiny(1024, '\0');
    tiny.replace(0, 4, "MAVO");
    const int32_t tinyWords[] = {0x3DA9F15E, 0, 12, 0, 0, 0, 0, 136, 206, 100, 300, 5, 5, 4, 0};
    for (size_t i = 0; i < std::size(tinyWords); i++)
        for (int b = 0; b < 4; b++)
            tiny[4 + 4 * i + size_t(b)] = char(uint32_t(tinyWords[i]) >> (8 * b));
    for (size_t i = 0; i < 6; i++)
        tiny[64 + 8 * i + 6] = char(0xF0), tiny[64 + 8 * i + 7] = char(0x3F);
    tiny[112] = 2;
    {
        std::fstream nand(root + "/dev/ndda1", std::ios::in | std::ios::out | std::ios::binary);
        nand.seekp(0x5900000);
        nand.write(tiny.data(), std::streamsize(tiny.size()));
    }

    start();
    std::vector<std::pair<int32_t, int32_t>> expected = {
        {2003, 12}, {2016, 1}, {2017, 30},  {2018, 15},  {2028, 2},         {2002, 1},   {2013, 5},
        {2015, 2},  {2014, 3}, {7003, 120}, {7004, 206}, {7005, 100},       {7006, 300}, {7010, 5},
        {7011, 5},  {7007, 0}, {7002, 3},   {2033, 0},   {kCfgComplete, 0},
    };
    auto seen = take_system_messages(expected.size(), 60000);
    EXPECT_EQ(seen, expected) << trace();
    EXPECT_TRUE(wait_for_trace("SystemMsgQ Running", 5000)) << trace();
    // The stored settings were current apart from the version stamp, which
    // start-up writes once.
    std::string stored = read_file(root + "/mnt/SD0/Configs/sysenv.cfg");
    ASSERT_EQ(stored.size(), 244u);
    EXPECT_EQ(le32(reinterpret_cast<const uint8_t *>(stored.data()) + 4 + 12), 1);
    EXPECT_EQ(le32(reinterpret_cast<const uint8_t *>(stored.data()) + 4 + 16), 4);
    EXPECT_EQ(le32(reinterpret_cast<const uint8_t *>(stored.data()) + 4 + 124), 1);

    pid_t vidrec = recorder();
    ASSERT_GT(vidrec, 0);
    kill(vidrec, SIGKILL);
    EXPECT_TRUE(wait_for_trace("child process exited due to signal 9", 10000)) << trace();
    EXPECT_TRUE(wait_for_trace("main:main:", 10000)) << trace();
}

TEST_F(DashuiInDeviceRoot, StartsTheRecorderAndReportsItsDeath)
{
    start();
    ASSERT_TRUE(wait_for_trace("MSG_UI_RECORDER_INITIALIZE", 90000)) << trace();
    EXPECT_TRUE(wait_for_trace("event ZIVUDURUREVEDE.RECORDER status \"initialize\"", 5000)) << trace();
    EXPECT_NE(read_file(root + "/sim/modules").find("qv_mux_drv.ko"), std::string::npos);
    EXPECT_EQ(read_file(root + "/mnt/SD0/Configs/sysenv.cfg").size(), 244u);

    // Both segments exist for the recorder to attach, at their sizes.
    for (auto [key, size] : {std::pair{1577, size_t(36)}, std::pair{1588, size_t(372)}}) {
        int segment = plat_shmget(key, 0, 0);
        ASSERT_GE(segment, 0) << key;
        struct shmid_ds info {};
        ASSERT_EQ(shmctl(segment, IPC_STAT, &info), 0);
        EXPECT_EQ(info.shm_segsz, size) << key;
    }

    pid_t vidrec = recorder();
    ASSERT_GT(vidrec, 0);
    std::string before = trace();
    ASSERT_EQ(kill(vidrec, SIGKILL), 0);
    ASSERT_TRUE(wait_for_trace("child process exited due to signal 9", 10000)) << trace();
    auto killed = Clock::now();
    ASSERT_TRUE(wait_for_trace("Vidrec Process Died", 15000)) << trace();
    EXPECT_GE(Clock::now() - killed, std::chrono::milliseconds(4500));
    // No micro controller answers in this device root: the reset frame is
    // reported as not sent.
    EXPECT_TRUE(wait_for_trace("RESET TX", 5000, true)) << console();
    std::string log = trace();
    EXPECT_LT(log.find("VRC PID:" + std::to_string(vidrec)), log.find("Vidrec Process Died"));
    EXPECT_NE(log.find("main:main:"), std::string::npos);
    // The dying recorder is never followed by a reboot of the host: the only
    // way out is the board's micro controller.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "dashui waits for the board to reset";
}

TEST_F(DashuiInDeviceRoot, TerminationClosesTheRecorderAndEndsInOrder)
{
    start();
    ASSERT_TRUE(wait_for_trace("MSG_UI_RECORDER_INITIALIZE", 90000)) << trace();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = -1;
    auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && waitpid(pid, &status, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(WIFEXITED(status)) << status << trace();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    pid = -1;
    std::string log = trace();
    EXPECT_NE(log.find("MSG_UI_CLOSED_VIDREC"), std::string::npos) << log;
    EXPECT_NE(log.find("child process exited with value 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Exit Kestovia"), std::string::npos) << log;
    EXPECT_NE(log.find("Vidrec Process Stopped"), std::string::npos) << log;
    EXPECT_EQ(log.find("Vidrec Process Died"), std::string::npos) << log;
    EXPECT_NE(console().find("Kestovia SIGTERM"), std::string::npos);
}

}  // namespace
