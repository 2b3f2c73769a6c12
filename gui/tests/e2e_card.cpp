// The SD card and the report device end to end in a device root: dashui
// (headless, with its control socket) under the simulated micro
// controller.  The card log records the boot and the parking; a card of
// another formatter is prompted for and, confirmed, formatted before a
// reset (a busy card too: it is unmounted lazily), declined, ends in the
// card error and power-off; no card ends in power-off; each of these
// switches every LED on before its power-off or reset; the rear camera's reports reach the mode control and the
// card log; a card taken out while recording ends in the reboot with the
// recorder's files finished.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board_session.h"
#include "e2e_board.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kConfirmX = 520, kCancelX = 280, kButtonY = 335;
constexpr const char *kDamagedImage = "share/images/msgbox/damaged.png";

class CardInDeviceRoot : public BoardSession {
protected:
    bool powered_down(std::chrono::seconds limit) { return e2e::powered_down(board, limit); }

    std::string scene() { return control("scene"); }
    bool on_screen(const std::string &image, std::chrono::seconds limit)
    {
        return waitFor([&] { return scene().find(image) != std::string::npos; }, limit);
    }
    // Taps a button of the damaged-card prompt until the prompt closes
    // (a tap before the popup takes input is lost, as on the device).  The
    // taps end well inside the prompt's own minute, so a prompt that timed
    // out is never taken for an answer.
    void answer(int x)
    {
        bool closed = false;
        for (int attempt = 0; attempt < 5 && !closed; attempt++) {
            ASSERT_EQ(control("tap " + std::to_string(x) + " " + std::to_string(kButtonY)).rfind("OK", 0),
                      0u);
            closed = waitFor([&] { return scene().find(kDamagedImage) == std::string::npos; }, 8s);
        }
        ASSERT_TRUE(closed) << log();
    }
    std::string card_log() { return e2e::card_log(root); }
    // Every LED switched on (the status LED on and the ring's steady
    // period: only that pattern writes them) before the final frame.
    void expect_all_leds_on_before(const std::string &frame)
    {
        const std::string lines = journal();
        const size_t status = lines.find("shell: /bin/echo 1 > /sys/devices/platform/mavo-gpio/status -> 0");
        const size_t ring = lines.find("shell: /bin/echo 100000 > /sys/devices/platform/mavo-gpio/mode -> 0");
        ASSERT_NE(status, std::string::npos) << lines;
        ASSERT_NE(ring, std::string::npos) << lines;
        EXPECT_NE(lines.find("shell: /bin/echo 1 > /sys/devices/platform/mavo-gpio/run -> 0"),
                  std::string::npos);
        EXPECT_LT(ring, lines.find(frame)) << lines;
    }
    // A card with an old recording, the board started and its damaged-card
    // prompt confirmed: the card is formatted, then the board resets.
    void confirm_the_format_prompt_at_start()
    {
        old_recording();
        startBoard();
        ASSERT_TRUE(on_screen(kDamagedImage, 120s)) << log();
        answer(kConfirmX);
        ASSERT_TRUE(powered_down(120s)) << journal() << log();
        std::string lines = journal();
        size_t unmount = lines.find("shell: /bin/umount -l /mnt/SD0 -> 0");
        size_t formatter = lines.find("formatter: /nand1/kestovia/bin/mkfs.zefs -n KESTOVIA -F 32 -s 128 "
                                      "/dev/mmcblk0p1 -P 50/30/10/10/1/1/1");
        ASSERT_NE(unmount, std::string::npos) << lines;
        ASSERT_NE(formatter, std::string::npos) << lines;
        EXPECT_LT(unmount, formatter);
        EXPECT_NE(lines.find("formatter: done"), std::string::npos);
        EXPECT_LT(formatter, lines.find("mcu RESET")) << lines;
        EXPECT_EQ(lines.find("mcu POWEROFF"), std::string::npos);
        EXPECT_FALSE(fs::exists(root + "/mnt/SD0/Drive/20240101-000000_DRV_D2.avi"))
            << "the card's folders are fresh";
        EXPECT_NE(readFile(root + "/dev/mmcblk0p1").find("MAVOZEFS"), std::string::npos);
        EXPECT_NE(log().find("Format Ending..."), std::string::npos);
        expect_all_leds_on_before("mcu RESET");
    }
    void old_recording()
    {
        fs::create_directories(root + "/mnt/SD0/Drive");
        std::ofstream(root + "/mnt/SD0/Drive/20240101-000000_DRV_D2.avi") << "RIFF";
    }

