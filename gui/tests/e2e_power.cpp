// The power policy end to end in a device root: dashui with the real
// recorder, its micro controller line carried by the simulated controller,
// which journals what it is sent and cuts the power of dashui's process
// group on a power-off or reset frame.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class PowerInDeviceRoot : public BoardSession {
protected:
    void mcu(const std::string &name, const std::string &value = "")
    {
        const std::string words = "mcu " + name + (value.empty() ? "" : " " + value);
        ASSERT_EQ(simdev(words), 0) << words;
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

    std::string card_log() { return e2e::card_log(root); }
    bool wait_log(const std::string &text, std::chrono::seconds limit)
    {
        return waitFor([&] { return log().find(text) != std::string::npos; }, limit);
    }
    bool wait_card_log(const std::string &text, std::chrono::seconds limit)
    {
        return waitFor([&] { return card_log().find(text) != std::string::npos; }, limit);
    }
    bool wait_journal(const std::string &text, std::chrono::seconds limit)
    {
        return waitFor([&] { return journal().find(text) != std::string::npos; }, limit);
    }
    bool powered_down(std::chrono::seconds limit) { return e2e::powered_down(board, limit); }
    void boot_to_drive()
    {
        startBoard();
        ASSERT_TRUE(wait_journal("mcu START 30", 30s)) << log();
        ASSERT_TRUE(wait_log("status \"drive\"", 120s)) << log();
    }
};

TEST_F(PowerInDeviceRoot, AccOffSwitchesToParkingAndBack)
{
    boot_to_drive();
    // A poll about every second after the greeting: five more come, and
    // not faster than that.
    const size_t polls = count(journal(), "mcu POLL");
    const auto counting = Clock::now();
    ASSERT_TRUE(waitFor([&] { return count(journal(), "mcu POLL") >= polls + 5; }, 15s))
        << "five polls within fifteen seconds\n"
        << journal();
    EXPECT_GE(Clock::now() - counting, 4s) << "five polls in under four seconds";
    EXPECT_LT(journal().find("mcu START"), journal().find("mcu POLL"));

    mcu("acc", "0");
    auto dropped = Clock::now();
    ASSERT_TRUE(wait_log("MODE_ACCLO", 20s)) << log();
    EXPECT_GE(Clock::now() - dropped, 4s) << "five checks a second apart";
    ASSERT_TRUE(wait_log("MSG_UI_SWITCH_PARK_CFM", 30s)) << log();
    EXPECT_TRUE(wait_card_log("[MODE] ENTER-PARK\r\n", 5s)) << card_log();
    EXPECT_TRUE(wait_log("PARKING TIMER RUN: 43200000", 1s));
    // Drive recording has stopped: its files no longer grow.
    std::this_thread::sleep_for(2s);
    std::string before = drive_files();
    EXPECT_FALSE(before.empty());
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(drive_files(), before);

    mcu("acc", "1");
    ASSERT_TRUE(wait_log("MODE_ACCHI", 20s)) << log();
    ASSERT_TRUE(waitFor([&] { return count(log(), "status \"drive\"") >= 2; }, 30s)) << log();
}

TEST_F(PowerInDeviceRoot, ExternalPowerLostPowersOffAfterTheRecorderClosed)
{
    boot_to_drive();
    mcu("ext", "0");
    ASSERT_TRUE(wait_log("Jack: Run PowerDown", 10s)) << log();
    ASSERT_TRUE(wait_log("MSG_UI_CLOSED_VIDREC", 30s)) << log();
    ASSERT_TRUE(powered_down(40s)) << log();
    std::string lines = journal();
    EXPECT_NE(lines.find("mcu POWEROFF"), std::string::npos);
    EXPECT_EQ(lines.find("mcu RESET"), std::string::npos);
    EXPECT_NE(card_log().find("[POWER] DCUP\r\n"), std::string::npos) << card_log();
}

TEST_F(PowerInDeviceRoot, PowerKeyShutsDown)
{
    boot_to_drive();
    mcu("key");
    ASSERT_TRUE(wait_log("m3PowerKeyCallback", 10s)) << log();
    ASSERT_TRUE(powered_down(60s)) << log();
    // ACC stays on, yet the key powers off.
    EXPECT_NE(journal().find("mcu POWEROFF"), std::string::npos);
    EXPECT_NE(card_log().find("[POWER] KSOF\r\n"), std::string::npos) << card_log();
}

TEST_F(PowerInDeviceRoot, HeatSwitchesTheDisplayOffThenPowersOffWithAccOff)
{
    boot_to_drive();
    mcu("temp", "75");
    ASSERT_TRUE(wait_card_log("[TEMP] HTLOF\r\n", 10s)) << card_log();
    mcu("acc", "0");
    ASSERT_TRUE(wait_log("MSG_UI_SWITCH_PARK_CFM", 40s)) << log();
    mcu("temp", "91");
    ASSERT_TRUE(wait_journal("mcu HEAT_OFF acc=0", 10s)) << log();
    ASSERT_TRUE(powered_down(60s)) << log();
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
    mcu("acc", "0");
    ASSERT_TRUE(wait_card_log("[POWER] NPSOF\r\n", 20s)) << card_log();
    mcu("acc", "1");
    ASSERT_TRUE(powered_down(40s)) << log();
    std::string lines = journal();
    EXPECT_NE(lines.find("mcu RESET"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("mcu POWEROFF"), std::string::npos);
}

TEST_F(PowerInDeviceRoot, KilledRecorderEndsInResetFrames)
{
    boot_to_drive();
    pid_t dashui = e2e::child_of(board);
    ASSERT_GT(dashui, 0);
    pid_t vidrec = e2e::child_of(dashui, "dashui");
    ASSERT_GT(vidrec, 0);
    ASSERT_EQ(kill(vidrec, SIGKILL), 0);
    ASSERT_TRUE(wait_log("Vidrec Process Died", 20s)) << log();
    ASSERT_TRUE(powered_down(30s)) << log();
    std::string lines = journal();
    EXPECT_NE(lines.find("mcu RESET"), std::string::npos);
    EXPECT_EQ(lines.find("mcu POWEROFF"), std::string::npos);
}

}  // namespace
