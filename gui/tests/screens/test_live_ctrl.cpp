// The live view: recorder statuses and modes, views, the display time-out
// stages, the status bar and its countdown, the touch filter, and the
// whole path from the recorder's events to the scene and the picture.
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <functional>

#include "fake_live_queue.h"
#include "gui/live/live_ctrl.h"
#include "gui/live/live_startup.h"
#include "gui/menu/menu_main_ctrl.h"
#include "mms/mmsevent.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "platform/platform.h"
#include "popup/msgbox.h"
#include "screen_env.h"
#include "system/services/environment.h"
#include "proto/msgq_ids.h"
#include "system/control/mode_ctrl.h"
#include "system/control/queueing_live_thread.h"

namespace {

using screentest::eventually;
using screentest::widgetJson;
using Sent = std::vector<std::pair<int, int>>;
using Codes = std::vector<int32_t>;

// Centres of the bottom buttons and a point on the picture.
constexpr int kButtonY = 440;
constexpr int kRecX = 80, kMicX = 240, kParkX = 400, kSystemX = 720;

// Environment hands out one shared status object, so a field written here is what the controller
// reads next, and what the controller sets shows up in the expectations. The same holds for
// settings().
SysStatus &status() { return *Environment::getSysStatus(); }
SysEnv &settings() { return *Environment::getSysEnv(); }

// Fixture with a fresh LiveCtrl for each test. Codes the controller queues land in the fake queue,
// where take() returns and empties them, and messages for the recorder are read and emptied
// through sentToRecorder(). A test thus drains both, acts, and compares exactly what came out.
// Derived fixtures swap the fake queue for the program's own.
class LiveTest : public screentest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The settings file is saved in this folder under the test's own root. The assert also
        // demands that the folder does not exist yet, since mkdir fails on one that does.
        ASSERT_EQ(mkdir(path("/mnt/SD0/Configs").c_str(), 0755), 0);
        // The queue is in place before LiveCtrl is built, so no code pushed during construction
        // can miss it.
        if (useFakeQueue)
            set_live_queue(&queue);
        live = std::make_unique<LiveCtrl>();
        // The helpers and tests use the window without a null check, so a failed load has to stop
        // the test here.
        ASSERT_NE(live->getWindow(), nullptr);
    }
    void TearDown() override
    {
        // A notice left by the test goes first, then the controller while its queue is still set.
        // The queue pointer is cleared last, because the fake queue is a member of this fixture
        // and dies with it.
        MsgBox::getInstance()->Delete();
        live.reset();
        set_live_queue(nullptr);
        ScreenTest::TearDown();
    }
    // Start-up over: the recorder runs in drive mode and the screen shows.
    void running()
    {
        // The state is written straight into the status instead of being reached through "ready"
        // and "drive", which keeps the tests independent of those words.
        status().booting = 0;
        status().recorderOn = 1;
        status().recMode = 1;
        live->showScreen(true);
        // Showing the screen may queue codes and send messages. Both are dropped here, so the
        // first comparison in a test sees only what the test caused.
        queue.take();
        sentToRecorder();
    }
    MMSWidget *widget(const char *name) { return live->getWindow()->findWidget(name); }
    void tap(int x, int y)
    {
        // An assert inside a helper returns from the helper only, so the calling test runs on
        // after a failed tap and reports its own mismatches as well.
        ASSERT_TRUE(mmstest::tap(x, y));
        ASSERT_TRUE(mmstest::waitIdle());
    }

    // Read once, in SetUp. A derived fixture has to change it before calling LiveTest::SetUp;
    // later changes do not move the controller to another queue.
    bool useFakeQueue = true;
    FakeLiveQueue queue;
    std::unique_ptr<LiveCtrl> live;
};

