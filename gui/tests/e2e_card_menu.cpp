// The card format of the memory card menu and the factory reset of the
// information screen end to end, headless in a device root: from the live
// view through the main menu, the question confirmed, the card unmounted
// and formatted with the preset, the board reset; after the restart the
// settings are the ones chosen (or the defaults) and recording resumes.
// A format that does not happen (the formatter fails, finds the card busy
// or is missing, or the card is not mounted) is never reported as done,
// and the board still resets.
#include <filesystem>
#include <set>
#include <string>

#include "e2e_board.h"
#include "menu_walk.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char *kConfirmTap = "tap 520 335";
constexpr size_t kCardSplitByte = 4 + 64;
constexpr size_t kMicOffByte = 4 + 24;
constexpr const char *kMarker = "/mnt/SD0/marker.txt";

class CardMenuInDeviceRoot : public MenuWalk {
protected:
    // The journal's line of the formatter started on the mounted card's
    // device with those shares.
    static std::string formatterLine(const std::string &shares)
    {
        return "formatter: /nand1/kestovia/bin/mkfs.zefs -n KESTOVIA -F 32 -s 128 /dev/mmcblk0p1 -P " +
               shares;
    }
    std::string settingsFile() { return readFile(root + "/mnt/SD0/Configs/sysenv.cfg"); }
    bool onScreen(const std::string &image, std::chrono::seconds limit)
    {
        return waitFor([&] { return control("scene").find(image) != std::string::npos; }, limit);
    }

    // From the live view over the main menu into the screen of an entry.
    void open(const std::string &entryTap, const char *window)
    {
        ASSERT_NO_FATAL_FAILURE(waitForLiveView());
        ASSERT_NO_FATAL_FAILURE(enterMenu());
        ASSERT_TRUE(tapUntilShown(entryTap, window)) << log();
    }
    void tap(const std::string &where) { ASSERT_EQ(control(where).rfind("OK", 0), 0u); }
    // The popup that shows image is up.
    bool popupShown(const std::string &image)
    {
        const std::string scene = control("scene");
        for (size_t at = scene.find("\"type\":\"popup\""); at != std::string::npos;
             at = scene.find("\"type\":\"popup\"", at + 1)) {
            const std::string popup = scene.substr(at, scene.find("\"widgets\"", at) - at);
            if (popup.find(image) != std::string::npos && popup.find("\"shown\":true") != std::string::npos)
                return true;
        }
        return false;
    }
    // Taps the button and confirms the question it asks, which shows image
    // (a touch before a window takes input is lost, as on the device; the
    // screen ignores its button while the question is up).  A question
    // made but not shown closes by its time and is asked again.  The
    // answer's taps end inside the question's own 30 s, so one that timed
    // out is never taken for an answer.
    void confirm(const std::string &button, const std::string &image)
    {
        bool asked = false;
        for (int attempt = 0; attempt < 5 && !asked; ++attempt) {
            tap(button);
            asked = waitFor([&] { return popupShown(image); }, 8s);
            if (!asked)
                waitFor([&] { return control("scene").find(image) == std::string::npos; }, 40s);
        }
        ASSERT_TRUE(asked) << control("scene") << "\n" << log();
        bool closed = false;
        for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
            tap(kConfirmTap);
            closed = waitFor([&] { return control("scene").find(image) == std::string::npos; }, 5s);
        }
        ASSERT_TRUE(closed) << control("scene") << "\n" << log();
    }
    // The sequence ends in the reset, which ends the run.
    void waitForReset(const std::string &progressImage)
    {
        EXPECT_TRUE(onScreen(progressImage, 30s)) << log();
        ASSERT_TRUE(e2e::powered_down(board, 120s)) << journal() << log();
        EXPECT_NE(journal().find("mcu RESET"), std::string::npos) << journal();
        EXPECT_EQ(journal().find("mcu POWEROFF"), std::string::npos);
    }
    // After the restart, a recording that was not on the card before.  The
    // format leaves the card unmounted; the device's boot scripts, which
    // are not dashui's, mount it before dashui starts: here the test does.
    void restartRecords()
    {
        const std::set<std::string> before = recordings();
        ASSERT_EQ(plat_system("/bin/mount /dev/mmcblk0p1 /mnt/SD0"), 0);
        startBoard();
        ASSERT_NO_FATAL_FAILURE(waitForLiveView());
        EXPECT_TRUE(newRecording(before)) << "recording resumes\n" << log();
    }
    // Recordings made before the menu stopped them, and a file of the
    // person's beside them.
    std::set<std::string> recorded()
    {
        std::ofstream(root + kMarker) << "mine";
        waitFor([&] { return !recordings().empty(); }, 60s);
        return recordings();
    }
};

