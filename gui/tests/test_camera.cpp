// The camera and board lines on the simulated board: the attribute writes
// of the image presets, the rear camera's commands and plug reports, the
// front sensor's start, the register file through /dev/fio, and the
// detection lines read back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "device_one/camera.h"
#include "device_one/gpio_ctrl.h"
#include "gui_test_support.h"
#include "system/services/environment.h"

namespace {

using Lines = std::vector<std::string>;

class CameraTest : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        // Makes the folders that hold the simulated attributes, for both camera chips, the
        // detection lines and the board's pins, since an attribute file can only be written where
        // its folder exists.
        ASSERT_EQ(
            system(("mkdir -p " + path("/sim") + " " + path(kChips) + "/2-002a " + path(kChips) + "/2-0044 " +
                    path("/sys/devices/platform/report") + " " + path("/sys/devices/platform/mavo-gpio"))
                       .c_str()),
            0);
    }
    // The echo lines since the last call, as "VALUE > attribute".
    Lines writes()
    {
        // Reads all attribute writes logged so far and returns those after the first seen_. If the
        // first call finds six lines, the next starts at the seventh. The log must only grow
        // during a test, or the start would lie past its end. Calling this and ignoring the result
        // discards earlier writes.
        Lines lines = guitest::attribute_writes(root);
        Lines out(lines.begin() + long(seen_), lines.end());
        seen_ = lines.size();
        return out;
    }
    static constexpr const char *kChips = "/sys/devices/platform/i2c-gpio.2/i2c-2";
    size_t seen_ = 0;
};