TEST_F(LiveTest, ConstructionRegistersByNameOnlyAndLoadsTheWindow)
{
    EXPECT_EQ(BaseCtrl::findCtrlByName("LiveCtrl"), live.get());
    // Being found by name and being in the event list are separate registrations, and the live
    // controller must have only the first.
    for (BaseCtrl *ctrl : BaseCtrl::getEventCtrlList())
        EXPECT_NE(ctrl, live.get());
    EXPECT_EQ(live->recordEventType, CTRL_EVENT_RECORDER);
    EXPECT_EQ(live->timeOutEventType, CTRL_EVENT_TIMEOUT);
    EXPECT_EQ(status().liveReady, 1);
    EXPECT_EQ(live->getView(), 2) << "SysEnv liveView";
    // The state before any "rec" word has arrived. The words tested below set 0, 2, 4 or 5, so 10
    // cannot be mistaken for one of them.
    EXPECT_EQ(live->getRecState(), 10);
    // File descriptor 2 is stderr. The capture starts before the second load, whose refusal is
    // told by both the false result and the printed line.
    guitest::Capture trace(2);
    EXPECT_FALSE(live->loadingCurrentWindows());
    EXPECT_NE(trace.text().find("Already Loading"), std::string::npos);
}

TEST_F(LiveTest, RecorderStatuses)
{
    // One step of a sequence: setup prepares the status, word and value go to runRecordEvent,
    // codes and sent are the exact expected output, and check looks at the state and puts back
    // what later steps rely on.
    struct Case {
        const char *name;
        std::function<void()> setup;
        const char *word;
        const char *value;
        Codes codes;
        Sent sent;
        std::function<void()> check;
    };
    // The order matters, as all cases share one controller. The popup that "startcfm" leaves open
    // is the one "tvoutcfm" has to close, "normal end is ignored" expects the 0 set by "normal
    // recording", and the two dropped "evt" cases expect the 2 set by "motion".
    const Case cases[] = {
        {"ready",
         [] { status().recorderOn = 0; },
         "ready",
         "",
         {LIVE_WAKE},
         {},
         [] { EXPECT_EQ(status().recorderOn, 1); }},
        {"ready with navigation at boot",
         [] {
             // With navigation detected, "ready" also switches the TV output on and tells the
             // recorder so. Without it, as in the case before, nothing is sent.
             status().naviDetected = 1;
             status().booting = 1;
         },
         "ready",
         "",
         {LIVE_WAKE},
         {{MSG_UI_SET_TVOUT, 1}},
         [] {
             EXPECT_EQ(status().tvOut, 1);
             status().naviDetected = 0;
             status().tvOut = 0;
             status().booting = 0;
         }},
        {"stopcfm",
         [this] {
             MsgBox::getInstance()->Show("share/images/msgbox/save.png", false, MSGBOX_NOTICE, 10);
             widget("top_rec")->setVisible(true, false);  // the blink's lit half
         },
         "stopcfm",
         "",
         {},
         {},
         [this] {
             EXPECT_EQ(status().recorderOn, 0);
             EXPECT_FALSE(MsgBox::getInstance()->isShown());
             EXPECT_FALSE(widget("top_rec")->isVisible()) << "no recording mark while stopped";
             live->refreshStatus();
             EXPECT_FALSE(widget("top_rec")->isVisible()) << "a late status refresh does not blink it";
             // Recording words are dropped while recorderOn is 0, as "words before ready" shows,
             // so the later "rec" cases need it back at 1.
             status().recorderOn = 1;
         }},
        {"startcfm keeps a rear camera popup",
         [] { MsgBox::getInstance()->Show("share/images/msgbox/save.png", false, MSGBOX_REAR_CAMERA, 10); },
         "startcfm",
         "",
         {},
         {},
         [] { EXPECT_TRUE(MsgBox::getInstance()->isShown()); }},
        {"tvoutcfm closes any popup",
         [] {},
         "tvoutcfm",
         "",
         {},
         {},
         [] { EXPECT_FALSE(MsgBox::getInstance()->isShown()); }},
        {"drive",
         [] { status().accOnPending = 1; },
         "drive",
         "",
         {LIVE_DRIVE_MODE},
         {{MSG_UI_SWITCH_NOR_CFM, 0}},
         [this] {
             // Drive mode clears the pending flag set by the setup, turns GPS back on and keeps
             // the status timer running. The parking case below expects the reverse for GPS and
             // the timer.
             EXPECT_EQ(status().recMode, 1);
             EXPECT_EQ(status().accOnPending, 0);
             EXPECT_EQ(status().gpsOff, 0);
             EXPECT_TRUE(live->statusTimerRunning());
         }},
        {"parking",
         [] { status().booting = 1; },
         "parking",
         "",
         {LIVE_PARKING_MODE},
         {{MSG_UI_SWITCH_PARK_CFM, 0}},
         [this] {
             EXPECT_EQ(status().recMode, 2);
             EXPECT_EQ(status().liveReady, 2);
             EXPECT_EQ(status().gpsOff, 1);
             EXPECT_EQ(status().booting, 0);
             // The timer's stop is polled for rather than read at once, as it need not be complete
             // when runRecordEvent returns.
             EXPECT_TRUE(eventually([this] { return !live->statusTimerRunning(); }));
             status().recMode = 1;
         }},
        {"event recording",
         [] {},
         "rec",
         "evt",
         {LIVE_REC_BLINK},
         {},
         [this] { EXPECT_EQ(live->getRecState(), 4); }},
        {"event end",
         [] {},
         "rec",
         "evtend",
         {LIVE_REC_BLINK},
         {},
         [this] { EXPECT_EQ(live->getRecState(), 5); }},
        {"normal recording", [] {}, "rec", "nor", {}, {}, [this] { EXPECT_EQ(live->getRecState(), 0); }},
        {"normal end is ignored",
         [] {},
         "rec",
         "norend",
         {},
         {},
         [this] { EXPECT_EQ(live->getRecState(), 0); }},
        {"motion", [] {}, "rec", "mot", {LIVE_REC_BLINK}, {}, [this] { EXPECT_EQ(live->getRecState(), 2); }},
        {"words while the menu is open",
         [this] { live->setMenuOpen(true); },
         "rec",
         "evt",
         {},
         {},
         [this] {
             // Still 2 from the "motion" case. Had "evt" been taken, it would be 4, as in "event
             // recording".
             EXPECT_EQ(live->getRecState(), 2);
             live->setMenuOpen(false);
         }},
        {"words before ready",
         [] { status().recorderOn = 0; },
         "rec",
         "evt",
         {},
         {},
         [this] {
             EXPECT_EQ(live->getRecState(), 2);
             status().recorderOn = 1;
         }},
        {"initialize", [] {}, "initialize", "", {}, {}, [] {}},
        {"unknown", [] {}, "bogus", "7", {}, {}, [] {}},
    };
    running();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Setup runs before the two drains, so codes or messages it causes itself, for example by
        // opening the menu, are not counted against the word under test.
        c.setup();
        queue.take();
        sentToRecorder();
        live->runRecordEvent(c.word, c.value);
        EXPECT_EQ(queue.take(), c.codes);
        EXPECT_EQ(sentToRecorder(), c.sent);
        // Runs last because several checks also restore the status for the next case.
        c.check();
    }
}

