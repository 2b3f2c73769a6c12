// The controller base: registries, event memberships, window stack,
// screen open and close, closing all screens, the button images and the
// click path through the framework's real input.
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/base_ctrl.h"
#include "base/screen_ctrl.h"
#include "mms/mmsimagemanager.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "screen_env.h"
#include "system/services/environment.h"
#include "proto/msgq_ids.h"

namespace {

using screentest::eventually;

// Two buttons: "a" with three states, "b" with two (the live view's art).
constexpr const char *kDialog = R"(<childwindow name="NAME" x="0" y="0" w="800" h="480">
  <button name="a" x="100" y="100" w="160" h="80" bgimage="share/images/live/mic_00_n.png"/>
  <button name="b" x="400" y="100" w="160" h="80" bgimage="share/images/live/rec_00_n.png"/>
</childwindow>
)";

// Who ran runTimeOutEvent, in order, across all screens of a test.
std::mutex g_orderMutex;
std::vector<std::string> g_timeOutOrder;

// Overrides the click and time-out hooks so that they leave traces a test can read, and lets a
// test stretch a click through hold. The two constructor flags are independent: a case can put its
// controller in the name registry, the event registry, both or neither.
class TestScreen : public ScreenCtrl {
public:
    TestScreen(const std::string &ctrlName, const std::string &file, bool byName, bool events)
        : ScreenCtrl(ctrlName, file)
    {
        if (byName)
            addToCtrlList();
        if (events)
            addToEventCtrlList();
    }
    // A click still running uses the members below.
    ~TestScreen() override { deleteHandleInputTimer(); }

    // Logs the name first and leaves the inner block before calling the base, so the mutex is free
    // while the base closes the screen.
    void runTimeOutEvent() override
    {
        {
            std::lock_guard<std::mutex> lock(g_orderMutex);
            g_timeOutOrder.push_back(name);
        }
        ScreenCtrl::runTimeOutEvent();
    }

    std::atomic<int> clicks{0};
    // While true, onClick stays in its loop. The destructor waits for a running click, so a case
    // that sets this must clear it for the destruction to finish.
    std::atomic<bool> hold{false};
    std::atomic<bool> offMainThread{false};
    // Written before the hold loop, whereas clicks is raised after it: a matching name means the
    // click has begun, a higher count that it has ended.
    std::string lastClick;
    // Taken in whichever thread constructs the screen, so offMainThread is meaningful for screens
    // built on the test's own thread.
    pthread_t mainThread = pthread_self();

protected:
    // The order of the calls sets the indices: "a" is button 0 and "b" is button 1, which the
    // cases that address buttons by number rely on. The last argument is the count of states, so
    // "a" runs through 0 to 2 and "b" through 0 and 1.
    bool connectButtons() override
    {
        return ConnectButton(window, "a", "share/images/live/mic", 3) &&
               ConnectButton(window, "b", "share/images/live/rec", 2);
    }
    void onClick(const std::string &widgetName) override
    {
        offMainThread = !pthread_equal(pthread_self(), mainThread);
        lastClick = widgetName;
        // A position of -1 asks for the state after the present one, going back to 0 after the
        // last.
        setButtonsConnItemImage(size_t(pressedIndex.load()), -1, true);
        while (hold)
            msleep(2);
        ++clicks;
    }
};

class BaseCtrlTest : public screentest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        for (const char *screen : {"first", "second", "third"}) {
            std::string text = kDialog;
            // The search is case-sensitive, so it passes over the attribute called name and finds
            // the placeholder value, whose length is the 4. Each screen gets the same two buttons
            // in a window of its own name.
            text.replace(text.find("NAME"), 4, screen);
            guitest::write_host_file(path(std::string("/") + screen + ".xml"), text);
        }
        std::lock_guard<std::mutex> lock(g_orderMutex);
        g_timeOutOrder.clear();
    }
    std::string dialog(const char *screen) { return path(std::string("/") + screen + ".xml"); }
    // kDialog puts "a" at x 100 to 260 and "b" at 400 to 560, both at y 100 to 180, so (180, 140)
    // and (480, 140) are their centres. Waiting for idle lets the click end before the case looks
    // at its effects. A failed ASSERT leaves this helper, not the calling case.
    static void tapAndSettle(int x, int y)
    {
        ASSERT_TRUE(mmstest::tap(x, y));
        ASSERT_TRUE(mmstest::waitIdle());
    }
};