    void boot_to_drive()
    {
        startBoard();
        ASSERT_TRUE(waitFor([&] { return log().find("status \"drive\"") != std::string::npos; }, 120s))
            << log();
    }
    // The first report waits for the reader to have the device.
    void report(const std::string &what)
    {
        ASSERT_TRUE(waitFor([&] { return simdev("report " + what + " 2>/dev/null") == 0; }, 60s)) << what;
    }
    std::vector<std::string> drive_files()
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(root + "/mnt/SD0/Drive", ec))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(CardInDeviceRoot, CardLogHoldsTheBootAndTheParking)
{
    startBoard();
    ASSERT_TRUE(waitFor([&] { return card_log().find("[MODE] SS\r\n") != std::string::npos; }, 120s))
        << card_log() << log();
    EXPECT_NE(card_log().find("[LOG-BOOTUP] V:1.04 LOGGING START\r\n"), std::string::npos) << card_log();
    ASSERT_TRUE(waitFor([&] { return log().find("status \"drive\"") != std::string::npos; }, 120s)) << log();
    ASSERT_EQ(simdev("mcu acc 0"), 0);
    EXPECT_TRUE(waitFor([&] { return card_log().find("[MODE] ENTER-PARK\r\n") != std::string::npos; }, 60s))
        << card_log();
}

TEST_F(CardInDeviceRoot, ForeignCardConfirmedIsFormattedThenTheBoardResets)
{
    ASSERT_EQ(simdev("card foreign"), 0);
    confirm_the_format_prompt_at_start();
}

// A card a plain unmount finds busy is still formatted: the boot-time
// format unmounts lazily, so confirming does not loop through a restart
// back to the same prompt.
TEST_F(CardInDeviceRoot, BusyForeignCardConfirmedIsFormattedThenTheBoardResets)
{
    ASSERT_EQ(simdev("card foreign"), 0);
    ASSERT_EQ(simdev("card umount-busy on"), 0);
    confirm_the_format_prompt_at_start();
}