TEST_F(LiveTest, ViewsCycleWithTheRearCameraAndSendTheRecorderLayout)
{
    // Each views entry is the view after one more nextView() from view 0, and sentViews holds the
    // layout number sent for it. With a rear camera the cycle is 0, 1, 2, 3, 0, and views 1, 2, 3
    // and 0 are sent as 3, 0, 2 and 2. Without one, views 1 and 2 are skipped, and both 0 and 3
    // are sent as 2.
    const struct {
        const char *name;
        int32_t rear;
        std::vector<int32_t> views;
        std::vector<int> sentViews;
    } cases[] = {
        {"rear camera", 1, {1, 2, 3, 0}, {3, 0, 2, 2}},
        {"front only", 0, {3, 0, 3}, {2, 2, 2}},
    };
    running();
    for (const auto &c : cases) {
        status().rearCamOn = c.rear;
        // Gives both rows the same start, whatever view the previous row ended in: the clock view
        // is 3, and the next step wraps to 0.
        live->setClockView();
        live->nextView();  // from the clock view to view 0
        for (size_t i = 0; i < c.views.size(); ++i) {
            live->nextView();
            EXPECT_EQ(live->getView(), c.views[i]) << c.name << " step " << i;
            // Drops anything the view change sent, so that sent[0] below is the first message of
            // applyView(). Messages after the first are not checked.
            sentToRecorder();
            live->applyView();
            Sent sent = sentToRecorder();
            ASSERT_FALSE(sent.empty()) << c.name << " step " << i;
            EXPECT_EQ(sent[0], (std::pair<int, int>{MSG_UI_SET_VIEW, c.sentViews[i]}))
                << c.name << " step " << i;
            EXPECT_EQ(widget("body_time")->isVisible(), c.views[i] == 3) << c.name << " step " << i;
        }
    }
}

