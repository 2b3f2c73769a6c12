// Run configuration and start-up.
#include "fw_env.h"
#include "mms/mms.h"
#include "runtime.h"

#include <gtest/gtest.h>

// Pins the numbers that other programs rely on, then checks how a run configuration is read and
// that the framework starts once. The two assertions work at compile time, so renumbering a flag
// or an event type stops the build. The configuration tests write small XML files and load them
// into a fresh RunConfig; the start-up test relies on a framework that is already running.
static_assert((MMSINIT_WINDOWMANAGER | MMSINIT_EVENTS | MMSINIT_GRAPHICS | MMSINIT_INPUTS |
               MMSINIT_THEMEMANAGER | MMSINIT_WINDOWS | MMSINIT_SILENT) == 829,
              "the GUI programs start the framework with 829");
static_assert(MMSINPUTEVENTTYPE_BUTTONPRESS == 3 && MMSINPUTEVENTTYPE_BUTTONRELEASE == 4 &&
                  MMSINPUTEVENTTYPE_AXISMOTION == 5,
              "event type numbers the GUI programs compare with");

TEST(RunConfigTest, GoodFile)
{
    writeTreeFile(
        "etc/c_good.xml",
        "<mmsrc><graphics backend=\"sdl\" width=\"640\" height=\"360\" colorkey=\"#102030\" "
        "fbdev=\"/dev/fb1\"/>"
        "<input devices=\"/dev/input/event0,/dev/input/event2\"/>"
        "<system shutdown=\"true\" shutdowncmd=\"/sbin/poweroff\" controlsocket=\"/tmp/x.sock\"/></mmsrc>");
    RunConfig cfg;
    std::string error;
    ASSERT_TRUE(loadRunConfig("etc/c_good.xml", cfg, error)) << error;
    EXPECT_EQ(cfg.backend, "sdl");
    EXPECT_EQ(cfg.width, 640);
    EXPECT_EQ(cfg.height, 360);
    // The file gives no alpha, so "#102030" must come out opaque, with 0xff as the fourth part.
    EXPECT_EQ(cfg.colorKey, (MMSFBColor{0x10, 0x20, 0x30, 0xff}));
    EXPECT_EQ(cfg.fbdev, "/dev/fb1");
    // The comma-separated text becomes one entry per device, in file order.
    EXPECT_EQ(cfg.inputDevices, (std::vector<std::string>{"/dev/input/event0", "/dev/input/event2"}));
    EXPECT_TRUE(cfg.shutdown);
    EXPECT_EQ(cfg.shutdowncmd, "/sbin/poweroff");
    EXPECT_EQ(cfg.controlSocket, "/tmp/x.sock");
}

// Each file has one fault, and the error needs only to contain the given text, so details around
// it may change freely.
TEST(RunConfigTest, BadFiles)
{
    struct Case {
        const char *name;
        const char *xml;
        const char *message;
    } cases[] = {
        {"wrong root", "<config/>", "root element must be <mmsrc>"},
        {"unknown element", "<mmsrc><sound/></mmsrc>", "unknown element <sound>"},
        {"unknown attribute", "<mmsrc><graphics depth=\"16\"/></mmsrc>", "unknown attribute 'depth'"},
        {"bad back end", "<mmsrc><graphics backend=\"gl\"/></mmsrc>",
         "backend must be device, sdl or headless"},
        {"zero size", "<mmsrc><graphics width=\"0\"/></mmsrc>", "implausible screen size"},
        {"bad switch", "<mmsrc><system shutdown=\"yes\"/></mmsrc>", "bad boolean 'yes'"},
    };
    for (const Case &c : cases) {
        writeTreeFile("etc/c_bad.xml", c.xml);
        // A new configuration and error text per case, so that an earlier message cannot satisfy a
        // later check.
        RunConfig cfg;
        std::string error;
        EXPECT_FALSE(loadRunConfig("etc/c_bad.xml", cfg, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    RunConfig cfg;
    std::string error;
    EXPECT_FALSE(loadRunConfig("etc/none.xml", cfg, error));
    EXPECT_NE(error.find("file not found"), std::string::npos) << error;
}

// The second start must fail and leave the running window manager and its input manager in place.
TEST(MMSInitTest, RefusesASecondStart)
{
    EXPECT_FALSE(mmsInit(829, 0, nullptr, "./etc/diskorc_arm.xml"));
    EXPECT_NE(getWindowManager(), nullptr);
    EXPECT_NE(getWindowManager()->getInputManager(), nullptr);
}
