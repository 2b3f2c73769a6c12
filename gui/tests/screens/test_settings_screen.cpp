// The settings screen pattern: state buttons loaded from SysEnv, stepped
// by taps with their state images, saved with one message per changed
// field, the file and the notice; "home" drops edits; a screen whose
// dialog does not load opens nothing; the input timer outlives closing.
// The state-button cases run over the fixtures and every registered layout.
#include <sys/stat.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "gui/menu/menu_screens.h"
#include "gui/settings/settings_layouts.h"
#include "gui/settings/settings_screen.h"
#include "gui/system_menu/menu_system_ctrl.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "settings_test.h"
#include "system/services/environment.h"

namespace {

using screentest::eventually;
using screentest::widgetJson;

// Two made-up screens on the live view's art: one opened from the main
// menu with a three-state button that tells the recorder and a two-state
// one that is only stored; one with a six-state button and a button that
// opens another screen.  The program's layouts join them.
const SettingsLayout kFixtureA{
    "MenuFixtureA",
    "",
    "share/images/fixture",
    {{"three", 3, &SysEnv::parkGSens, "share/images/live/mic", MSG_UI_PARK_GSENSOR_SENSORTIVITY},
     {"two", 2, &SysEnv::eventAlarmOff, "share/images/live/rec", 0}},
    {"a_n.png"},
    true};
// The "next" entry gives only a widget and one state and leaves its field unset, so stateButtons()
// passes over it and no setting hangs on it. The closing false is the opposite of the first
// fixture's, so between them the two fixtures cover both outcomes of the opening-flag check.
const SettingsLayout kFixtureB{
    "MenuFixtureB",
    "",
    "share/images/fixture",
    {{"six", 6, &SysEnv::motionSens, "share/images/live/park", MSG_UI_SET_MOTION_SENSITIVITY}, {"next", 1}},
    {},
    false};
std::vector<const SettingsLayout *> screens()
{
    // The pointers stay good for the whole run because both fixtures are namespace constants.
    // settings_layouts() is called twice below, so both calls must refer to one and the same
    // container for begin and end to match.
    std::vector<const SettingsLayout *> out{&kFixtureA, &kFixtureB};
    out.insert(out.end(), settings_layouts().begin(), settings_layouts().end());
    return out;
}

std::vector<const SettingsButton *> stateButtons(const SettingsLayout &layout)
{
    // Collects pointers into layout.buttons, so the layout has to outlive the result. The order of
    // the layout is kept, and the save test relies on it when it compares the messages sent.
    std::vector<const SettingsButton *> out;
    for (const SettingsButton &button : layout.buttons)
        if (button.field)
            out.push_back(&button);
    return out;
}

// A dialog with "home", "save" and the layout's buttons in one row.
std::string dialogFor(const SettingsLayout &layout)
{
    // The dialog is named after the layout and gets exactly one button per line. The test that
    // removes a widget depends on that, since it cuts from the start of the element to the line
    // end.
    std::string text = "<childwindow name=\"" + std::string(layout.name) + "\" w=\"800\" h=\"480\">\n";
    int x = 0;
    auto button = [&](const std::string &name) {
        text += "  <button name=\"" + name + "\" x=\"" + std::to_string(x) +
                "\" y=\"200\" w=\"100\" h=\"80\"/>\n";
        // Each button is 100 wide and starts 110 after the last, so none overlap and a tap meets
        // just one. For the first fixture, "home" lands at 0, "save" at 110, "three" at 220 and
        // "two" at 330.
        x += 110;
    };
    button("home");
    button("save");
    for (const SettingsButton &b : layout.buttons)
        button(b.widget);
    return text + "</childwindow>\n";
}

class Screen : public SettingsScreen {
public:
    explicit Screen(const SettingsLayout &layout) : SettingsScreen(layout) {}
    using SettingsScreen::opens;
    // Handed out only to compare addresses before and after closing; the screen keeps ownership.
    const MMSTimer *timer() const { return handleInputTimer.get(); }
};

class SettingsTest : public screentest::SettingsTest {
protected:
    // The layout with its dialog written into the device root.
    SettingsLayout withDialog(const SettingsLayout &layout)
    {
        dialogs.push_back(path("/" + std::string(layout.name) + ".xml"));
        guitest::write_host_file(dialogs.back(), dialogFor(layout));
        SettingsLayout out = layout;
        // The layout stores a bare character pointer, so the string behind it must neither move
        // nor die while a screen may use it. Adding to the end of a deque leaves its elements
        // where they are; a vector could move them and leave earlier layouts pointing at freed
        // text.
        out.dialog = dialogs.back().c_str();
        return out;
    }
    // Taps and waits for the action; true when a notice showed meanwhile.
    bool tapSeeingNotice(ScreenCtrl &screen, const char *widget)
    {
        return !tapUntilClosed(screen, widget).empty();
    }
    static std::string stateImage(const SettingsButton &button, int32_t state, const char *look)
    {
        // Builds the base, a two-digit state and the look: "share/images/live/mic", 2 and "n" give
        // "share/images/live/mic_02_n.png". snprintf cuts a name of 128 characters or more, which
        // would then fail the comparison.
        char name[128];
        snprintf(name, sizeof name, "%s_%02d_%s.png", button.imageBase, int(state), look);
        return name;
    }