TEST_F(LiveTest, DisplayTimeOutStages)
{
    // liveReady is the stage the time-out acts on: 0 moves to 1, 1 moves to 2, and 2 stays while
    // the display is darkened or turned into a clock. stageAfter is its value after one time-out.
    struct Case {
        const char *name;
        std::function<void()> setup;
        int32_t stageAfter;
        Codes codes;
        std::function<void()> check;
    };
    // The cases run in order on one status. Those named "two" do not set liveReady themselves but
    // go on from the 2 left by the case before.
    const Case cases[] = {
        {"zero, recording",
         [] {
             status().liveReady = 0;
             status().recorderOn = 1;
         },
         1,
         {LIVE_WAKE, LIVE_DRIVE_MODE},
         [] { EXPECT_EQ(status().recMode, 1); }},
        {"zero, stopped",
         [] {
             // With the recorder stopped, the stage still moves on, but no code is queued. The
             // record-start notice is shown instead of waking into drive mode.
             status().liveReady = 0;
             status().recorderOn = 0;
         },
         1,
         {},
         [] {
             EXPECT_EQ(MsgBox::getInstance()->getWindow()->getBgImageName(),
                       "share/images/msgbox/record_start.png");
             status().recorderOn = 1;
         }},
        {"one, live hidden",
         [] {
             // LIVE_SHOW is queued only when the live view is hidden; the next case, with the view
             // already shown, expects no code.
             status().liveReady = 1;
             status().liveShown = 0;
         },
         2,
         {LIVE_SHOW},
         [] { status().liveShown = 1; }},
        {"one, live shown", [] { status().liveReady = 1; }, 2, {}, [] {}},
        {"two, drive, display off mode",
         [] {
             settings().lcdOffMode = 0;
             status().backlightOn = 1;
         },
         2,
         {},
         [] { EXPECT_EQ(status().backlightOn, 0); }},
        {"two, drive, a mode out of range acts as the default",
         [] {
             // This case leaves the backlight off, and the clock case after it does not touch it
             // in its setup. The 1 expected there therefore means that the time-out itself lit the
             // display for the clock view.
             settings().lcdOffMode = 7;
             status().backlightOn = 1;
         },
         2,
         {},
         [] { EXPECT_EQ(status().backlightOn, 0); }},
        {"two, drive, clock mode",
         [] { settings().lcdOffMode = 2; },
         2,
         {LIVE_CLOCK_VIEW},
         [] { EXPECT_EQ(status().backlightOn, 1); }},
        {"two, parking",
         [] {
             // In parking mode the backlight goes off although lcdOffMode is 3, and no clock view
             // is queued.
             status().recMode = 2;
             settings().lcdOffMode = 3;
         },
         2,
         {},
         [] {
             EXPECT_EQ(status().backlightOn, 0);
             status().recMode = 1;
         }},
    };
    running();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        queue.take();
        live->runTimeOutEvent();
        EXPECT_EQ(status().liveReady, c.stageAfter);
        EXPECT_EQ(queue.take(), c.codes);
        c.check();
    }
}