TEST_F(BaseCtrlTest, RegistriesFindByExactNameInOrderAndForgetDestroyedControllers)
{
    TestScreen found("ModeCtrl", dialog("first"), true, true);
    TestScreen nameOnly("LiveCtrl", dialog("second"), true, false);
    auto eventsOnly = std::make_unique<TestScreen>("MenuSensCtrl", dialog("third"), false, true);

    EXPECT_EQ(BaseCtrl::findCtrlByName("ModeCtrl"), &found);
    EXPECT_EQ(BaseCtrl::findCtrlByName("LiveCtrl"), &nameOnly);
    EXPECT_EQ(BaseCtrl::findCtrlByName("MenuSensCtrl"), nullptr) << "not in ctrlList";
    EXPECT_EQ(BaseCtrl::findCtrlByName("Mode"), nullptr) << "prefix is no match";
    EXPECT_EQ(BaseCtrl::findCtrlByName("modectrl"), nullptr) << "case counts";
    // The list follows the order of construction and leaves out nameOnly, which was built without
    // the event flag.
    EXPECT_EQ(BaseCtrl::getEventCtrlList(), (std::vector<BaseCtrl *>{&found, eventsOnly.get()}));
    eventsOnly.reset();
    EXPECT_EQ(BaseCtrl::getEventCtrlList(), (std::vector<BaseCtrl *>{&found}));
}

TEST_F(BaseCtrlTest, EventMembershipsTakeTheirOwnValueOrZero)
{
    TestScreen screen("first", dialog("first"), false, false);
    // Pointers to members let one loop drive all four memberships. The values are plain numbers,
    // so a renumbered constant would fail here.
    struct Case {
        const char *name;
        void (BaseCtrl::*enable)();
        void (BaseCtrl::*disable)();
        std::atomic<int32_t> BaseCtrl::*member;
        int32_t value;
    };
    const Case cases[] = {
        {"record", &BaseCtrl::enableRecordEvent, &BaseCtrl::disableRecordEvent, &BaseCtrl::recordEventType,
         4},
        {"timeout", &BaseCtrl::enableTimeOutEvent, &BaseCtrl::disableTimeOutEvent,
         &BaseCtrl::timeOutEventType, 5},
        {"player", &BaseCtrl::enablePlayerEvent, &BaseCtrl::disablePlayerEvent, &BaseCtrl::playerEventType,
         6},
        {"input", &BaseCtrl::enableHandleInput, &BaseCtrl::disableHandleInput, &BaseCtrl::handleInputType, 7},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(screen.*c.member, 0) << c.name;
        (screen.*c.enable)();
        EXPECT_EQ(screen.*c.member, c.value) << c.name;
        (screen.*c.disable)();
        EXPECT_EQ(screen.*c.member, 0) << c.name;
    }
    EXPECT_EQ(screen.shutDownEventType, 0);
}

TEST_F(BaseCtrlTest, DisplayTimeOutPresetsByLcdOffMode)
{
    // Mode 1 stands for 180 seconds, and modes 0, 2 and 3 for 60. The values 4 and -1 lie outside
    // and are answered as mode 1, hence 180.
    const struct {
        int32_t mode;
        int seconds;
    } cases[] = {{0, 60}, {1, 180}, {2, 60},
                 {3, 60}, {4, 180}, {-1, 180}};  // out of range: the default mode 1
    for (const auto &c : cases)
        EXPECT_EQ(BaseCtrl::displayTimeOutSeconds(c.mode), c.seconds) << "mode " << c.mode;
}