    std::deque<std::string> dialogs;  // stable addresses for the layouts
};

class StateButtons : public SettingsTest, public ::testing::WithParamInterface<const SettingsLayout *> {};

// In the first fixture "three" starts at 3 - 2 = 1 and "two" at 0. The lap of taps shows 2, 0, 1
// for "three", and the extra tap leaves it at 2. For "two" the lap shows 1, 0 and the extra tap
// leaves 1. Saving must then store 2 and 1 but send a single message, because "two" has message
// number 0.
TEST_P(StateButtons, LoadStepWrapAndSaveEachChangedField)
{
    const SettingsLayout layout = withDialog(*GetParam());
    const std::vector<const SettingsButton *> states = stateButtons(layout);
    // Without a state button the loops below would pass without checking anything, so every
    // registered layout needs at least one.
    ASSERT_FALSE(states.empty());
    // Stored states one below the last, so a tap reaches the last and the next wraps.
    for (const SettingsButton *b : states)
        settings().*b->field = b->states - 2 < 0 ? 0 : b->states - 2;
    // A copy, not a reference: it is compared with the live settings before saving and is the base
    // for the expected values after it. The expression settings().*b->field reads as
    // settings().*(b->field), since the arrow binds tighter.
    const SysEnv stored = settings();
    Screen screen(layout);
    status().screenOpening = 1;
    screen.showScreen(true);
    ASSERT_NE(screen.getWindow(), nullptr);
    EXPECT_EQ(status().screenOpening, layout.fromMainMenu ? 0 : 1) << "only a main-menu screen clears it";

    for (const SettingsButton *b : states) {
        const int32_t start = settings().*b->field;
        EXPECT_EQ(screen.getButtonsConnItemPos(b->widget), start) << b->widget;
        EXPECT_EQ(imageOf(screen, b->widget), stateImage(*b, start, "n")) << b->widget;
        EXPECT_EQ(screen.getWindow()->findWidget(b->widget)->getBgImageName_p(), stateImage(*b, start, "p"));
        // One full lap, so each state is seen once, the wrap from the last to 0 included, and the
        // button is back at its starting state.
        for (int32_t tap = 1; tap <= b->states; ++tap) {
            tapOn(screen, b->widget);
            const int32_t expected = (start + tap) % b->states;
            EXPECT_EQ(screen.getButtonsConnItemPos(b->widget), expected) << b->widget << " tap " << tap;
            EXPECT_EQ(imageOf(screen, b->widget), stateImage(*b, expected, "n")) << b->widget;
        }
        tapOn(screen, b->widget);  // one past the stored state: a change to save
    }
    EXPECT_EQ(settings(), stored) << "nothing is stored before save";
    EXPECT_TRUE(sentToRecorder().empty());

    EXPECT_TRUE(tapSeeingNotice(screen, "save"));
    const std::string file = guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg"));
    ASSERT_EQ(file.size(), SYSENV_FILE_SIZE);
    // The size is asserted first because decoding works on the raw buffer and starts four bytes
    // in. Checking the decoded file as well as the live settings shows that the two agree.
    const SysEnv written = sysenv_decode(reinterpret_cast<const uint8_t *>(file.data()) + 4);
    Sent expected;
    for (const SettingsButton *b : states) {
        const int32_t saved = (stored.*b->field + 1) % b->states;
        EXPECT_EQ(settings().*b->field, saved) << b->widget;
        EXPECT_EQ(written.*b->field, saved) << b->widget << " in sysenv.cfg";
        if (b->messageId)
            expected.emplace_back(b->messageId, saved);
    }
    EXPECT_EQ(sentToRecorder(), expected) << "one message per changed field, in screen order";
}

// A stored value that is no state (one past the last, or below 0) shows as
// the field's default.
TEST_P(StateButtons, HomeDropsEditsAndAStoredValueThatIsNoStateShowsTheDefault)
{
    const SettingsLayout layout = withDialog(*GetParam());
    const std::vector<const SettingsButton *> states = stateButtons(layout);
    // Alternates the two kinds of bad value. In the first fixture "three" gets 3, one past its
    // last state, and "two" gets -1. The first button of each layout always has the value past the
    // end, which the trace check below counts on.
    for (size_t i = 0; i < states.size(); ++i)
        settings().*states[i]->field = i % 2 ? -1 : states[i]->states;
    // Holds the bad values on purpose. Showing a default must not write it back, so after "home"
    // the settings still have to equal this copy.
    const SysEnv stored = settings();
    Screen screen(layout);
    // Listens on standard error and has to be in place before the screen opens, because the values
    // are loaded then.
    guitest::Capture trace(2);
    screen.showScreen(true);
    for (const SettingsButton *b : states) {
        const int32_t compiled = SysEnv{}.*b->field;
        // A default can itself be too large for the button, and then state 0 is shown. For
        // example, a default of 5 on a three-state button shows 0, while a default of 2 shows 2.
        const int32_t shown = compiled < b->states ? compiled : 0;
        EXPECT_EQ(screen.getButtonsConnItemPos(b->widget), shown) << b->widget;
        EXPECT_EQ(imageOf(screen, b->widget), stateImage(*b, shown, "n")) << b->widget;
        tapOn(screen, b->widget);
    }
    EXPECT_FALSE(tapSeeingNotice(screen, "home"));
    EXPECT_NE(trace.text().find("Over the Max Item Pos"), std::string::npos);
    EXPECT_EQ(settings(), stored);
    EXPECT_TRUE(sentToRecorder().empty());
    EXPECT_FALSE(fileWritten());
}

// The layout's name becomes the end of the test's name, so GoogleTest needs it to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Screens, StateButtons, ::testing::ValuesIn(screens()),
                         [](const auto &info) { return std::string(info.param->name); });