TEST_F(LiveTest, StatusBarShowsTimeAndVoltageAndTheShortBarHidesAfterFiveTicks)
{
    settings().statusBarLong = 0;
    running();
    status().voltage = 12.34;
    live->showBottomBar(true);
    for (int tick = 1; tick <= 5; ++tick) {
        live->refreshStatus();
        EXPECT_TRUE(widget("bottom_mic")->isVisible()) << "tick " << tick;
    }
    // The bar survives five refreshes and goes on the sixth, when the countdown reads -1.
    live->refreshStatus();
    EXPECT_FALSE(widget("bottom_mic")->isVisible());
    EXPECT_EQ(live->getBarCountdown(), -1);
    std::string scene = mmstest::sceneJson();
    // The voltage is shown with one decimal, so 12.34 becomes 12.3V.
    EXPECT_NE(widgetJson(scene, "top_volt").find("\"text\":\"12.3V\""), std::string::npos);
    // "YYYY.MM.DD AM HH:MM", upper case.
    std::string datetime = widgetJson(scene, "top_datetime");
    size_t at = datetime.find("\"text\":\"");
    ASSERT_NE(at, std::string::npos);
    // The key and its opening quote take 8 characters, and the text itself has 19: 10 for the
    // date, 2 for AM or PM, 5 for the time and two spaces.
    std::string text = datetime.substr(at + 8, 19);
    // A pattern, since this test does not set the clock: d stands for a digit, X for A or P, and
    // every other character for itself.
    const std::string shape = "dddd.dd.dd XM dd:dd";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd')
            EXPECT_TRUE(isdigit((unsigned char)text[i])) << text;
        else if (shape[i] == 'X')
            EXPECT_TRUE(text[i] == 'A' || text[i] == 'P') << text;
        else
            EXPECT_EQ(text[i], shape[i]) << text;
    }

    settings().statusBarLong = 1;
    live->showBottomBar(true);
    // Twelve refreshes are well past the sixth, which hid the short bar.
    for (int tick = 0; tick < 12; ++tick)
        live->refreshStatus();
    EXPECT_TRUE(widget("bottom_mic")->isVisible()) << "the long bar stays";
}

TEST_F(LiveTest, StatusBarAndClockViewShowTheBoardsClock)
{
    // A board clock years away from the host's, as a GPS fix can set it.
    ASSERT_EQ(mkdir(path("/sim").c_str(), 0755), 0);
    // Zeroed first, because strptime fills only the fields its format names and timegm reads the
    // others too.
    struct tm wanted {};
    ASSERT_NE(strptime("2017-06-15 10:20:30", "%Y-%m-%d %H:%M:%S", &wanted), nullptr);
    const struct timespec board = {timegm(&wanted), 0};
    ASSERT_EQ(plat_set_wall_clock(&board), 0);
    // The bar shows local time. timegm took the date as UTC, so the zone has to be UTC as well for
    // 10:20 to appear, and tzset makes the C library take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    running();
    live->refreshStatus();
    // Matched only up to the minute. Starting at second 30 leaves half a minute before the text
    // would change to 10:21.
    EXPECT_NE(widgetJson(mmstest::sceneJson(), "top_datetime").find("\"text\":\"2017.06.15 AM 10:20"),
              std::string::npos)
        << widgetJson(mmstest::sceneJson(), "top_datetime");
    live->updateClockView();
    EXPECT_NE(widgetJson(mmstest::sceneJson(), "body_date").find("2017/06/15"), std::string::npos)
        << widgetJson(mmstest::sceneJson(), "body_date");
    // The environment belongs to the whole process, so without this the UTC zone would carry over
    // into later tests.
    unsetenv("TZ");
    tzset();
}

TEST_F(LiveTest, TheBarsSupplyIsAPlaceholderUntilTheFirstStatusFrame)
{
    // A voltage of 0 counts as not yet known. The last value shows that the figure is rounded and
    // not cut: 24.05 gives 24.1V.
    const struct {
        double volts;
        const char *shown;
    } cases[] = {{0, "--.-V"}, {12.4, "12.4V"}, {24.05, "24.1V"}};
    running();
    for (const auto &c : cases) {
        status().voltage = c.volts;
        // The supply figure in the bar is refreshed by the clock view's update too, not just by
        // refreshStatus().
        live->updateClockView();
        EXPECT_NE(widgetJson(mmstest::sceneJson(), "top_volt").find(std::string("\"text\":\"") + c.shown),
                  std::string::npos)
            << c.volts << ": " << widgetJson(mmstest::sceneJson(), "top_volt");
    }
}