TEST_F(BaseCtrlTest, ButtonImageNamesFollowThePatternAndRefuseOverlongBases)
{
    // The suffix, such as "_01_n.png", is 9 characters long. A base of 118 makes 127 characters in
    // all and passes; 119 would make 128 and is refused. Both rows have a null expected name, and
    // the loop tells them apart by the row's name, so that text must match in both places.
    const struct {
        const char *name;
        std::string base;
        int32_t pos;
        ButtonImage kind;
        const char *expected;
    } cases[] = {
        {"normal", "share/images/sensitive/mot", 0, ButtonImage::Normal,
         "share/images/sensitive/mot_00_n.png"},
        {"pressed", "share/images/sensitive/mot", 7, ButtonImage::Pressed,
         "share/images/sensitive/mot_07_p.png"},
        {"disabled", "b", 12, ButtonImage::Disabled, "b_12_d.png"},
        {"longest that fits", std::string(118, 'x'), 1, ButtonImage::Normal, nullptr},
        {"one too long", std::string(119, 'x'), 1, ButtonImage::Normal, nullptr},
    };
    const std::string longest = std::string(118, 'x') + "_01_n.png";
    for (const auto &c : cases) {
        std::string out = "untouched";
        bool ok = button_image_name(c.base, c.pos, c.kind, out);
        std::string expected = c.expected                                   ? c.expected
                               : std::string(c.name) == "longest that fits" ? longest
                                                                            : "";
        EXPECT_EQ(ok, !expected.empty()) << c.name;
        // A refusal must leave the caller's string as it was, which is why out starts with a
        // marker and not empty.
        EXPECT_EQ(out, expected.empty() ? "untouched" : expected) << c.name;
    }
}

TEST_F(BaseCtrlTest, ScreenOpensOnceAndClosesBackToTheWindowBelow)
{
    TestScreen lower("first", dialog("first"), true, true);
    TestScreen upper("second", dialog("second"), true, true);
    const size_t depth = BaseCtrl::windowStackDepth();

    lower.showScreen(true);
    ASSERT_NE(lower.getWindow(), nullptr);
    EXPECT_TRUE(lower.getWindow()->isShown());
    EXPECT_EQ(lower.timeOutEventType, CTRL_EVENT_TIMEOUT);
    EXPECT_EQ(lower.handleInputType, CTRL_EVENT_INPUT);
    EXPECT_EQ(lower.buttonCount(), 2u);

    MMSWindow *first = lower.getWindow();
    // Descriptor 2 is standard error, where the second open reports itself. The unchanged window
    // pointer and stack depth then show that nothing was created or pushed again.
    guitest::Capture trace(2);
    lower.showScreen(true);
    EXPECT_NE(trace.text().find("Already Allocated"), std::string::npos);
    EXPECT_EQ(lower.getWindow(), first);
    EXPECT_EQ(BaseCtrl::windowStackDepth(), depth + 1);

    upper.showScreen(true);
    EXPECT_TRUE(upper.getWindow()->isShown());
    EXPECT_FALSE(first->isShown()) << "the set below is hidden once the new one shows";
    upper.showScreen(false);
    EXPECT_EQ(upper.getWindow(), nullptr);
    EXPECT_EQ(upper.timeOutEventType, 0);
    EXPECT_EQ(upper.handleInputType, 0);
    EXPECT_TRUE(first->isShown()) << "the set below shows again";
    lower.showScreen(false);
    EXPECT_EQ(BaseCtrl::windowStackDepth(), depth);
}

TEST_F(BaseCtrlTest, MissingDialogOpensNothing)
{
    TestScreen screen("first", path("/absent.xml"), true, true);
    guitest::Capture trace(2);
    screen.showScreen(true);
    std::string text = trace.text();
    EXPECT_NE(text.find("loading XML Error"), std::string::npos);
    EXPECT_NE(text.find("first loadDialog() Error"), std::string::npos);
    EXPECT_EQ(screen.getWindow(), nullptr);
    EXPECT_EQ(screen.timeOutEventType, 0);
}

