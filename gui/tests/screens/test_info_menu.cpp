// The information screen: what it shows for the stored settings (a value
// outside its table shows the field's default), a dialog without one of
// its widgets that does not open, "save" that only closes, and the
// factory reset declined or confirmed: the defaults stored and live
// before the format with their split, the boot history cleared in debug
// mode only once the person has confirmed.
#include <deque>

#include "confirm_screen_test.h"
#include "gui/info_menu/info_contents.h"
#include "gui/info_menu/menu_info_ctrl.h"
#include "gui/menu/menu_screens.h"
#include "mms/mmslabelwidget.h"

namespace {

using screentest::eventually;
using screentest::FormatCall;
using Contents = std::array<std::string, INFO_WIDGETS>;

SysEnv &settings() { return *Environment::getSysEnv(); }
SysStatus &status() { return *Environment::getSysStatus(); }

// Calls the function that works out the texts directly, with no window. A frame rate field of 0
// shows 15 and 1 shows 30. Speaker 5 and -1 both fall back to "Volume 3", and split 5 and -1 both
// to 20, 40, 30 and 10. The four split numbers add up to 100 in each case.
TEST(InfoContents, EachWidgetFromItsFieldAndTheDefaultOutsideTheTables)
{
    struct Stored {
        int32_t frontFps30, rearFps30, speaker, led, split;
    };
    const struct Case {
        const char *name;
        Stored stored;
        Contents shown;
    } cases[] = {
        {"front 15, rear 30, speaker off, split 3",
         {0, 1, 0, 0, 3},
         {"1280x720p", "15", "1280x720p", "30", "OFF", "share/images/info/led_status_00.png", "50", "20",
          "10", "20", "ver 1.004"}},
        {"the last row of each table",
         {1, 0, 4, 2, 4},
         {"1280x720p", "30", "1280x720p", "15", "Volume 4", "share/images/info/led_status_02.png", "50", "30",
          "10", "10", "ver 1.004"}},
        {"above every table",
         {1, 1, 5, 3, 5},
         {"1280x720p", "30", "1280x720p", "30", "Volume 3", "share/images/info/led_status_01.png", "20", "40",
          "30", "10", "ver 1.004"}},
        {"below every table",
         {1, 1, -1, -7, -1},
         {"1280x720p", "30", "1280x720p", "30", "Volume 3", "share/images/info/led_status_01.png", "20", "40",
          "30", "10", "ver 1.004"}},
        {"split 1",
         {1, 1, 1, 1, 1},
         {"1280x720p", "30", "1280x720p", "30", "Volume 1", "share/images/info/led_status_01.png", "30", "20",
          "30", "20", "ver 1.004"}},
        {"split 2",
         {1, 1, 2, 1, 2},
         {"1280x720p", "30", "1280x720p", "30", "Volume 2", "share/images/info/led_status_01.png", "40", "30",
          "20", "10", "ver 1.004"}},
    };
    for (const Case &c : cases) {
        // A fresh record for each case, so a field left over from the row before cannot decide the
        // result.
        SysEnv env;
        env.frontFps30 = c.stored.frontFps30;
        env.rearFps30 = c.stored.rearFps30;
        env.speakerVolume = c.stored.speaker;
        env.frontLed = c.stored.led;
        env.cardSplit = c.stored.split;
        EXPECT_EQ(info_contents(env), c.shown) << c.name;
    }
}

// Adds to the confirm fixture a way to read the whole screen back and a way to make dialogs that
// lack one widget.
class InfoMenuTest : public screentest::ConfirmScreenTest {
protected:
    // Reads the widgets in the order of INFO_WIDGET_NAMES, so the result can be compared directly
    // with info_contents(). The LED is shown as a picture, so its background image is taken. The
    // rest are cast to labels unchecked, which needs an open window with each widget in place.
    static Contents shownOn(MenuInfoCtrl &screen)
    {
        Contents out;
        for (size_t i = 0; i < INFO_WIDGETS; ++i) {
            MMSWidget *widget = screen.getWindow()->findWidget(INFO_WIDGET_NAMES[i]);
            out[i] =
                i == INFO_LED ? widget->getBgImageName() : static_cast<MMSLabelWidget *>(widget)->getText();
        }
        return out;
    }
    // Settings unlike the defaults in every field the screen shows.
    static void changeSettings()
    {
        settings().frontFps30 = 0;
        settings().speakerVolume = 1;
        settings().frontLed = 2;
        settings().cardSplit = 3;
        // The contents cases do not set this field. Changing it lets the comparisons of whole
        // records cover a setting beyond those five.
        settings().motionSens = 5;
    }
    // The theme's dialog without one widget, written into the device root.
    std::string dialogWithout(const char *widget)
    {
        // Finds the name attribute, goes back to the bracket that opens the element and erases up
        // to and including its end, where the 2 is the length of the closing mark. The widget has
        // to be in the theme's dialog as an element that closes itself.
        std::string text = guitest::read_host_file("share/script/info.xml");
        size_t at = text.find("name=\"" + std::string(widget) + "\"");
        size_t begin = text.rfind('<', at);
        text.erase(begin, text.find("/>", at) + 2 - begin);
        dialogs.push_back(path("/info_" + std::string(widget) + ".xml"));
        guitest::write_host_file(dialogs.back(), text);
        return dialogs.back();
    }