TEST_F(LiveTest, ReturningToTheScreenRedrawsTheBarsClockAtOnce)
{
    ASSERT_EQ(mkdir(path("/sim").c_str(), 0755), 0);
    setenv("TZ", "UTC", 1);
    tzset();
    const struct timespec left = {1497522030, 0};  // 2017-06-15 10:20:30
    ASSERT_EQ(plat_set_wall_clock(&left), 0);
    running();
    // Puts 10:20 into the bar first, so that there is an old text to replace.
    live->refreshStatus();
    live->showScreen(false);
    // Both the date and the hour differ from the old text: 2017.06.15 10:20 becomes 2017.06.16
    // 11:20.
    const struct timespec back = {1497522030 + 86400 + 3600, 0};  // a day and an hour on, in the menu
    ASSERT_EQ(plat_set_wall_clock(&back), 0);
    // No refreshStatus() follows, so the new text has to come from showing the screen.
    live->showScreen(true);
    EXPECT_NE(widgetJson(mmstest::sceneJson(), "top_datetime").find("\"text\":\"2017.06.16 AM 11:20"),
              std::string::npos)
        << widgetJson(mmstest::sceneJson(), "top_datetime");
    unsetenv("TZ");
    tzset();
}

TEST_F(LiveTest, TapsQueueTheirCodes)
{
    struct Case {
        const char *name;
        std::function<void()> setup;
        int x, y;
        Codes codes;
    };
    // Status changes carry over from case to case. The two widened-area taps bracket the upper
    // edge of the microphone button's touch area: 385 still counts as the button, while 375 falls
    // to the picture and changes the view. The last cases queue nothing, because the touch is used
    // up by waking the display or showing the bar, or is dropped while booting.
    const Case cases[] = {
        {"microphone", [] {}, kMicX, kButtonY, {LIVE_TOGGLE_MIC}},
        {"parking", [] {}, kParkX, kButtonY, {LIVE_TOGGLE_PARKING}},
        {"menu", [] {}, kSystemX, kButtonY, {LIVE_OPEN_MENU}},
        {"manual event", [] {}, kRecX, kButtonY, {LIVE_MANUAL_EVENT}},
        {"area widened upward", [] {}, kMicX, 385, {LIVE_TOGGLE_MIC}},
        {"above the widened area", [] {}, kMicX, 375, {LIVE_CHANGE_VIEW}},
        {"picture", [] {}, 400, 240, {LIVE_CHANGE_VIEW}},
        {"record button during an event", [] { status().recEvent = 1; }, kRecX, kButtonY, {}},
        {"dark display only wakes",
         [] {
             // Clears the flag of the case before, so that the dark display is the sole reason for
             // the empty result.
             status().recEvent = 0;
             status().backlightOn = 0;
         },
         kMicX,
         kButtonY,
         {}},
        {"hidden bar only shows", [this] { live->showBottomBar(false); }, 400, 240, {}},
        {"booting", [] { status().booting = 1; }, kMicX, kButtonY, {}},
    };
    running();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        tap(c.x, c.y);
        EXPECT_EQ(queue.take(), c.codes);
    }
    // The cases themselves checked only the queue. These two lines confirm what the taps did
    // instead: one lit the display, the other brought the bar back.
    EXPECT_EQ(status().backlightOn, 1);
    EXPECT_TRUE(widget("bottom_mic")->isVisible());
    status().booting = 0;
    // With acc at 0 a tap raises the parking alert in place of its own code, so neither the view
    // change nor the microphone code appears for these two taps.
    status().acc = 0;
    tap(400, 240);
    tap(kMicX, kButtonY);
    EXPECT_EQ(queue.take(), (Codes{LIVE_PARKING_ALERT})) << "one parking alert while one is queued";
    status().acc = 1;
    status().lcdOff = 1;
    tap(kMicX, kButtonY);
    EXPECT_TRUE(queue.take().empty());
    EXPECT_EQ(status().backlightOn, 0) << "a touch while hot switches the backlight off";
    status().lcdOff = 0;
}

TEST_F(LiveTest, ParkingEventsOfTheFirstTwoMinutesAreNotKept)
{
    running();
    status().acc = 0;
    live->clearParkingEvents();
    live->addParkingEvent();
    EXPECT_TRUE(live->getParkingEvents().empty());
    // The start is moved 200 seconds back, past the 120 in which events are discarded, so the same
    // call that added nothing above now adds an entry each time.
    live->setParkingStart(time(nullptr) - 200);
    live->addParkingEvent();
    live->addParkingEvent();
    EXPECT_EQ(live->getParkingEvents().size(), 2u);
    EXPECT_FALSE(live->getParkingEventFiles()) << "events younger than two minutes are not offered";
    status().acc = 1;
    live->addParkingEvent();
    EXPECT_EQ(live->getParkingEvents().size(), 2u) << "no parking events while driving";
}