TEST_F(SettingsTest, SaveWithoutChangesOrBackToTheSameStateWritesAndSendsNothing)
{
    Screen screen(withDialog(kFixtureA));
    // Lap 0 saves without a tap. Lap 1 taps the three-state button three times, which brings it
    // back to the state it started from. A save must therefore compare values and not merely note
    // that a tap took place. The same screen object is opened for both laps.
    for (int laps : {0, 1}) {
        screen.showScreen(true);
        for (int tap = 0; tap < 3 * laps; ++tap)
            tapOn(screen, "three");
        EXPECT_FALSE(tapSeeingNotice(screen, "save")) << "laps " << laps;
        EXPECT_TRUE(sentToRecorder().empty()) << "laps " << laps;
        EXPECT_FALSE(fileWritten()) << "laps " << laps;
    }
}

TEST_F(SettingsTest, FailedSaveKeepsTheValuesButShowsNoSavedNotice)
{
    // A folder where the file belongs: no write can replace it.
    ASSERT_EQ(mkdir(path("/mnt/SD0/Configs/sysenv.cfg").c_str(), 0755), 0);
    Screen screen(withDialog(kFixtureA));
    // A fixed start makes the result of the single tap certain: 0 becomes 1, the value looked for
    // in memory and in the message.
    settings().parkGSens = 0;
    screen.showScreen(true);
    tapOn(screen, "three");
    guitest::Capture trace(1);  // error lines
    const bool notice = tapSeeingNotice(screen, "save");
    EXPECT_NE(trace.text().find("settings not saved"), std::string::npos);
    EXPECT_EQ(settings().parkGSens, 1) << "the new value stays in memory";
    EXPECT_EQ(sentToRecorder(), (Sent{{MSG_UI_PARK_GSENSOR_SENSORTIVITY, 1}})) << "and with the recorder";
    EXPECT_FALSE(notice) << "no \"saved\" notice";
}

