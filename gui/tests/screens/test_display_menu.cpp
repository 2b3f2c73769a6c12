// The display menu on its own dialog: taps and save against the stored
// record (SysEnv, the bytes of sysenv.cfg, nothing for the recorder and
// nothing asked of the board at save), the clock screen over it, and the
// saved values where they are read: the LEDs at the recorder's next ready.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/screen_devices.h"
#include "fake_live_queue.h"
#include "gui/display_menu/menu_display_ctrl.h"
#include "gui/live/live_ctrl.h"
#include "gui/system_menu/menu_system_ctrl.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/wire.h"
#include "screen_env.h"
#include "tapped_screen.h"
#include "system/control/board_devices.h"
#include "system/services/environment.h"

namespace {

using screentest::eventually;

SysEnv &settings() { return *Environment::getSysEnv(); }

// Gives the menu the folders its save and its LED writes need, and lets tests compare the journal
// and the saved file before and after an action.
class DisplayMenuTest : public screentest::TappedScreenTest {
protected:
    void SetUp() override
    {
        TappedScreenTest::SetUp();
        // mkdir makes one level at a time, so each parent stands before its children in the list.
        for (const char *folder : {"/sim", "/mnt/SD0/Configs", "/sys", "/sys/devices",
                                   "/sys/devices/platform", "/sys/devices/platform/mavo-gpio"})
            ASSERT_EQ(mkdir(path(folder).c_str(), 0755), 0) << folder;
    }
    // The journal's length in bytes. Two equal lengths mean that no command was logged in between.
    size_t journalSize() { return guitest::read_host_file(path("/sim/journal.log")).size(); }
    std::string sysenvFile() { return guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")); }
};

// Each tap moves a field one state on and wraps at the end: lcd_off goes 1, 2, 3 and then 0, an
// LED goes 1, 2 and then 0. Three taps on f_led from 1 end at 1 again, so nothing is written and
// no notice appears. In the last case 9, -1 and 3 are shown as 1, 1 and 1, and the tap takes the
// front LED to 2.
TEST_F(DisplayMenuTest, TapsAndSaveStoreTheFieldsAndTouchNothingElse)
{
    struct Stored {
        int32_t lcdOffMode, frontLed, rearLed;
    };
    const struct {
        const char *name;
        Stored stored;
        std::vector<const char *> taps;
        Stored saved;
        bool written;  // sysenv.cfg and the notice
    } cases[] = {
        {"lcd_off twice", {1, 1, 1}, {"lcd_off", "lcd_off"}, {3, 1, 1}, true},
        {"each LED once", {1, 1, 1}, {"f_led", "r_led"}, {1, 2, 2}, true},
        {"every button wraps", {3, 2, 2}, {"lcd_off", "f_led", "r_led"}, {0, 0, 0}, true},
        {"f_led round the states", {0, 1, 0}, {"f_led", "f_led", "f_led"}, {0, 1, 0}, false},
        {"a stored value out of range shows its default", {9, -1, 3}, {"f_led"}, {1, 2, 1}, true},
    };
    MenuDisplayCtrl menu;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the case before would hide a save that wrote nothing. The result is not
        // looked at, as the first case has no file to remove.
        unlink(path("/mnt/SD0/Configs/sysenv.cfg").c_str());
        settings().lcdOffMode = c.stored.lcdOffMode;
        settings().frontLed = c.stored.frontLed;
        settings().rearLed = c.stored.rearLed;
        menu.showScreen(true);
        ASSERT_NE(menu.getWindow(), nullptr);
        for (const char *widget : c.taps)
            tapOn(menu, widget);
        // The taps change states held by the menu. The record must keep even an out-of-range value
        // until "save".
        EXPECT_EQ(settings().lcdOffMode, c.stored.lcdOffMode) << "nothing is stored before save";
        // Taken after the taps, so the comparison below covers the save alone.
        const size_t journal = journalSize();
        EXPECT_EQ(tapClosingSeesNotice(menu, "save"), c.written);
        EXPECT_EQ(settings().lcdOffMode, c.saved.lcdOffMode);
        EXPECT_EQ(settings().frontLed, c.saved.frontLed);
        EXPECT_EQ(settings().rearLed, c.saved.rearLed);
        const std::string file = sysenvFile();
        if (c.written) {
            // The size is asserted before the bytes are read, since the offsets below would
            // otherwise run past a short file.
            ASSERT_EQ(file.size(), SYSENV_FILE_SIZE);
            const auto *bytes = reinterpret_cast<const uint8_t *>(file.data());
            EXPECT_EQ(wire_get_i32(bytes), int32_t(SYSENV_MAGIC));
            // The fields follow a four-byte magic, so offset 92 in the record is byte 96 of the
            // file, and the LEDs at 104 and 108 are bytes 108 and 112.
            EXPECT_EQ(wire_get_i32(bytes + 4 + 92), c.saved.lcdOffMode);
            EXPECT_EQ(wire_get_i32(bytes + 4 + 104), c.saved.frontLed);
            EXPECT_EQ(wire_get_i32(bytes + 4 + 108), c.saved.rearLed);
        } else {
            EXPECT_TRUE(file.empty());
        }
        EXPECT_TRUE(sentToRecorder().empty()) << "the recorder is told nothing";
        EXPECT_EQ(journalSize(), journal) << "no LED, backlight or other board command at save";
    }
}

// The system menu's "display" opens this menu, whose "time" opens the
// clock over it; back from the clock the pending states are still there.
TEST_F(DisplayMenuTest, OpenedFromTheSystemMenuAndKeepsItsStatesAcrossTheClockScreen)
{
    settings().frontLed = 1;
    MenuSystemCtrl system;
    system.showScreen(true);
    // The cast gives null both when nothing is registered under the name and when it is another
    // kind of screen, so one assertion covers both.
    auto *menu = dynamic_cast<MenuDisplayCtrl *>(system.subScreen("display"));
    ASSERT_NE(menu, nullptr) << "registered under the system menu";
    tapOn(system, "display");
    ASSERT_NE(menu->getWindow(), nullptr);
    // Moves the front LED from 1 to a pending 2. The stored value stays 1, which lets the end of
    // the test tell the two apart.
    tapOn(*menu, "f_led");
    auto *clock = dynamic_cast<ScreenCtrl *>(menu->subScreen("time"));
    ASSERT_NE(clock, nullptr) << "the clock screen is registered under this menu";
    tapOn(*menu, "time");
    ASSERT_NE(clock->getWindow(), nullptr);
    EXPECT_TRUE(clock->getWindow()->isShown());
    EXPECT_FALSE(menu->getWindow()->isShown());
    tapOn(*clock, "home");
    // Closing the clock takes a while after the tap, so the test waits for its window to go and
    // then for the menu to be shown again before it reads the state.
    ASSERT_TRUE(eventually([&] { return clock->getWindow() == nullptr; }, 5000));
    ASSERT_TRUE(eventually([&] { return menu->getWindow()->isShown(); }));
    EXPECT_EQ(menu->getButtonsConnItemPos("f_led"), 2) << "the pending state is kept";
    EXPECT_EQ(settings().frontLed, 1);
    // The screens are closed from the top of the stack down, the display menu before the system
    // menu that opened it.
    tapOn(*menu, "home");
    tapOn(system, "home");
}

// The saved LED settings reach the LEDs when the recorder is next ready; a
// setting out of range drives them as the default would, never leaving
// the pattern of the setting before.
TEST_F(DisplayMenuTest, LedSettingsTakeEffectAtTheNextReadyAndOutOfRangeActsAsTheDefault)
{
    // These folders are nested in one another and are made from the outside in, starting under a
    // parent that SetUp has made.
    ASSERT_EQ(mkdir(path("/sys/devices/platform/i2c-gpio.2").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("/sys/devices/platform/i2c-gpio.2/i2c-2").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044").c_str(), 0755), 0);
    FakeLiveQueue queue;
    // The queue is in place before the live view is built, and it is declared first so that it
    // outlives the view.
    set_live_queue(&queue);
    auto live = std::make_unique<LiveCtrl>();
    // Puts in the real board functions. Their LED writes go through the shell as echo commands,
    // which is how the journal can show them.
    install_board_devices();
    Environment::getSysStatus()->recMode = 1;
    size_t seen = 0;
    // The ring and rear chip writes since the last call, as "attribute=value".
    auto writes = [&] {
        std::vector<std::string> out;
        const std::vector<std::string> lines = guitest::journal_lines(root, "shell: /bin/echo ");
        for (size_t i = seen; i < lines.size(); ++i) {
            const std::string &line = lines[i];
            // Takes a logged command apart: "1 > /sys/x/ring -> 0" has its attribute between the
            // last slash and the arrow, and its value before " > ", which gives "ring=1". Other
            // attributes are left out.
            const size_t slash = line.rfind('/'), end = line.find(" -> ");
            const std::string attribute = line.substr(slash + 1, end - slash - 1);
            if (attribute == "ring" || attribute == "utc")
                out.push_back(attribute + "=" + line.substr(0, line.find(" > ")));
        }
        // Moves past all the lines read, also the ones left out, so the next call starts with new
        // commands.
        seen = lines.size();
        return out;
    };
    using Writes = std::vector<std::string>;
    // The lists are compared in order, so the sequence of the writes counts as well as their
    // values.
    const Writes front = {"ring=1", "utc=15", "utc=0"}, off = {"ring=0", "utc=14", "utc=0"};
    const struct {
        const char *name;
        int32_t frontLed, rearLed;
        Writes writes;
    } cases[] = {
        {"fast", 0, 0, front},
        {"off", 2, 2, off},
        {"out of range after off: the default, on", 7, -3, front},
        {"off again", 2, 2, off},
        {"slow", 1, 1, front},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings().frontLed = c.frontLed;
        settings().rearLed = c.rearLed;
        // The writes this call causes are thrown away by the next line, so what is compared comes
        // from the "ready" event alone.
        screen_led_record_stopped();
        writes();
        live->runRecordEvent("ready", "");
        EXPECT_EQ(writes(), c.writes);
    }
    // The board functions go first, then the view, and the queue is detached only when the view
    // that was built on it is gone.
    install_screen_devices({});
    live.reset();
    set_live_queue(nullptr);
}

}  // namespace