TEST_F(CameraTest, ImagePresetsAndRearCommandsWriteInOrder)
{
    CameraCtrl *camera = CameraCtrl::getInstance();
    // The lists are compared as a whole, so a missing, extra or reordered write fails. Each
    // command sent through "utc" is followed by a 0 to the same attribute, and both front presets
    // end with the same write to 0x3060.
    const struct {
        const char *name;
        void (*call)(CameraCtrl *);
        Lines writes;
    } cases[] = {
        {"front image 0, 1, 2",
         [](CameraCtrl *c) { c->setFrontImage(0, 1, 2); },
         {"1 0x32FC 2 > reg", "1 0x32F2 70 > reg", "1 0x3368 34 > reg", "1 0x3369 38 > reg",
          "1 0x336B 32 > reg", "1 0x3060 4 > reg"}},
        {"front image 2, 0, 0",
         [](CameraCtrl *c) { c->setFrontImage(2, 0, 0); },
         {"1 0x32FC 22 > reg", "1 0x32F2 68 > reg", "1 0x3368 28 > reg", "1 0x3369 2C > reg",
          "1 0x336B 26 > reg", "1 0x3060 4 > reg"}},
        {"rear image",
         [](CameraCtrl *c) { c->setRearImage(2, 0, 1); },
         {"0x10 192 1 > reg", "0x11 64 1 > reg", "1 > utc", "0 > utc"}},
        {"mirror on", [](CameraCtrl *c) { c->setRearMirror(1); }, {"10 > utc", "0 > utc"}},
        {"mirror off", [](CameraCtrl *c) { c->setRearMirror(0); }, {"11 > utc", "0 > utc"}},
        {"night vision", [](CameraCtrl *c) { c->setFrontNightMode(); }, {"4 > write"}},
        {"rear power and alive",
         [](CameraCtrl *c) {
             c->setRearPower(false);
             c->clearRearAlive();
         },
         {"0 > rcamenable", "0 > alive"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops whatever the previous case or the set-up wrote, so the comparison sees this call
        // only.
        writes();
        c.call(camera);
        EXPECT_EQ(writes(), c.writes);
    }
}

TEST_F(CameraTest, PlugReportsAreArmedOnlyWhileTheRearCameraIsInUse)
{
    // Plug-out reports are armed when they are asked for and either the ignition is on or the rear
    // camera is used while parking; otherwise a single 0 switches them off. When arming, the write
    // to "clear" has to come before the one that enables the reports.
    const struct {
        const char *name;
        int parkRearCam, acc;
        bool out;  // RPlugOutCheck, else RPlugInCheck
        bool enable;
        Lines writes;
    } cases[] = {
        {"out, ACC on", 0, 1, true, true, {"1 > clear", "1 > r_out_enable"}},
        {"out, parking with the rear camera", 1, 0, true, true, {"1 > clear", "1 > r_out_enable"}},
        {"out, parking without it", 0, 0, true, true, {"0 > r_out_enable"}},
        {"out, disabled", 0, 1, true, false, {"0 > r_out_enable"}},
        {"in, ACC on", 0, 1, false, true, {"1 > r_in_enable", "1 > check"}},
        {"in, disabled", 0, 1, false, false, {"0 > r_in_enable", "0 > check"}},
        {"in, not in use", 0, 0, false, true, {"0 > r_out_enable"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Environment::getSysEnv()->parkRearCam = c.parkRearCam;
        Environment::getSysStatus()->acc = c.acc;
        writes();
        if (c.out)
            CameraCtrl::getInstance()->RPlugOutCheck(c.enable);
        else
            CameraCtrl::getInstance()->RPlugInCheck(c.enable);
        EXPECT_EQ(writes(), c.writes);
    }
    // These settings are shared by the whole test program, so the values changed by the table are
    // set back for the tests that follow.
    Environment::getSysEnv()->parkRearCam = 1;
    Environment::getSysStatus()->acc = 1;
}

TEST_F(CameraTest, FrontSensorStartRetriesTenTimesUntilItReadsBackOne)
{
    guitest::Capture console(STDOUT_FILENO);
    // Here the attribute is a plain file, so reading it returns the 1 just written and the first
    // try, loop 0, succeeds.
    EXPECT_EQ(CameraCtrl::getInstance()->Init(0), 1) << "the attribute keeps what was written";
    EXPECT_NE(console.text().find("SET SUCCESS loop:0"), std::string::npos);

    const std::string command = path(std::string(kChips) + "/2-002a/write");
    // A folder takes the place of the attribute that the first start wrote. Unlike permission
    // bits, this stops reads and writes even when the tests run as root.
    ASSERT_EQ(unlink(command.c_str()), 0);
    ASSERT_EQ(mkdir(command.c_str(), 0755), 0);  // unwritable, unreadable
    guitest::Capture failing(STDOUT_FILENO);
    EXPECT_EQ(CameraCtrl::getInstance()->Init(0), 0);
    std::string text = failing.text();
    size_t lines = 0;
    // Moving on by one after each match lets the next search find the following line instead of
    // the same one. Each failed try prints one such line, so ten lines mean ten tries.
    for (size_t at = 0; (at = text.find("SET FAIL: SYS_INITFCAMERAGET : 0x0", at)) != std::string::npos; at++)
        lines++;
    EXPECT_EQ(lines, 10u);
}

TEST_F(CameraTest, RegisterFileLinesBecomeFioRecords)
{
    // Checked before any file exists: the start must then refuse and name the file it could not
    // open.
    EXPECT_FALSE(CameraCtrl::getInstance()->hasSensorConfig());
    guitest::Capture missing(STDOUT_FILENO);
    EXPECT_FALSE(CameraCtrl::getInstance()->FDevelop());
    EXPECT_NE(missing.text().find("/mnt/SD0/NT142.cfg Open Failure"), std::string::npos);

    // Eleven lines give three records. Comments, the section heading, the empty line, lines that
    // start with a blank or tab, and "12", which has no comma, are skipped. The "0x" is optional,
    // a third field is ignored, and a value is cut to its low byte, so 1A5 becomes 0xA5.
    guitest::write_host_file(
        path("/mnt/SD0/NT142.cfg"),
        "# sensor\n[NT142]\n\n 3060,04\n;x\n/c\n\t1,2\n12\n3060,04\n32FC,1A5\r\n0x336B,0x26,extra\n");
    EXPECT_TRUE(CameraCtrl::getInstance()->hasSensorConfig());
    EXPECT_TRUE(CameraCtrl::getInstance()->FDevelop());
    EXPECT_EQ(
        guitest::journal_lines(root, "fio: "),
        (Lines{"register 0x3060 value 0x04", "register 0x32FC value 0xA5", "register 0x336B value 0x26"}));
}

TEST_F(CameraTest, DetectionLinesAndTheIgnition)
{
    const std::string gpio = "/sys/devices/platform/mavo-gpio/acc";
    const struct {
        const char *acc;  // null: no attribute
        // The ignition line is inverted: 0 reads as on, and any other number tried here as off. A
        // missing attribute also counts as on.
        int expected;
    } cases[] = {{"0\n", 1}, {"1\n", 0}, {"2\n", 0}, {nullptr, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.acc ? c.acc : "missing");
        unlink(path(gpio).c_str());
        if (c.acc)
            guitest::write_host_file(path(gpio), c.acc);
        EXPECT_EQ(GpioCtrl::getInstance()->getAcc(), c.expected);
    }
    GpioCtrl *lines = GpioCtrl::getInstance();
    EXPECT_FALSE(lines->isNaviDetected()) << "unreadable: not detected";
    // Unlike the ignition, these two lines are not inverted: 0 means not detected and 1 means
    // detected.
    guitest::write_host_file(path("/sys/devices/platform/report/gpsdec"), "0\n");
    guitest::write_host_file(path("/sys/devices/platform/report/navidec"), "1\n");
    EXPECT_FALSE(lines->isGpsDetected());
    EXPECT_TRUE(lines->isNaviDetected());
    // Empties the record, so the list below holds nothing but the write of the power switch.
    writes();
    lines->setGpsPower(false);
    EXPECT_EQ(writes(), Lines{"0 > gpsenable"});
}

}  // namespace