TEST_F(SettingsTest, ADialogThatDoesNotLoadOpensNothingAndClearsTheOpeningFlag)
{
    Screen beneath(withDialog(kFixtureB));
    beneath.showScreen(true);
    SettingsLayout broken = kFixtureA;
    broken.dialog = "share/script/absent.xml";
    Screen screen(broken);
    beneath.opens("next", &screen);
    // Measured with the lower screen already open, so an equal depth afterwards means that the
    // failed opening added nothing.
    const size_t depth = BaseCtrl::windowStackDepth();
    // Set only after the lower screen has opened. The one opening that follows is the failing one,
    // so a 0 further down must come from it.
    status().screenOpening = 1;
    tapOn(beneath, "next");
    EXPECT_EQ(screen.getWindow(), nullptr);
    EXPECT_EQ(screen.timeOutEventType, 0);
    EXPECT_EQ(BaseCtrl::windowStackDepth(), depth) << "nothing pushed";
    EXPECT_TRUE(beneath.getWindow()->isShown()) << "the screen beneath stays";
    EXPECT_EQ(status().screenOpening, 0);
    EXPECT_FALSE(beneath.isBusy());
    tapOn(beneath, "six");
    // Adds one without a wrap, so it holds only while the stored motionSens is below 5, the last
    // of the six states.
    EXPECT_EQ(beneath.getButtonsConnItemPos("six"), settings().motionSens + 1) << "taps still work";
    // The lower screen is still open here, unlike in tests that end by tapping "home", so it is
    // closed by hand.
    beneath.showScreen(false);
}

TEST_F(SettingsTest, ADialogWithoutOneOfTheLayoutsWidgetsDoesNotOpen)
{
    SettingsLayout layout = withDialog(kFixtureA);
    std::string text = guitest::read_host_file(layout.dialog);
    const size_t button = text.find("<button name=\"three\"");
    ASSERT_NE(button, std::string::npos);
    // Erases up to and including the line break, which is why one is added to the length. The
    // dialog stays well formed and can still be loaded; it merely lacks the one widget.
    text.erase(button, text.find('\n', button) - button + 1);
    guitest::write_host_file(layout.dialog, text);
    Screen screen(layout);
    const size_t depth = BaseCtrl::windowStackDepth();
    guitest::Capture trace(1);
    status().screenOpening = 1;
    screen.showScreen(true);
    EXPECT_EQ(screen.getWindow(), nullptr) << "no field may be edited through a shifted button";
    EXPECT_EQ(BaseCtrl::windowStackDepth(), depth);
    EXPECT_EQ(status().screenOpening, 0);
    EXPECT_NE(trace.text().find("not opened"), std::string::npos);
}