TEST_F(BaseCtrlTest, TapRunsOnTheTimerThreadAndCyclesTheButtonStates)
{
    TestScreen screen("first", dialog("first"), true, true);
    screen.showScreen(true);
    // The state starts at 0 and "a" has three, so four taps give 1, 2, then 0 by wrapping, then 1.
    // The image names checked below therefore carry 01.
    for (int32_t expected : {1, 2, 0, 1}) {
        tapAndSettle(180, 140);
        EXPECT_EQ(screen.getButtonsConnItemPos("a"), expected);
    }
    EXPECT_EQ(screen.clicks, 4);
    EXPECT_EQ(screen.lastClick, "a");
    EXPECT_TRUE(screen.offMainThread);
    // The screen set the new state's images in its click; the harness sees them.
    std::string a = screentest::widgetJson(mmstest::sceneJson(), "a");
    EXPECT_NE(a.find("\"bgimage\":\"share/images/live/mic_01_n.png\""), std::string::npos) << a;
    EXPECT_NE(a.find("\"bgimage_p\":\"share/images/live/mic_01_p.png\""), std::string::npos) << a;
    EXPECT_NE(a.find("\"pressed\":false,\"selected\":false"), std::string::npos) << a;

    tapAndSettle(700, 400);  // on no button
    ASSERT_TRUE(mmstest::inject(MMSINPUTEVENTTYPE_BUTTONPRESS, 180, 140));
    ASSERT_TRUE(mmstest::inject(MMSINPUTEVENTTYPE_BUTTONRELEASE, 480, 140));  // released on "b"
    ASSERT_TRUE(mmstest::waitIdle());
    EXPECT_EQ(screen.clicks, 4) << "no click without press and release on one button";
    EXPECT_EQ(screen.getButtonsConnItemPos("b"), 0);
    screen.showScreen(false);
}

TEST_F(BaseCtrlTest, TouchWhileAClickIsHandledIsDropped)
{
    TestScreen screen("first", dialog("first"), true, true);
    screen.showScreen(true);
    screen.hold = true;
    ASSERT_TRUE(mmstest::tap(180, 140));
    // The name shows that the click is running. Waiting for the count instead would fail, because
    // hold keeps the click from being counted.
    ASSERT_TRUE(eventually([&] { return screen.lastClick == "a"; }));
    ASSERT_TRUE(mmstest::tap(480, 140));
    ASSERT_TRUE(mmstest::tap(480, 140));
    // Leaves time for both touches to be taken in while the click is still held; if hold were
    // cleared too early, they could arrive after it and count as fresh ones.
    msleep(50);
    screen.hold = false;
    ASSERT_TRUE(eventually([&] { return !screen.isBusy(); }));
    ASSERT_TRUE(mmstest::waitIdle());
    EXPECT_EQ(screen.clicks, 1);
    EXPECT_EQ(screen.getButtonsConnItemPos("b"), 0) << "the dropped touches changed nothing";
    tapAndSettle(480, 140);
    EXPECT_EQ(screen.clicks, 2);
    EXPECT_EQ(screen.lastClick, "b");
    screen.showScreen(false);
}

TEST_F(BaseCtrlTest, AScreenDeletedWhileItsClickRunsWaitsForTheClick)
{
    auto *screen = new TestScreen("first", dialog("first"), true, true);
    screen->showScreen(true);
    screen->hold = true;
    ASSERT_TRUE(mmstest::tap(180, 140));
    ASSERT_TRUE(eventually([&] { return screen->lastClick == "a"; }));
    std::atomic<bool> deleted{false};
    // Both pointers lead into the screen. They stay valid because the destructor's body waits for
    // the click before the members are destroyed, and the click cannot end until hold is cleared.
    // After that neither may be used.
    std::atomic<int> *clicks = &screen->clicks;
    std::atomic<bool> *hold = &screen->hold;
    // The delete needs a thread of its own: it blocks until the click ends, and this thread is the
    // one that clears hold.
    std::thread closer([&] {
        delete screen;
        deleted = true;
    });
    msleep(50);
    EXPECT_FALSE(deleted) << "the click still uses the screen";
    EXPECT_EQ(*clicks, 0);
    *hold = false;
    closer.join();
    EXPECT_TRUE(deleted);
}