TEST_F(CardInDeviceRoot, ForeignCardDeclinedEndsInTheCardErrorAndPowerOff)
{
    ASSERT_EQ(simdev("card foreign"), 0);
    old_recording();
    startBoard();
    ASSERT_TRUE(on_screen(kDamagedImage, 120s)) << log();
    answer(kCancelX);
    EXPECT_TRUE(on_screen("share/images/msgbox/mmc_error.png", 60s)) << log();
    ASSERT_TRUE(powered_down(120s)) << journal() << log();
    std::string lines = journal();
    EXPECT_NE(lines.find("mcu POWEROFF"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("formatter:"), std::string::npos);
    EXPECT_TRUE(fs::exists(root + "/mnt/SD0/Drive/20240101-000000_DRV_D2.avi"));
    EXPECT_EQ(lines.find("insmod"), std::string::npos) << "the recorder never started";
    expect_all_leds_on_before("mcu POWEROFF");
}

TEST_F(CardInDeviceRoot, MissingCardShowsTheEmptyCardNoticeThenPowersOff)
{
    ASSERT_EQ(simdev("card missing"), 0);
    startBoard();
    ASSERT_TRUE(on_screen("share/images/msgbox/mmc_empty.png", 120s)) << log();
    ASSERT_TRUE(powered_down(120s)) << journal() << log();
    EXPECT_NE(journal().find("mcu POWEROFF"), std::string::npos);
    expect_all_leds_on_before("mcu POWEROFF");
}

TEST_F(CardInDeviceRoot, RearCameraReportsReachTheModeControlAndTheCardLog)
{
    boot_to_drive();
    report("rear-out");
    ASSERT_TRUE(waitFor([&] { return log().find("MODE_RCAMOUT") != std::string::npos; }, 60s)) << log();
    EXPECT_TRUE(waitFor([&] { return card_log().find("[REAR CAMERA] RCOF\r\n") != std::string::npos; }, 60s))
        << card_log();
    ASSERT_TRUE(waitFor([&] { return log().find("========> END") != std::string::npos; }, 60s)) << log();
    report("rear-in");
    ASSERT_TRUE(waitFor([&] { return log().find("MODE_RCAMIN") != std::string::npos; }, 60s)) << log();
    EXPECT_TRUE(waitFor([&] { return card_log().find("[REAR CAMERA] RCON\r\n") != std::string::npos; }, 60s))
        << card_log();
    EXPECT_NE(journal().find("report: grabbed"), std::string::npos);
}

TEST_F(CardInDeviceRoot, CardRemovedWhileRecordingRebootsWithTheFilesFinished)
{
    boot_to_drive();
    // A few seconds of recording: the recorder drops a file too short to keep.
    ASSERT_TRUE(waitFor(
        [&] {
            std::error_code ec;
            for (const std::string &name : drive_files())
                if (fs::file_size(root + "/mnt/SD0/Drive/" + name, ec) > 1000000)
                    return true;
            return false;
        },
        120s))
        << "recording";
    report("nocapture");
    ASSERT_EQ(simdev("card remove"), 0);
    ASSERT_TRUE(powered_down(120s)) << journal() << log();
    std::string lines = journal();
    EXPECT_NE(lines.find("card: removed"), std::string::npos);
    EXPECT_NE(lines.find("mcu RESET"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("mcu POWEROFF"), std::string::npos);
    EXPECT_NE(log().find("requestDirectReboot"), std::string::npos);
    std::vector<std::string> names = drive_files();
    ASSERT_FALSE(names.empty());
    for (const std::string &name : names)
        EXPECT_EQ(name.find('_'), 15u) << name << " was left unfinished";
}

// A card that refuses writes while its regions still show room, for 40 s:
// the recorder pauses instead of deleting one finished Drive recording
// after another, the live view shows no recording mark meanwhile, and once
// the card takes writes again recording resumes with a new finished file.
TEST_F(CardInDeviceRoot, RefusingCardPausesRecordingWithoutEmptyingTheDriveFolder)
{
    std::vector<std::string> finished;
    fs::create_directories(root + "/mnt/SD0/Drive");
    for (int minute = 0; minute < 6; minute++) {
        std::string name = "20240101-00" + std::to_string(10 + minute) + "00_DRV_D2.avi";
        std::ofstream(root + "/mnt/SD0/Drive/" + name) << std::string(200000, 'x');
        finished.push_back(name);
    }
    auto finished_left = [&] {
        size_t left = 0;
        for (const std::string &name : finished)
            left += fs::exists(root + "/mnt/SD0/Drive/" + name) ? 1 : 0;
        return left;
    };
    auto rec_mark_shown = [&] {
        return widget(control("scene"), "top_rec").find("\"visible\":true") != std::string::npos;
    };
    boot_to_drive();
    ASSERT_TRUE(waitFor([&] { return rec_mark_shown(); }, 60s)) << "recording shows its mark";

    ASSERT_EQ(simdev("card full on"), 0);
    ASSERT_TRUE(waitFor([&] { return log().find("recording paused") != std::string::npos; }, 60s)) << log();
    ASSERT_TRUE(waitFor([&] { return log().find("status \"stopcfm\"") != std::string::npos; }, 30s)) << log();
    ASSERT_TRUE(waitFor([&] { return !rec_mark_shown(); }, 10s)) << "the live view shows a stopped recording";
    // The refusal lasts 40 s, eight retries of the recorder: sampled, the
    // mark stays off and no more recordings go.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
         std::chrono::steady_clock::now() < end;) {
        ASSERT_FALSE(rec_mark_shown()) << "REC while nothing is recorded";
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_GE(finished_left(), 5u) << log();

    ASSERT_EQ(simdev("card full off"), 0);
    ASSERT_TRUE(waitFor([&] { return log().find("recording resumed") != std::string::npos; }, 30s)) << log();
    EXPECT_TRUE(waitFor([&] { return rec_mark_shown(); }, 30s)) << "the mark is back";
    EXPECT_TRUE(waitFor(
        [&] {
            for (const std::string &name : drive_files())
                if (name.size() > 8 && name[8] == '-' &&
                    std::find(finished.begin(), finished.end(), name) == finished.end())
                    return true;
            return false;
        },
        150s))
        << "a new finished recording";
    EXPECT_GE(finished_left(), 5u) << log();
}

TEST_F(CardInDeviceRoot, CopyKeyWritesTheBootTimesAndPowersOff)
{
    // The copy key as maintenance makes it: its text, zeros to 640 bytes,
    // and its CRC (the value the program holds) at 12.
    std::string key(640, '\0');
    key.replace(0, 12, "CHECKBOOTLOG");
    const uint32_t crc = 0xD15D8F9F;
    for (int i = 0; i < 4; i++)
        key[size_t(12 + i)] = char(crc >> (8 * i));
    std::ofstream(root + "/mnt/SD0/Check_Start_Time.cfg", std::ios::binary) << key;
    startBoard();
    EXPECT_TRUE(on_screen("share/images/msgbox/start_time_copy.png", 120s)) << log();
    ASSERT_TRUE(powered_down(120s)) << journal() << log();
    EXPECT_EQ(readFile(root + "/mnt/SD0/Start_Time.cfg").rfind("KESTOVIA BOOT-TIME: (", 0), 0u)
        << readFile(root + "/mnt/SD0/Start_Time.cfg");
    std::string lines = journal();
    EXPECT_NE(lines.find("mcu POWEROFF"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("insmod"), std::string::npos) << "the recorder never started";
}

}  // namespace
