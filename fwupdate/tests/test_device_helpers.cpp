// The device helpers' commands as the board carries them out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "base/device_helpers.h"
#include "gui_test_support.h"

namespace {

// Calls the device helpers and checks what they do on the board, either by the command line in the
// journal or by the content of the files written. SetUp creates the device folders in the root,
// because a shell redirection can create a file but not its folder. Parents are listed before
// their children, as mkdir makes one level at a time.
class DeviceHelpers : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        for (const char *dir :
             {"/sim", "/sys", "/sys/devices", "/sys/devices/platform", "/sys/devices/platform/mavo-gpio",
              "/sys/devices/platform/i2c-gpio.2", "/sys/devices/platform/i2c-gpio.2/i2c-2",
              "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0060"})
            ASSERT_EQ(mkdir(path(dir).c_str(), 0755), 0);
    }
    std::string journal() { return guitest::read_host_file(path("/sim/journal.log")); }
};

TEST_F(DeviceHelpers, CommandsOfEachLevel)
{
    // Backlight level 0 is still lit, with 500; only 255 writes 0. Volume 5 gives 26, while 6 is
    // out of range and must run nothing. The mixer value is padded to two characters, which is why
    // volume 0 has two spaces before it.
    struct Case {
        const char *name;
        std::function<void()> call;
        const char *command;  // as journaled; null: nothing runs
    } cases[] = {
        {"backlight 2", [] { setBacklightLevel(2); },
         "shell: /bin/echo 2900 > /sys/devices/platform/mavo-gpio/backlight"},
        {"backlight 0", [] { setBacklightLevel(0); },
         "shell: /bin/echo 500 > /sys/devices/platform/mavo-gpio/backlight"},
        {"backlight 255 is off", [] { setBacklightLevel(255); },
         "shell: /bin/echo 0 > /sys/devices/platform/mavo-gpio/backlight"},
        {"volume 0", [] { setVolumeLevel(0); }, "/usr/bin/amixer cset numid=17  0"},
        {"volume 5", [] { setVolumeLevel(5); }, "/usr/bin/amixer cset numid=17 26"},
        {"volume 6", [] { setVolumeLevel(6); }, nullptr},
        {"touch on", [] { setTouchEnable(true); }, "shell: /bin/echo i > /proc/ak4184"},
        {"touch off", [] { setTouchEnable(false); }, "shell: /bin/echo d > /proc/ak4184"},
    };
    for (const Case &c : cases) {
        // Each case starts without a journal; otherwise a line from an earlier case could match,
        // and the case that runs nothing could not ask for an empty one.
        unlink(path("/sim/journal.log").c_str());
        c.call();
        std::string lines = journal();
        if (c.command)
            EXPECT_NE(lines.find(c.command), std::string::npos) << c.name << "\n" << lines;
        else
            EXPECT_EQ(lines, "") << c.name;
    }
}

TEST_F(DeviceHelpers, DeviceModeGoesToBothModeFiles)
{
    // One call has to reach both files, and each then holds the digit and a newline.
    setDeviceMode(0);
    EXPECT_EQ(guitest::read_host_file(path("/sys/devices/platform/mavo-gpio/mode")), "0\n");
    EXPECT_EQ(guitest::read_host_file(path("/sys/devices/platform/i2c-gpio.2/i2c-2/2-0060/mode")), "0\n");
}

}  // namespace