// Runs the live screen on the program's own queue. Codes are then acted on by another thread, so
// these tests poll for the effects with eventually() instead of comparing codes.
class LiveQueueTest : public LiveTest {
protected:
    void SetUp() override
    {
        useFakeQueue = false;
        LiveTest::SetUp();
    }
};

TEST_F(LiveQueueTest, ATapReachesItsActionOnTheQueueThread)
{
    running();
    // Starts from a known 0, so that the toggle has to end at 1 with the matching button image and
    // notice.
    settings().micOff = 0;
    ASSERT_TRUE(mmstest::tap(kMicX, kButtonY));  // no idle wait: the notice keeps its timer armed
    ASSERT_TRUE(eventually([] { return settings().micOff == 1; }));
    ASSERT_TRUE(eventually(
        [&] { return widget("bottom_mic")->getBgImageName() == "share/images/live/mic_01_n.png"; }));
    ASSERT_TRUE(eventually([] {
        // There may be no popup window yet on an early poll, hence the null check before its image
        // is read.
        MMSWindow *popup = MsgBox::getInstance()->getWindow();
        return popup && popup->getBgImageName() == "share/images/msgbox/disable_voice.png";
    }));
    EXPECT_TRUE(eventually([&] {
        // A missing or partly written file has a different size, so the poll goes on until all 244
        // bytes are there.
        return guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")).size() == 244u;
    })) << "the setting is saved";
}

// The live screen on the program's own queue, with the mode controller.
class LiveWithModeTest : public LiveTest {
protected:
    void SetUp() override
    {
        useFakeQueue = false;
        // Fetched before LiveTest::SetUp, so the queue exists by the time the controller is built.
        // The pointer is borrowed from the singleton and is not freed here.
        liveQueue = QueueingLiveThread::getInstance();
        LiveTest::SetUp();
        mode = std::make_unique<ModeCtrl>();
        mode->setConfirmLimitMs(250);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the mode controller goes before the live screen it works with.
        mode.reset();
        LiveTest::TearDown();
    }
    // Every code pushed before has been handled.
    bool queueDrained()
    {
        liveQueue->push(LIVE_REC_BLINK);
        return eventually([&] { return !liveQueue->isQueued(LIVE_REC_BLINK) && !liveQueue->isBusy(); });
    }

    QueueingLiveThread *liveQueue = nullptr;
    std::unique_ptr<ModeCtrl> mode;
};

// The menu button as a person uses it: recording stops behind the
// record-stop notice, the main menu shows; its "live" entry has recording
// started again and the live view back.
TEST_F(LiveWithModeTest, MenuButtonStopsRecordingAndTheLiveEntryResumesIt)
{
    // Needed for sendEvent() below to reach the live screen; the tests without it call
    // runRecordEvent() directly.
    live_take_core_events();
    running();
    auto recorder = [](const char *word) {
        mmstest::sendEvent("ZIVUDURUREVEDE.RECORDER", {{"status", word}, {"value", ""}});
    };
    auto popupImage = [] {
        MMSWindow *popup = MsgBox::getInstance()->getWindow();
        return popup ? popup->getBgImageName() : std::string();
    };
    // Each poll empties the list of messages, including those with other ids. Waits must therefore
    // follow the order in which the messages are sent, as one already passed over cannot be found
    // later.
    auto sent = [&](int id) {
        return eventually([&] {
            for (const auto &record : sentToRecorder())
                if (record.first == id)
                    return true;
            return false;
        });
    };
    MMSWindow *menu = nullptr;
    ASSERT_TRUE(mmstest::tap(kSystemX, kButtonY));  // no idle wait: notices keep their timers armed
    ASSERT_TRUE(eventually([&] {
        // Fetched anew on each poll, because the menu's window may not exist until the queued code
        // has been handled.
        menu = live->getMainMenu()->getWindow();
        return menu && menu->isShown() && !live->getWindow()->isShown();
    }));
    EXPECT_EQ(popupImage(), "share/images/msgbox/record_stop.png");
    ASSERT_TRUE(sent(MSG_UI_REC_STOP)) << "the mode controller stops recording";
    EXPECT_EQ(status().liveShown, 0);

    recorder("stopcfm");
    ASSERT_TRUE(eventually([] { return !MsgBox::getInstance()->isShown(); }))
        << "the recorder's confirm closes it";
    EXPECT_EQ(status().recorderOn, 0);
    // The queue must have finished opening the menu before the next tap is made on it.
    ASSERT_TRUE(eventually([&] { return !liveQueue->isBusy(); }));

    // At once, while the mode controller may still be polling for the
    // stop's confirm: the restart must not be refused.
    ASSERT_TRUE(mmstest::tap(400, 345));  // "live"
    ASSERT_TRUE(sent(MSG_UI_REC_RESTART)) << "the time-out has recording started again";
    EXPECT_TRUE(eventually([&] { return popupImage() == "share/images/msgbox/record_start.png"; }));
    recorder("ready");
    ASSERT_TRUE(eventually([&] { return live->getWindow()->isShown() && status().liveShown == 1; }, 5000));
    // A null window means that the menu was closed for good, not just hidden behind the live view.
    ASSERT_TRUE(eventually([&] { return live->getMainMenu()->getWindow() == nullptr; }))
        << "the main menu closes with every other screen";
    EXPECT_EQ(status().recorderOn, 1);
    EXPECT_FALSE(mode->isHeld());
}