TEST_F(BaseCtrlTest, ItemPositionsAndIndicesAreBoundsChecked)
{
    TestScreen screen("first", dialog("first"), true, true);
    screen.showScreen(true);
    const struct {
        const char *name;
        int32_t pos;
        int32_t expected;
    } cases[] = {{"last state", 2, 2}, {"one over", 3, 0}, {"negative", -1, 0}, {"first", 0, 0}};
    for (const auto &c : cases) {
        // Moving to 1 first makes sure that a 0 read afterwards was set by the call under test and
        // is not left over. With states 0 to 2, both 3 and -1 fall back to 0.
        screen.setButtonsConnItemPos("a", 1);
        screen.setButtonsConnItemPos("a", c.pos);
        EXPECT_EQ(screen.getButtonsConnItemPos("a"), c.expected) << c.name;
    }
    guitest::Capture trace(2);
    // Two buttons make 0 and 1 the valid indices. The largest size_t is tried too, since it would
    // wrap to 0 if a check added one to it.
    EXPECT_FALSE(screen.setButtonsConnItemImage(2, 0, true));
    EXPECT_FALSE(screen.setButtonsDisableImage(7, true));
    EXPECT_FALSE(screen.setButtonsFixedImage(size_t(-1), "share/images/live/logo.png"));
    // The size_t casts choose the lookup by index over the one by name; a bare 0 could also
    // convert to a null pointer.
    EXPECT_EQ(screen.getButtonsConnItemPos(size_t(9)), 0);
    EXPECT_TRUE(screen.setButtonsConnItemImage(0, 5, true)) << "an over-range state becomes state 0";
    EXPECT_EQ(screen.getButtonsConnItemPos(size_t(0)), 0);
    EXPECT_NE(trace.text().find("no button 2"), std::string::npos);
    screen.showScreen(false);
}

TEST_F(BaseCtrlTest, ReplacedImagesLeaveTheCacheWhateverSetsThem)
{
    TestScreen screen("first", dialog("first"), true, true);
    screen.showScreen(true);
    MMSImageManager *cache = BaseCtrl::getRootWindow()->getImageManager();
    MMSWidget *b = screen.getWindow()->findWidget("b");
    const std::string n1 = "share/images/live/rec_01_n.png";
    const std::string d1 = "share/images/live/rec_01_d.png";
    // Measured first, since the image may already be in use elsewhere. Three rounds then make a
    // reference left behind add up.
    const int baseN1 = cache->getRefCount(n1);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(screen.setButtonsConnItemImage(1, 1, true));
        EXPECT_EQ(cache->getRefCount(n1), baseN1 + 2) << "normal and selected slots";
        ASSERT_TRUE(screen.setButtonsDisableImage(1, true));
        EXPECT_EQ(cache->getRefCount(n1), baseN1) << "round " << round;
        // The disabled image takes four references at once, and the next call, which sets state 0,
        // must give back all four.
        EXPECT_EQ(cache->getRefCount(d1), 4);
        ASSERT_TRUE(screen.setButtonsImage(b, 0, "share/images/live/rec"));
        EXPECT_EQ(cache->getRefCount(d1), 0);
    }
    EXPECT_EQ(b->getBgImageName_p(), "share/images/live/rec_00_p.png");
    screen.showScreen(false);
}

TEST_F(BaseCtrlTest, CloseAllScreensClosesNewestFirstAndStopsTheOpenBrowser)
{
    TestScreen browser("BrowserCtrl", dialog("first"), true, true);
    TestScreen menu("MenuSensCtrl", dialog("second"), false, true);
    TestScreen closed("MenuSndCtrl", dialog("third"), false, true);
    Environment::getSysStatus()->savedView = 3;
    // closeAllState must come back to what it was, so the close runs once from zero and once from
    // a value already set.
    for (int32_t before : {0, int32_t(CTRL_EVENT_TIMEOUT)}) {
        BaseCtrl::closeAllState = before;
        browser.showScreen(true);
        menu.showScreen(true);
        {
            std::lock_guard<std::mutex> lock(g_orderMutex);
            g_timeOutOrder.clear();
        }
        // Empties the queue, so that the later check sees the messages of the close alone.
        sentToRecorder();
        browser.closeAllScreens();
        EXPECT_EQ(BaseCtrl::closeAllState, before);
        EXPECT_EQ(browser.getWindow(), nullptr);
        EXPECT_EQ(menu.getWindow(), nullptr);
        std::lock_guard<std::mutex> lock(g_orderMutex);
        // menu was opened after browser and so comes first. The third screen is in the event
        // registry but was not opened, and its name must be missing.
        EXPECT_EQ(g_timeOutOrder, (std::vector<std::string>{"MenuSensCtrl", "BrowserCtrl"}));
        EXPECT_EQ(sentToRecorder(),
                  (std::vector<std::pair<int, int>>{{MSG_UI_PLAYER_STOP, 0}, {MSG_UI_SET_VIEW, 3}}));
    }
    BaseCtrl::closeAllState = 0;
}