    // A deque leaves the earlier names where they are in memory when another is added at its end.
    std::deque<std::string> dialogs;
};

// Swaps the dialog file in the constructor, before showScreen(true) can load the theme's own.
class InfoScreen : public MenuInfoCtrl {
public:
    explicit InfoScreen(const std::string &dialog) { dialogFile = dialog; }
};

TEST_F(InfoMenuTest, OpensWithTheStoredSettingsAndSaveOnlyCloses)
{
    ASSERT_NE(menu_screen_maker(MenuScreen::Info).create, nullptr) << "the main menu's info entry";
    changeSettings();
    // A copy and not a reference, so it still holds the old values if the screen changes the live
    // record.
    const SysEnv stored = settings();
    MenuInfoCtrl screen;
    // Set as if the main menu were waiting for this screen. Showing it has to put the flag back to
    // 0, or the menu would go on refusing taps.
    status().screenOpening = 1;
    screen.showScreen(true);
    ASSERT_NE(screen.getWindow(), nullptr);
    EXPECT_TRUE(screen.getWindow()->isShown());
    EXPECT_EQ(status().screenOpening, 0);
    EXPECT_EQ(status().menuBusy, 0);
    EXPECT_EQ(shownOn(screen), info_contents(stored));
    tapOn(screen, "save");
    EXPECT_EQ(screen.getWindow(), nullptr);
    EXPECT_EQ(settings(), stored);
    // An empty text means that "save" wrote no settings file, although the live settings differ
    // from the defaults.
    EXPECT_EQ(guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")), "");

    settings().speakerVolume = 4;
    screen.showScreen(true);
    EXPECT_EQ(shownOn(screen)[INFO_SPEAKER], "Volume 4") << "filled again at each opening";
    screen.showScreen(false);
}

TEST_F(InfoMenuTest, ADialogWithoutOneOfItsWidgetsDoesNotOpen)
{
    // Leaves out one widget at a time, with a new screen for each, so every name in the table is
    // proved to be required.
    for (const char *widget : INFO_WIDGET_NAMES) {
        SCOPED_TRACE(widget);
        InfoScreen screen(dialogWithout(widget));
        const size_t depth = BaseCtrl::windowStackDepth();
        // Started before the opening, so that the message with the missing widget's name is
        // caught.
        guitest::Capture errors(1);
        status().screenOpening = 1;
        screen.showScreen(true);
        EXPECT_NE(errors.text().find("\"" + std::string(widget) + "\""), std::string::npos);
        EXPECT_EQ(screen.getWindow(), nullptr);
        EXPECT_EQ(BaseCtrl::windowStackDepth(), depth) << "nothing pushed";
        // The flag has to be cleared on the failing path too, not just when the screen opens.
        EXPECT_EQ(status().screenOpening, 0) << "the main menu takes taps again";
    }
}

// Runs with debug mode off and on, because the boot history is cleared in debug mode and a decline
// must keep it there as well. The count of 7 is there to show a clearing, which would leave 0.
TEST_F(InfoMenuTest, FactoryResetDeclinedChangesNothingAndKeepsTheBootHistory)
{
    for (int32_t debug : {0, 1}) {
        SCOPED_TRACE(debug);
        status().debugMode = debug;
        Environment::getBootStorage()->bootCount = 7;
        changeSettings();
        // Copied before the volume is changed below, so it holds the state the record has to
        // return to.
        const SysEnv stored = settings();
        MenuInfoCtrl screen;
        screen.showScreen(true);
        settings().speakerVolume = 0;  // a change while shown appears after the question
        press(screen, "factory");
        answer(screen, MSGBOX_CONFIRM, Answer::Cancel);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(Environment::getBootStorage()->bootCount, 7) << "cleared only once confirmed";
        EXPECT_EQ(guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")), "");
        EXPECT_EQ(status().menuBusy, 0);
        ASSERT_NE(screen.getWindow(), nullptr);
        EXPECT_EQ(shownOn(screen)[INFO_SPEAKER], "OFF") << "the widgets are filled again";
        // Takes back the test's own change, so that any difference left would come from the
        // declined reset.
        settings().speakerVolume = stored.speakerVolume;
        EXPECT_EQ(settings(), stored);
        screen.showScreen(false);
    }
}

TEST_F(InfoMenuTest, FactoryResetConfirmedStoresTheDefaultsThenFormatsWithTheirSplit)
{
    for (int32_t debug : {0, 1}) {
        SCOPED_TRACE(debug);
        // The calls are kept from one pass to the next, so without this the second pass would
        // count two formats.
        calls().clear();
        status().debugMode = debug;
        Environment::getBootStorage()->bootCount = 7;
        changeSettings();
        MenuInfoCtrl screen;
        screen.showScreen(true);
        press(screen, "factory");
        answer(screen, MSGBOX_CONFIRM, Answer::Confirm);
        const SysEnv defaults = *Environment::getDefaultSysEnv();
        // Has to stop the test when no format was asked for, since front() on an empty list is
        // undefined.
        ASSERT_EQ(calls().size(), 1u);
        const FormatCall &call = calls().front();
        EXPECT_EQ(call.variant, CardFormatVariant::Factory);
        EXPECT_EQ(call.preset, defaults.cardSplit);
        // The record of the call keeps the settings file as it stood when the format began. That
        // proves the order, which a look at the file afterwards could not.
        EXPECT_EQ(call.stored, defaults) << "sysenv.cfg holds the defaults before the format";
        EXPECT_EQ(call.menuBusy, 1);
        EXPECT_EQ(settings(), defaults) << "and they are live";
        // With debug mode off the count stays at 7, and with it on it becomes 0.
        EXPECT_EQ(Environment::getBootStorage()->bootCount, debug ? 0 : 7) << "debug mode clears the history";
        screen.showScreen(false);
    }
}

}  // namespace