TEST_F(LiveQueueTest, RecorderEventsDriveTheSceneAndThePicture)
{
    live_take_core_events();
    // running() is left out on purpose: the test begins in the booting state and lets the
    // recorder's words end it.
    live->showScreen(true);
    std::string scene = mmstest::sceneJson();
    EXPECT_FALSE(widgetJson(scene, "top_rec").find("\"visible\":false") == std::string::npos)
        << "booting look";

    auto recorder = [](const char *word, const char *value) {
        mmstest::sendEvent("ZIVUDURUREVEDE.RECORDER", {{"status", word}, {"value", value}});
    };
    // "ready" has to come first, as it sets recorderOn, without which the "rec" word further down
    // would be dropped. "drive" then ends the booting state.
    recorder("ready", "");
    recorder("drive", "");
    ASSERT_TRUE(eventually([] { return status().booting == 0; }));
    ASSERT_TRUE(eventually([] { return !MsgBox::getInstance()->isShown(); }, 5000))
        << "the booting notice closes";
    recorder("rec", "evt");
    ASSERT_TRUE(
        eventually([&] { return widget("top_rec")->getBgImageName() == "share/images/live/rec_e.png"; }));
    // The scene is read only after drawing has settled, so that the bars and the recording mark
    // belong to the same state.
    ASSERT_TRUE(mmstest::waitIdle());
    scene = mmstest::sceneJson();
    EXPECT_NE(widgetJson(scene, "top_widget").find("\"visible\":true"), std::string::npos);
    EXPECT_NE(widgetJson(scene, "bottom_mic").find("\"visible\":true"), std::string::npos);
    EXPECT_NE(widgetJson(scene, "top_rec").find("\"bgimage\":\"share/images/live/rec_e.png\""),
              std::string::npos);
    EXPECT_EQ(status().recorderOn, 1);
    Sent sent = sentToRecorder();
    // Searched for in the whole list, since the start-up sends other messages that this test does
    // not fix.
    EXPECT_NE(std::find(sent.begin(), sent.end(), std::pair<int, int>{MSG_UI_SWITCH_NOR_CFM, 0}), sent.end());

    recorder("parking", "");
    ASSERT_TRUE(eventually([&] { return !widget("bottom_mic")->isVisible(); }));
    ASSERT_TRUE(mmstest::waitIdle());
    EXPECT_NE(widgetJson(mmstest::sceneJson(), "top_widget").find("\"visible\":false"), std::string::npos);
    ASSERT_TRUE(mmstest::capturePng(path("/live.png")));
    std::string png = guitest::read_host_file(path("/live.png"));
    ASSERT_GT(png.size(), 8u);
    // A PNG file opens with an 8-byte signature whose second to fourth bytes are the letters PNG,
    // so this checks the file's format and not the picture's content.
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