TEST_F(BaseCtrlTest, CloseAllScreensAndPopupLeavesNothingOpen)
{
    TestScreen menu("MenuSensCtrl", dialog("first"), false, true);
    menu.showScreen(true);
    ASSERT_TRUE(MsgBox::getInstance()->Show("share/images/msgbox/save.png", false, MSGBOX_NOTICE, 10));
    menu.closeAllScreensAndPopup();
    EXPECT_FALSE(MsgBox::getInstance()->isShown());
    EXPECT_EQ(MsgBox::getInstance()->getType(), MSGBOX_NONE);
    EXPECT_EQ(menu.getWindow(), nullptr);
    EXPECT_EQ(BaseCtrl::closeAllState, 0);
}

TEST_F(BaseCtrlTest, PopWindowsWhileClosingAllLeavesTheSetBelowHidden)
{
    TestScreen lower("first", dialog("first"), true, true);
    TestScreen upper("second", dialog("second"), true, true);
    lower.showScreen(true);
    upper.showScreen(true);
    // Normally closing upper would show lower again. Between begin and end the set below stays
    // hidden, so a screen that is about to close as well is not shown first.
    BaseCtrl::beginCloseAllScreens();
    upper.showScreen(false);
    EXPECT_FALSE(lower.getWindow()->isShown());
    BaseCtrl::endCloseAllScreens();
    lower.showScreen(false);
    guitest::Capture out(1);
    BaseCtrl::dumpDebugStack();
    EXPECT_NE(out.text().find("========== DebugStack ==================="), std::string::npos);
}

TEST_F(BaseCtrlTest, DebugStackPrintsOneInfoLinePerWindowSet)
{
    TestScreen lower("first", dialog("first"), true, true);
    TestScreen upper("second", dialog("second"), true, true);
    lower.showScreen(true);
    upper.showScreen(true);
    const size_t depth = BaseCtrl::windowStackDepth();
    ASSERT_GE(depth, 2u);
    guitest::Capture out(STDOUT_FILENO);
    BaseCtrl::dumpDebugStack();
    const std::string text = out.text();
    // Sets are numbered from the bottom, so the two screens just opened hold the last two indices:
    // with a depth of 2, "first" is [0] and "second" is [1]. Whatever a line prints before ":
    // info:" is not compared.
    for (const auto &[index, window] : {std::pair{depth - 2, "first"}, std::pair{depth - 1, "second"}}) {
        const std::string line = ": info: [" + std::to_string(index) + "] : ## " + window + " ## \n";
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
    upper.showScreen(false);
    lower.showScreen(false);
}

TEST_F(BaseCtrlTest, InheritedOperationsOfABaseWithoutWindows)
{
    TestScreen screen("first", dialog("first"), true, true);
    // Calls go through the base type, so the time-out must reach TestScreen's override by virtual
    // dispatch, which the logged name proves. The three calls before the screen opens run without
    // a window and have no check beyond returning.
    BaseCtrl &base = screen;
    base.runShutDownEvent();
    base.setSysInfo();
    base.getSysInfo();
    base.showScreen(true);
    base.runTimeOutEvent();
    EXPECT_EQ(screen.getWindow(), nullptr) << "the time-out closes the screen";
    std::lock_guard<std::mutex> lock(g_orderMutex);
    EXPECT_EQ(g_timeOutOrder, (std::vector<std::string>{"first"}));
}

}  // namespace
