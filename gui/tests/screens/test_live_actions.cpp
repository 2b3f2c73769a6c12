// The live view's queued actions, code by code: what each sends to the
// recorder, which popup it leaves, what it asks of the board (click,
// backlight, sounds, refreshes) and the fields it changes, with the LCD
// off for heat and without.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/screen_devices.h"
#include "fake_live_queue.h"
#include "gui/live/live_ctrl.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "screen_env.h"
#include "system/services/environment.h"

namespace {

using Sent = std::vector<std::pair<int, int>>;
using Calls = std::vector<std::string>;

SysStatus &status() { return *Environment::getSysStatus(); }
SysEnv &settings() { return *Environment::getSysEnv(); }

// Guards the log, so that a board call made on another thread cannot meet the test while it takes
// the list.
std::mutex g_callsMutex;
Calls g_calls;

void call(const std::string &what)
{
    std::lock_guard<std::mutex> lock(g_callsMutex);
    g_calls.push_back(what);
}

// Swaps the list out under one lock, so no call can slip in between reading and emptying it. Each
// call therefore returns what was logged since the last one.
Calls takeCalls()
{
    std::lock_guard<std::mutex> lock(g_callsMutex);
    Calls out;
    out.swap(g_calls);
    return out;
}

// The board as the actions see it, each call logged by name.
ScreenDevices loggingDevices()
{
    // The lambdas capture nothing and write to the global log, so they do not depend on a
    // fixture's lifetime.
    ScreenDevices d;
    d.setBacklight = [](bool on) { call(on ? "backlight on" : "backlight off"); };
    d.refreshOnce = [] { call("refresh"); };
    // A timer switched on and not continuous is logged as "burst". Switching it off or running it
    // continuously gives "refresh timer", so a wrong pair of arguments shows up in the lists.
    d.setRefreshTimer = [](bool on, bool continuous) { call(on && !continuous ? "burst" : "refresh timer"); };
    d.playClick = [] { call("click"); };
    d.playSound = [](const char *path) { call(std::string("play ") + path); };
    d.queueSound = [](const char *path) { call(std::string("queue ") + path); };
    return d;
}

// Holds a live view that is already shown and recording, with its queue replaced and its board
// calls logged. The tests hand codes straight to onQueueingLive().
class LiveActionsTest : public screentest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_EQ(mkdir(path("/mnt/SD0/Configs").c_str(), 0755), 0);
        // The queue has to be there before the view is constructed.
        set_live_queue(&queue);
        live = std::make_unique<LiveCtrl>();
        ASSERT_NE(live->getWindow(), nullptr);
        status().booting = 0;
        status().recorderOn = 1;
        status().recMode = 1;
        live->showScreen(true);
        // Installed last, so the board calls made while the view is first shown do not reach the
        // log.
        install_screen_devices(loggingDevices());
    }
    void TearDown() override
    {
        // The logging goes first, so closing the popup and the view is not logged. The view is
        // destroyed before its queue is detached, and the base fixture comes last.
        install_screen_devices({});
        MsgBox::getInstance()->Delete();
        live.reset();
        set_live_queue(nullptr);
        ScreenTest::TearDown();
    }
    // Gives an empty text when no popup is open, which is how the table can say that none may be
    // left.
    std::string popupImage() const
    {
        MMSWindow *popup = MsgBox::getInstance()->getWindow();
        return popup ? popup->getBgImageName() : "";
    }
    std::string imageOf(const char *widget) const
    {
        return live->getWindow()->findWidget(widget)->getBgImageName();
    }

    // Declared before the view, so if both are still there at the end the view is destroyed first.
    FakeLiveQueue queue;
    std::unique_ptr<LiveCtrl> live;
};

