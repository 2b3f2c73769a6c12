// The power policy end to end in a device root: dashui with the real
// recorder, its micro controller line carried by the simulated controller,
// which journals what it is sent and cuts the power of dashui's process
// group on a power-off or reset frame.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "board_ipc.h"
#include "e2e_board.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first child of a process, or -1.
pid_t child_of(pid_t parent)
{
    DIR *proc = opendir("/proc");
    pid_t found = -1;
    for (dirent *entry; proc && found < 0 && (entry = readdir(proc));) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        std::string stat = read_file(std::string("/proc/") + entry->d_name + "/stat");
        size_t close = stat.rfind(')');
        int ppid = 0;
        if (close != std::string::npos && sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) == 1 &&
            ppid == parent)
            found = atoi(entry->d_name);
    }
    if (proc)
        closedir(proc);
    return found;
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

class PowerInDeviceRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/dashui-power-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(system((std::string(SIMDEV_PATH) + " init " + root + " >/dev/null").c_str()), 0);
        setenv("SIM_ROOT", root.c_str(), 1);
        offset = std::to_string(0x400000 + ((getpid() & 0x7fff) << 5));
        setenv("SIM_IPC_KEY_OFFSET", offset.c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
    }

    void TearDown() override
    {
        if (peer > 0) {
            kill(peer, SIGTERM);
            waitpid(peer, nullptr, 0);
        }
        remove_board_ipc();
        unsetenv("SIM_IPC_KEY_OFFSET");
        ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
    }

    // dashui under the simulated controller, as the board starts it.
    void start()
    {
        peer = fork();
        ASSERT_GE(peer, 0);
        if (peer == 0) {
            setpgid(0, 0);
            FILE *out = freopen((root + "/dashui.out").c_str(), "w", stdout);
            FILE *err = freopen((root + "/dashui.err").c_str(), "w", stderr);
            if (!out || !err || chdir((root + "/app").c_str()) != 0)
                _exit(99);
            setenv("MMS_BACKEND", "headless", 1);
            execl(SIMDEV_PATH, "simdev", "mcu", "run", "./bin/dashui", static_cast<char *>(nullptr));
            _exit(98);
        }
        setpgid(peer, peer);
    }

    void board(const std::string &name, const std::string &value = "")
    {
        std::string command = std::string(SIMDEV_PATH) + " mcu " + name + (value.empty() ? "" : " " + value);
        ASSERT_EQ(system(command.c_str()), 0) << command;
    }

    // "name size" of every file in the Drive folder.
    std::string drive_files()
    {
        std::string list;
        DIR *dir = opendir((root + "/mnt/SD0/Drive").c_str());
        for (dirent *entry; dir && (entry = readdir(dir));) {
            struct stat info {};
            std::string name = entry->d_name;
            if (name[0] != '.' && stat((root + "/mnt/SD0/Drive/" + name).c_str(), &info) == 0)
                list += name + " " + std::to_string(info.st_size) + "\n";
        }
        if (dir)
            closedir(dir);
        return list;
    }

    std::string journal() { return read_file(root + "/sim/journal.log"); }
    std::string card_log() { return e2e::card_log(root); }
    std::string logs() { return read_file(root + "/dashui.out") + read_file(root + "/dashui.err"); }

    bool wait_for(const std::function<bool()> &done, std::chrono::seconds limit)
    {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (done())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool wait_log(const std::string &text, std::chrono::seconds limit)
    {
        return wait_for([&] { return logs().find(text) != std::string::npos; }, limit);
    }
    bool wait_card_log(const std::string &text, std::chrono::seconds limit)
    {
        return wait_for([&] { return card_log().find(text) != std::string::npos; }, limit);
    }
    bool wait_journal(const std::string &text, std::chrono::seconds limit)
    {
        return wait_for([&] { return journal().find(text) != std::string::npos; }, limit);
    }
    bool powered_down(std::chrono::seconds limit) { return e2e::powered_down(peer, limit); }
    void boot_to_drive()
    {
        start();
        ASSERT_TRUE(wait_journal("mcu START 30", 30s)) << logs();
        ASSERT_TRUE(wait_log("status \"drive\"", 120s)) << logs();
    }

    std::string root, offset;
    pid_t peer = -1;
};