TEST_F(CardMenuInDeviceRoot, SavedPresetConfirmedFormatsTheCardWithItAndRecordingResumes)
{
    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    const std::set<std::string> old = recorded();
    ASSERT_FALSE(old.empty());
    ASSERT_NO_FATAL_FAILURE(open("tap 300 165", "mmc"));
    // One tap: a second one would step the preset on.
    tap("tap 270 260");
    ASSERT_TRUE(onScreen("malloc_01_n.png", 30s)) << "preset 1 on the button";
    ASSERT_NO_FATAL_FAILURE(confirm("tap 750 35", "share/images/msgbox/mmc_ratio.png"));  // save
    ASSERT_NO_FATAL_FAILURE(waitForReset("share/images/msgbox/start_format.png"));

    const std::string lines = journal();
    const size_t unmount = lines.find("shell: /bin/umount /mnt/SD0 -> 0");
    const size_t formatter = lines.find(formatterLine("30/20/20/30/1/1/1"));
    ASSERT_NE(unmount, std::string::npos) << lines;
    ASSERT_NE(formatter, std::string::npos) << lines;
    EXPECT_LT(unmount, formatter);
    EXPECT_NE(lines.find("formatter: done", formatter), std::string::npos);
    EXPECT_LT(formatter, lines.find("mcu RESET")) << lines;
    EXPECT_NE(log().find("Format Ending..."), std::string::npos);
    for (const std::string &name : old)
        EXPECT_FALSE(fs::exists(root + "/mnt/SD0/Drive/" + name)) << name << ": the card's folders are fresh";
    EXPECT_FALSE(fs::exists(root + kMarker));
    ASSERT_EQ(settingsFile().size(), 244u) << "the settings folder is put back";
    EXPECT_EQ(settingsFile()[kCardSplitByte], 1) << "with the new preset";

    ASSERT_NO_FATAL_FAILURE(restartRecords());
    EXPECT_EQ(settingsFile()[kCardSplitByte], 1);
}

// A format that does not happen: the formatter fails, finds the card
// busy or does not start, or the card is not mounted when the format is
// asked for (then no formatter is started at all).
struct FailedFormat {
    const char *name;
    const char *knob;  // simdev card format ...; null: the card is unmounted
    bool formatterRuns;
    const char *logged;
};

class FailedFormatInDeviceRoot : public CardMenuInDeviceRoot,
                                 public ::testing::WithParamInterface<FailedFormat> {};

TEST_P(FailedFormatInDeviceRoot, IsNotReportedAsDoneAndTheBoardStillResets)
{
    const FailedFormat &c = GetParam();
    if (c.knob) {
        ASSERT_EQ(simdev(std::string("card format ") + c.knob), 0);
    }
    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    recorded();
    ASSERT_NO_FATAL_FAILURE(open("tap 300 165", "mmc"));
    if (!c.knob) {
        ASSERT_EQ(plat_system("/bin/umount /mnt/SD0"), 0);
    }
    ASSERT_NO_FATAL_FAILURE(confirm("tap 640 260", "share/images/msgbox/mmc_data.png"));  // mmc_format
    EXPECT_TRUE(onScreen("share/images/msgbox/mmc_error.png", 30s)) << log();
    ASSERT_NO_FATAL_FAILURE(waitForReset("share/images/msgbox/shutdown.png"));

    const std::string lines = journal();
    if (c.formatterRuns) {
        EXPECT_NE(lines.find(formatterLine("20/40/10/30/1/1/1")), std::string::npos) << lines;
        EXPECT_NE(lines.find("formatter: failed"), std::string::npos) << lines;
    } else {
        EXPECT_EQ(lines.find("formatter:"), std::string::npos) << lines;
    }
    EXPECT_EQ(log().find("Format Ending..."), std::string::npos) << "no success wording";
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    EXPECT_TRUE(fs::exists(root + kMarker)) << "the card is as it was";

    ASSERT_EQ(simdev("card format ok"), 0);
    ASSERT_NO_FATAL_FAILURE(restartRecords());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FailedFormatInDeviceRoot,
    ::testing::Values(FailedFormat{"Fails", "fail", true, "the formatter failed"},
                      FailedFormat{"Busy", "busy", true, "is busy"},
                      FailedFormat{"DoesNotStart", "nostart", false, "Failed to run command"},
                      FailedFormat{"CardNotMounted", nullptr, false, "not a card device: (none)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CardMenuInDeviceRoot, FactoryResetConfirmedLeavesTheDefaultSettingsAfterTheRestart)
{
    startBoard();
    ASSERT_NO_FATAL_FAILURE(waitForLiveView());
    const std::string defaults = settingsFile();
    ASSERT_EQ(defaults.size(), 244u) << "the first start writes the defaults";
    ASSERT_TRUE(tapUntil("tap 240 440", "share/images/msgbox/disable_voice.png")) << log();
    ASSERT_TRUE(waitFor([&] { return settingsFile()[kMicOffByte] == 1; }, 30s)) << "microphone off, stored";
    ASSERT_NO_FATAL_FAILURE(open("tap 100 345", "information"));
    EXPECT_NE(widget(control("scene"), "version").find("ver 1.004"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(confirm("tap 690 260", "share/images/msgbox/factoryset.png"));  // factory
    ASSERT_NO_FATAL_FAILURE(waitForReset("share/images/msgbox/run_factoryset.png"));

    const std::string lines = journal();
    EXPECT_NE(lines.find(formatterLine("20/40/10/30/1/1/1")), std::string::npos) << "the default split\n"
                                                                                 << lines;
    const size_t unmount = lines.rfind("shell: /bin/umount", lines.find("formatter:"));
    const std::string plain = "shell: /bin/umount /mnt/SD0 -> 0\n";
    EXPECT_EQ(lines.compare(unmount, plain.size(), plain), 0) << "a plain unmount before the format\n"
                                                              << lines;

    ASSERT_NO_FATAL_FAILURE(restartRecords());
    EXPECT_EQ(settingsFile(), defaults) << "sysenv.cfg holds the defaults";
    EXPECT_NE(widget(control("scene"), "bottom_mic").find("mic_00_n.png"), std::string::npos)
        << "the microphone is on again";
}

}  // namespace
