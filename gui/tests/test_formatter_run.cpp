// The card's formatter as the GUI runs it on the simulated board: its
// output is printed as it comes, and a line saying "busy" fails the format
// even when the formatter's status is 0.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "gui_test_support.h"
#include "sim/card_device.h"
#include "sim/card_media.h"
#include "system/control/formatter_run.h"

namespace {

// Runs one fixed format command through run_formatter() against a simulated formatter and checks
// both the result and the text printed on standard output. The fixture lays out the files the
// command needs and installs the formatter; the tests then choose how it fails, or take it away.
constexpr const char *kCommand =
    "/nand1/kestovia/bin/mkfs.zefs -n KESTOVIA -F 32 -s 128 /dev/mmcblk0p1 -P 20/40/10/30/1/1/1";

class FormatterRunTest : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        // The base set-up comes first, before path() is used to place files under the test's
        // device root.
        DeviceRoot::SetUp();
        ASSERT_EQ(system(("mkdir -p " + path("/sim") + " " + path("/nand1/kestovia/bin")).c_str()), 0);
        // A plain file of 1024 zero bytes serves as the partition that kCommand names.
        guitest::write_host_file(path("/dev/mmcblk0p1"), std::string(1024, '\0'));
        guitest::write_host_file(path("/proc/mounts"), "rootfs / rootfs rw 0 0\n");  // unmounted
        ASSERT_EQ(sim_formatter_install(true), 0);
    }
};

TEST_F(FormatterRunTest, OutputIsPrintedAndBusyOrAFailedStatusFailsTheFormat)
{
    const struct {
        const char *name;
        const char *knob;  // null: the formatter works
        bool formatted;
        const char *line;
    } cases[] = {
        {"works", nullptr, true, "mkfs.zefs: done\n"},
        {"says busy, status 0", "format_busy_ok", false, "mkfs.zefs: /dev/mmcblk0p1 is busy\n"},
        {"says busy, status 1", "format_busy", false, "mkfs.zefs: /dev/mmcblk0p1 is busy\n"},
        {"write error, status 1", "format_fail", false, "mkfs.zefs: write error on /dev/mmcblk0p1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All three knobs are written for every case, so the one set by the previous case goes
        // back to 0. The null test comes first because a std::string must not be built from a null
        // pointer.
        for (const char *knob : {"format_busy_ok", "format_busy", "format_fail"})
            ASSERT_EQ(sim_card_set_setting(knob, c.knob && std::string(c.knob) == knob ? 1 : 0), 0);
        // A new capture for each case keeps the lines of an earlier run from satisfying the
        // searches below.
        guitest::Capture console(STDOUT_FILENO);
        const bool formatted = run_formatter(kCommand, 120000);
        const std::string out = console.text();
        EXPECT_EQ(formatted, c.formatted) << out;
        EXPECT_NE(out.find("mkfs.zefs: /dev/mmcblk0p1\n"), std::string::npos) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

TEST_F(FormatterRunTest, AFormatterThatDoesNotStartIsAFailure)
{
    ASSERT_EQ(sim_formatter_install(false), 0);
    guitest::Capture console(STDOUT_FILENO);
    EXPECT_FALSE(run_formatter(kCommand, 120000));
    EXPECT_NE(console.text().find("Failed to run command\n"), std::string::npos);
}

}  // namespace