TEST_F(PowerInDeviceRoot, AccOffSwitchesToParkingAndBack)
{
    boot_to_drive();
    // A poll about every second after the greeting.
    size_t polls = count_of(journal(), "mcu POLL");
    std::this_thread::sleep_for(5s);
    size_t more = count_of(journal(), "mcu POLL") - polls;
    EXPECT_GE(more, 4u);
    EXPECT_LE(more, 6u);
    EXPECT_LT(journal().find("mcu START"), journal().find("mcu POLL"));

    board("acc", "0");
    auto dropped = Clock::now();
    ASSERT_TRUE(wait_log("MODE_ACCLO", 20s)) << logs();
    EXPECT_GE(Clock::now() - dropped, 4s) << "five checks a second apart";
    ASSERT_TRUE(wait_log("MSG_UI_SWITCH_PARK_CFM", 30s)) << logs();
    EXPECT_TRUE(wait_card_log("[MODE] ENTER-PARK\r\n", 5s)) << card_log();
    EXPECT_TRUE(wait_log("PARKING TIMER RUN: 43200000", 1s));
    // Drive recording has stopped: its files no longer grow.
    std::this_thread::sleep_for(2s);
    std::string before = drive_files();
    EXPECT_FALSE(before.empty());
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(drive_files(), before);

    board("acc", "1");
    ASSERT_TRUE(wait_log("MODE_ACCHI", 20s)) << logs();
    ASSERT_TRUE(wait_for([&] { return count_of(logs(), "status \"drive\"") >= 2; }, 30s)) << logs();
}

TEST_F(PowerInDeviceRoot, ExternalPowerLostPowersOffAfterTheRecorderClosed)
{
    boot_to_drive();
    board("ext", "0");
    ASSERT_TRUE(wait_log("Jack: Run PowerDown", 10s)) << logs();
    ASSERT_TRUE(wait_log("MSG_UI_CLOSED_VIDREC", 30s)) << logs();
    ASSERT_TRUE(powered_down(40s)) << logs();
    std::string lines = journal();
    EXPECT_NE(lines.find("mcu POWEROFF"), std::string::npos);
    EXPECT_EQ(lines.find("mcu RESET"), std::string::npos);
    EXPECT_NE(card_log().find("[POWER] DCUP\r\n"), std::string::npos) << card_log();
}

TEST_F(PowerInDeviceRoot, PowerKeyShutsDown)
{
    boot_to_drive();
    board("key");
    ASSERT_TRUE(wait_log("m3PowerKeyCallback", 10s)) << logs();
    ASSERT_TRUE(powered_down(60s)) << logs();
    // ACC stays on, yet the key powers off.
    EXPECT_NE(journal().find("mcu POWEROFF"), std::string::npos);
    EXPECT_NE(card_log().find("[POWER] KSOF\r\n"), std::string::npos) << card_log();
}

TEST_F(PowerInDeviceRoot, HeatSwitchesTheDisplayOffThenPowersOffWithAccOff)
{
    boot_to_drive();
    board("temp", "75");
    ASSERT_TRUE(wait_card_log("[TEMP] HTLOF\r\n", 10s)) << card_log();
    board("acc", "0");
    ASSERT_TRUE(wait_log("MSG_UI_SWITCH_PARK_CFM", 40s)) << logs();
    board("temp", "91");
    ASSERT_TRUE(wait_journal("mcu HEAT_OFF acc=0", 10s)) << logs();
    ASSERT_TRUE(powered_down(60s)) << logs();
    std::string lines = journal();
    EXPECT_LT(lines.find("mcu HEAT_OFF"), lines.find("mcu POWEROFF"));
}

// Parking recording switched off: ACC off shuts down; ACC back on before
// the end turns the power-off into a reset.
TEST_F(PowerInDeviceRoot, ParkingShutdownWithAccBackOnEndsInReset)
{
    // The settings record: magic, then 60 words; signature 81 50 52 and
    // parking recording off, the rest left to the repair's defaults.
    std::vector<uint8_t> record(244, 0);
    const uint32_t magic = 0x3DA9F15E;
    for (int i = 0; i < 4; i++)
        record[i] = uint8_t(magic >> (8 * i));
    record[4] = 81;
    record[8] = 50;
    record[12] = 52;
    record[4 + 20] = 1;  // parkRecOff
    ASSERT_EQ(mkdir((root + "/mnt/SD0/Configs").c_str(), 0755), 0);
    std::ofstream(root + "/mnt/SD0/Configs/sysenv.cfg", std::ios::binary)
        .write(reinterpret_cast<const char *>(record.data()), std::streamsize(record.size()));

    boot_to_drive();
    board("acc", "0");
    ASSERT_TRUE(wait_card_log("[POWER] NPSOF\r\n", 20s)) << card_log();
    board("acc", "1");
    ASSERT_TRUE(powered_down(40s)) << logs();
    std::string lines = journal();
    EXPECT_NE(lines.find("mcu RESET"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("mcu POWEROFF"), std::string::npos);
}

TEST_F(PowerInDeviceRoot, KilledRecorderEndsInResetFrames)
{
    boot_to_drive();
    pid_t dashui = child_of(peer);
    ASSERT_GT(dashui, 0);
    pid_t vidrec = child_of(dashui);
    ASSERT_GT(vidrec, 0);
    ASSERT_EQ(kill(vidrec, SIGKILL), 0);
    ASSERT_TRUE(wait_log("Vidrec Process Died", 20s)) << logs();
    ASSERT_TRUE(powered_down(30s)) << logs();
    std::string lines = journal();
    EXPECT_NE(lines.find("mcu RESET"), std::string::npos);
    EXPECT_EQ(lines.find("mcu POWEROFF"), std::string::npos);
}

}  // namespace