TEST_F(SettingsTest, OpenedScreenCoversThisOneWhichShowsAgainWithItsEditsWhenItCloses)
{
    Screen lower(withDialog(kFixtureB));
    Screen upper(withDialog(kFixtureA));
    lower.opens("next", &upper);
    lower.showScreen(true);
    // The edit is made before the other screen covers this one, so finding it again at the end
    // shows that being covered neither reloads nor resets the buttons.
    tapOn(lower, "six");
    tapOn(lower, "next");
    ASSERT_NE(upper.getWindow(), nullptr);
    EXPECT_TRUE(upper.getWindow()->isShown());
    EXPECT_FALSE(lower.getWindow()->isShown());
    tapOn(upper, "home");
    EXPECT_TRUE(lower.getWindow()->isShown());
    EXPECT_EQ(lower.getButtonsConnItemPos("six"), settings().motionSens + 1) << "the edit is kept";
    tapOn(lower, "home");
}

TEST_F(SettingsTest, TheInputTimerOutlivesClosingFromItsOwnThread)
{
    Screen screen(withDialog(kFixtureA));
    screen.showScreen(true);
    // The address is kept for comparison. The closing tap is handled on the timer's own thread,
    // and deleting the timer there would destroy an object whose code is still running.
    const MMSTimer *timer = screen.timer();
    ASSERT_NE(timer, nullptr);
    tapOn(screen, "home");
    EXPECT_EQ(screen.timer(), timer) << "closing stops the timer, it does not delete it";
    screen.showScreen(true);
    EXPECT_EQ(screen.timer(), timer);
    tapOn(screen, "two");
    // For a two-state field, 1 minus the stored value is the other state: 0 gives 1 and 1 gives 0.
    // Seeing it change shows that the kept timer handles input again after reopening.
    EXPECT_EQ(screen.getButtonsConnItemPos("two"), 1 - settings().eventAlarmOff);
    tapOn(screen, "home");
}

// On the theme tree's own dialogs: the system menu opens the sensitivity
// and protection menus over itself and shows again when they close; its
// "save" stores nothing.
TEST_F(SettingsTest, SystemMenuOpensTheSensitivityMenuAndItsSaveStoresNothing)
{
    ASSERT_NE(menu_screen_maker(MenuScreen::System).create, nullptr) << "the main menu's system entry";
    // State 4 is the last one of this button, so the single tap below has to wrap to picture 00.
    settings().parkGSens = 4;
    MenuSystemCtrl system;
    status().screenOpening = 1;
    system.showScreen(true);
    ASSERT_NE(system.getWindow(), nullptr);
    EXPECT_EQ(status().screenOpening, 0);
    ASSERT_NE(system.subScreen("sensitivity"), nullptr) << "registered by the sensitivity menu";
    // The cast is unchecked, so whatever is registered under this name must really be a
    // ScreenCtrl. The pointer is tested for null just before it is followed.
    auto &sens = static_cast<ScreenCtrl &>(*system.subScreen("sensitivity"));
    tapOn(system, "sensitivity");
    ASSERT_NE(sens.getWindow(), nullptr);
    EXPECT_TRUE(sens.getWindow()->isShown());
    EXPECT_FALSE(system.getWindow()->isShown());
    EXPECT_EQ(imageOf(sens, "park_sensitive"), "share/images/sensitive/park_04_n.png");
    tapOn(sens, "park_sensitive");
    EXPECT_EQ(imageOf(sens, "park_sensitive"), "share/images/sensitive/park_00_n.png")
        << "wraps after the last";
    tapOn(sens, "home");
    EXPECT_EQ(sens.getWindow(), nullptr);
    ASSERT_NE(system.getWindow(), nullptr);
    EXPECT_TRUE(system.getWindow()->isShown());
    auto &protect = static_cast<ScreenCtrl &>(*system.subScreen("parking"));
    tapOn(system, "parking");
    ASSERT_NE(protect.getWindow(), nullptr) << "the protection menu";
    tapOn(protect, "home");
    EXPECT_TRUE(system.getWindow()->isShown());
    EXPECT_FALSE(tapSeeingNotice(system, "save"));
    // The tap in the sensitivity menu moved the button to 0, but "home" dropped that edit. The
    // system menu's "save" must not bring it back, so the stored 4 remains.
    EXPECT_EQ(settings().parkGSens, 4);
    EXPECT_TRUE(sentToRecorder().empty());
    EXPECT_FALSE(fileWritten());
}

}  // namespace