// Runs each code from a known state and compares messages and board calls as ordered lists, so an
// extra call fails as much as a missing one.
TEST_F(LiveActionsTest, EachCodeSendsShowsAndAsksOfTheBoardWhatItShould)
{
    // The setup runs before the code and the check after it, while any popup is still open.
    struct Case {
        const char *name;
        std::function<void()> setup;
        int32_t code;
        Sent sent;
        Calls calls;
        const char *popup;  // the popup's image left open, "" for none, null: not looked at
        std::function<void()> check;
    };
    const Case cases[] = {
        {"manual event",
         [] { status().recEvent = 0; },
         LIVE_MANUAL_EVENT,
         {{MSG_UI_MANUAL_EVENT, 0}},
         {"burst"},
         "",
         [this] {
             // The flag is what holds back a second event: with recEvent already 1, the next case
             // expects the burst but no message.
             EXPECT_EQ(status().recEvent, 1);
             EXPECT_EQ(live->getRecState(), 4);
             EXPECT_EQ(imageOf("bottom_rec"), "share/images/live/rec_01_n.png");
         }},
        {"manual event while one records",
         [] { status().recEvent = 1; },
         LIVE_MANUAL_EVENT,
         {},
         {"burst"},
         "",
         [] {}},
        {"microphone off",
         [] { settings().micOff = 0; },
         LIVE_TOGGLE_MIC,
         {},
         {"click", "burst", "burst"},
         "share/images/msgbox/disable_voice.png",
         [this] {
             EXPECT_EQ(settings().micOff, 1);
             EXPECT_EQ(imageOf("bottom_mic"), "share/images/live/mic_01_n.png");
             EXPECT_EQ(guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")).size(), 244u) << "saved";
         }},
        {"parking recording back on",
         [] { settings().parkRecOff = 1; },
         LIVE_TOGGLE_PARKING,
         {},
         {"click", "burst", "burst"},
         "share/images/msgbox/enable_parking.png",
         [this] {
             EXPECT_EQ(settings().parkRecOff, 0);
             EXPECT_EQ(imageOf("bottom_parking"), "share/images/live/park_00_n.png");
         }},
        {"composite output while not recording",
         [] { status().recorderOn = 0; },
         LIVE_TOGGLE_TVOUT,
         {},
         {"click", "burst"},
         "",
         [] { EXPECT_EQ(status().tvOut, 0); }},
        {"composite output",
         [] { status().tvOut = 0; },
         LIVE_TOGGLE_TVOUT,
         {{MSG_UI_SET_TVOUT, 1}, {MSG_UI_SET_COLORKEY, 0}, {MSG_UI_SET_ALPHABLEND, 0}},
         {"click", "burst", "burst"},
         nullptr,
         [] {
             // The popup's image is not compared in this case, so the check looks at its type
             // instead.
             EXPECT_EQ(status().tvOut, 1);
             EXPECT_EQ(MsgBox::getInstance()->getType(), MSGBOX_LOADING);
         }},
        {"rear camera out",
         [] {},
         LIVE_RCAM_OUT,
         {{MSG_UI_SET_VIEW, 2}},
         {"burst"},
         "",
         [this] { EXPECT_FALSE(live->getWindow()->findWidget("top_widget")->isVisible()) << "dark body"; }},
        {"parking alert",
         [] {},
         LIVE_PARKING_ALERT,
         {},
         {"backlight on", "burst"},
         "share/images/msgbox/parking_alert.png",
         [] {}},
        {"unassigned code", [] {}, 20, {}, {"burst"}, "", [] {}},
        {"status tick", [] {}, LIVE_REFRESH, {}, {"refresh"}, "", [] {}},
        {"hot: a tap's action is dropped",
         [] {
             // With the LCD off for heat the tap still clicks, but the backlight is kept off and
             // the setting stays 0.
             status().lcdOff = 1;
             settings().micOff = 0;
         },
         LIVE_TOGGLE_MIC,
         {},
         {"click", "backlight off", "burst"},
         "",
         [] { EXPECT_EQ(settings().micOff, 0); }},
        {"hot: drive mode only sounds",
         [] {
             // Booting stays 1 because the mode change is dropped. The loop does not put it back,
             // so the case after this one starts with it still set.
             status().lcdOff = 1;
             status().booting = 1;
         },
         LIVE_DRIVE_MODE,
         {},
         {"backlight off", "play share/sound/004.pcm"},
         "",
         [] { EXPECT_EQ(status().booting, 1); }},
        {"hot: the display comes back",
         [] {
             status().lcdOff = 1;
             settings().lcdOffMode = 1;
         },
         LIVE_LCD_ON,
         {{MSG_UI_SET_VIEW, 0}, {MSG_UI_SET_COLORKEY, 0}},
         {"backlight off", "backlight off", "burst"},
         "",
         [] {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before the setup, so a case runs with the LCD on unless its own setup turns it
        // off.
        status().lcdOff = 0;
        c.setup();
        // Both lists are emptied after the setup, so what is compared comes from the one code
        // under test.
        sentToRecorder();
        takeCalls();
        live->onQueueingLive(c.code);
        EXPECT_EQ(sentToRecorder(), c.sent);
        EXPECT_EQ(takeCalls(), c.calls);
        // A null pointer skips the comparison, while an empty text demands that no popup is open.
        if (c.popup) {
            EXPECT_EQ(popupImage(), c.popup);
        }
        // Has to come before the popup is deleted, since a check may ask for its type.
        c.check();
        MsgBox::getInstance()->Delete();
        // Puts back what the composite output case switched off, so the cases after it run with
        // the recorder on.
        status().recorderOn = 1;
    }
    status().lcdOff = 0;
}

TEST_F(LiveActionsTest, DriveAndParkingModesSettleTheScreenAndTheFlags)
{
    // With the function on and its speed setting at 1, entering drive mode is expected to give
    // mode 2, both in the settings and in the last message sent.
    settings().ldwsOn = 1;
    settings().ldwsSpeed = 1;
    status().booting = 1;
    status().menuBusy = 1;
    sentToRecorder();
    takeCalls();
    live->onQueueingLive(LIVE_DRIVE_MODE);
    EXPECT_FALSE(MsgBox::getInstance()->isShown()) << "waits for the booting notice to close";
    EXPECT_EQ(status().booting, 0);
    EXPECT_EQ(status().menuBusy, 0);
    EXPECT_EQ(status().liveReady, 2) << "second time-out stage";
    EXPECT_EQ(settings().ldwsMode, 2);
    const Sent sent = sentToRecorder();
    // Stops the test on an empty list, where back() would be undefined.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (std::pair<int, int>{MSG_UI_LDWS_MODE, 2}));
    const Calls calls = takeCalls();
    // Counts this one sound and leaves the other board calls open, so the test does not fix their
    // order.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "play share/sound/004.pcm"), 1);
    EXPECT_TRUE(live->getWindow()->findWidget("bottom_mic")->isVisible());

    // Drive mode has just cleared the flag. It is set again so that parking mode has to clear it
    // by itself.
    status().menuBusy = 1;
    status().recMode = 2;  // as the parking status sets it before queueing the code
    // The popup has to be open first, or finding it closed afterwards would prove nothing.
    ASSERT_TRUE(MsgBox::getInstance()->Show("share/images/msgbox/save.png", false, MSGBOX_NOTICE, 10));
    live->onQueueingLive(LIVE_PARKING_MODE);
    EXPECT_FALSE(MsgBox::getInstance()->isShown()) << "the popup is closed";
    EXPECT_EQ(status().menuBusy, 0);
    EXPECT_EQ(status().backlightOn, 0);
    // The same button was visible after drive mode, so this shows that parking mode hides it.
    EXPECT_FALSE(live->getWindow()->findWidget("bottom_mic")->isVisible());
}

}  // namespace
