// The popup service: each kind of popup, one at a time, closing by time,
// touch or a new popup, the blocking wait, the answers and their
// follow-up, the loading animation and the dark-display touch.
#include <chrono>
#include <functional>
#include <thread>

#include "base/screen_devices.h"
#include "fake_live_queue.h"
#include "mms/mmstest.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "screen_env.h"
#include "system/services/environment.h"

namespace {

using screentest::eventually;
using Clock = std::chrono::steady_clock;

// Touch points on the confirm and cancel buttons, which lie on one row. They are fixed screen
// positions, so they have to follow any change to the dialogs' layout.
constexpr int kConfirmX = 520, kCancelX = 280, kButtonY = 335;

// Works on the one shared popup instance with a fake live queue in place, so a test can read what
// an answer queued. Because the instance outlives each test, the popup has to be deleted at the
// end.
class MsgBoxTest : public screentest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        set_live_queue(&queue);
        // Backlight and ACC both on is the state in which a touch reaches the popup; the
        // dark-display test switches them off itself.
        Environment::getSysStatus()->backlightOn = 1;
        Environment::getSysStatus()->acc = 1;
    }
    void TearDown() override
    {
        // The popup goes first, while the queue it may post to is still set. The pointer is then
        // cleared because the fake queue is destroyed with the fixture.
        box->Delete();
        set_live_queue(nullptr);
        ScreenTest::TearDown();
    }
    // The close timer stays armed while a popup shows, so the harness
    // is never idle then: the wait is for the touch to be handled.
    static void tapAndWait(int x, int y)
    {
        // A failed assertion here returns from this helper only; the calling test carries on.
        ASSERT_TRUE(mmstest::tap(x, y));
        ASSERT_TRUE(mmstest::waitInputHandled());
    }
    // Gives an empty string when no popup window exists, so it can be compared without a null
    // check.
    static std::string windowName()
    {
        MMSWindow *window = MsgBox::getInstance()->getWindow();
        return window ? window->getName() : "";
    }
    // Counts the popups that are really visible in the scene, not just the one the service knows
    // about. For each popup entry it takes the first "shown" key after the type and counts it if
    // the value is true, so it relies on that key following the type in the scene text.
    static int shownPopups()
    {
        std::string scene = mmstest::sceneJson();
        int count = 0;
        for (size_t at = scene.find("\"type\":\"popup\""); at != std::string::npos;
             at = scene.find("\"type\":\"popup\"", at + 1)) {
            const std::string shown = "\"shown\":true";
            count += scene.compare(scene.find("\"shown\":", at), shown.size(), shown) == 0;
        }
        return count;
    }

    MsgBox *box = MsgBox::getInstance();
    FakeLiveQueue queue;
};

TEST_F(MsgBoxTest, EachOpenerShowsItsDialogAndType)
{
    const std::string image = "share/images/msgbox/save.png";
    // The factory reset and format prompts share MSGBOX_CONFIRM, so only the window name tells
    // them apart.
    const struct {
        const char *name;
        std::function<bool(MsgBox *)> open;
        int32_t type;
        const char *window;
    } cases[] = {
        {"notice", [&](MsgBox *b) { return b->Show(image, false, MSGBOX_NOTICE, 5); }, MSGBOX_NOTICE,
         "msgbox"},
        {"touch close", [&](MsgBox *b) { return b->Show(image, false, MSGBOX_TOUCH_CLOSE, 5); },
         MSGBOX_TOUCH_CLOSE, "msgbox"},
        {"status", [&](MsgBox *b) { return b->ShowFull(image, false, MSGBOX_STATUS, 5); }, MSGBOX_STATUS,
         "full"},
        {"shutdown", [&](MsgBox *b) { return b->ShowFull(image, false, MSGBOX_SHUTDOWN, 5); },
         MSGBOX_SHUTDOWN, "full"},
        {"event files", [](MsgBox *b) { return b->Event(3, 5); }, MSGBOX_EVENT_FILES, "event_file"},
        {"loading", [](MsgBox *b) { return b->Loading(5); }, MSGBOX_LOADING, "loading"},
        {"keep full", [](MsgBox *b) { return b->KeepFull(5); }, MSGBOX_KEEP_FULL, "keep_full"},
        {"card split", [](MsgBox *b) { return b->MmcRatio(5); }, MSGBOX_MMC_RATIO, "mmc_ratio"},
        {"card data", [](MsgBox *b) { return b->MmcData(5); }, MSGBOX_MMC_DATA, "mmc_data"},
        {"factory reset", [](MsgBox *b) { return b->FactorySet(5); }, MSGBOX_CONFIRM, "factoryset"},
        {"format", [](MsgBox *b) { return b->Format(5); }, MSGBOX_CONFIRM, "format"},
        {"damaged", [](MsgBox *b) { return b->Damaged(5); }, MSGBOX_DAMAGED, "damaged"},
    };
    for (const auto &c : cases) {
        // The popup of the case before is still open here, since its 5 seconds have not run out
        // and nothing closes it. Each case after the first therefore also tests the replacement.
        ASSERT_TRUE(c.open(box)) << c.name;
        EXPECT_TRUE(box->isShown()) << c.name;
        EXPECT_EQ(box->getType(), c.type) << c.name;
        EXPECT_EQ(windowName(), c.window) << c.name;
        EXPECT_TRUE(box->getWindow()->isShown()) << c.name;
        EXPECT_EQ(shownPopups(), 1) << c.name << ": a new popup replaces the old one";
    }
    box->Delete();
    EXPECT_FALSE(box->isShown());
    EXPECT_EQ(box->getType(), MSGBOX_NONE);
    EXPECT_EQ(shownPopups(), 0);
}

TEST_F(MsgBoxTest, NoticeShowsItsImageAndClosesAfterItsTime)
{
    ASSERT_TRUE(box->Show("share/images/msgbox/gps_connect.png", false, MSGBOX_NOTICE, 1));
    EXPECT_EQ(box->getWindow()->getBgImageName(), "share/images/msgbox/gps_connect.png");
    auto start = Clock::now();
    // The display time is 1 second; the 4 seconds are only the limit for a slow machine.
    ASSERT_TRUE(eventually([&] { return !box->isShown(); }, 4000));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The clock is started after Show() has returned, when the close timer is already running, so
    // slightly less than the full 1000 ms may be measured.
    EXPECT_GE(ms, 800) << "closed before its display time";
    EXPECT_EQ(box->getType(), MSGBOX_NONE);
    EXPECT_EQ(shownPopups(), 0);
}

TEST_F(MsgBoxTest, BlockingShowWaitsItsTimeAndANewPopupWakesTheWaiter)
{
    // Started before the call, unlike in the notice test, because the blocking Show() itself lasts
    // the whole display time.
    auto start = Clock::now();
    ASSERT_TRUE(box->Show("share/images/msgbox/save.png", true, MSGBOX_NOTICE, 1));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_FALSE(box->isBlocking());

    std::thread waiter([&] { box->Show("share/images/msgbox/booting.png", true, MSGBOX_NOTICE, 20); });
    // The second popup must not come before the thread is really waiting, or the test would not
    // exercise the wake-up.
    ASSERT_TRUE(eventually([&] { return box->isBlocking(); }));
    start = Clock::now();
    ASSERT_TRUE(box->Show("share/images/msgbox/save.png", false, MSGBOX_NOTICE, 5));
    waiter.join();
    // The waiter asked for 20 seconds, so returning in under 5 can only come from being woken, not
    // from its own time running out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the waiter was not woken";
    // The woken waiter must leave the new popup alone: the image is still that of the second
    // Show().
    EXPECT_EQ(box->getWindow()->getBgImageName(), "share/images/msgbox/save.png");
}

TEST_F(MsgBoxTest, PromptAnswersAndTheEventFilesFollowUp)
{
    const struct {
        const char *name;
        int tapX;  // 0: no touch, the prompt times out
        bool confirmed;
        bool cancelled;
        std::vector<int32_t> queued;
    } cases[] = {
        {"confirm", kConfirmX, true, false, {LIVE_OPEN_EVENT_FILES}},
        {"cancel", kCancelX, false, true, {}},
        {"time out", 0, false, false, {}},
    };
    for (const auto &c : cases) {
        // A case with a touch gets 10 seconds, so that the prompt cannot time out before the
        // answer; the time-out case gets 1 second.
        ASSERT_TRUE(box->Event(2, c.tapX ? 10 : 1)) << c.name;
        if (c.tapX) {
            ASSERT_TRUE(mmstest::tap(c.tapX, kButtonY)) << c.name;
        }
        // The answers are read only after the prompt has closed, so they have to outlast it. A
        // time-out leaves both false, which tells it apart from a cancel.
        ASSERT_TRUE(eventually([&] { return box->getType() == MSGBOX_NONE; }, 4000)) << c.name;
        EXPECT_EQ(box->isConfirm(), c.confirmed) << c.name;
        EXPECT_EQ(box->isCancel(), c.cancelled) << c.name;
        // Taking the entries also removes them, so the next case does not find the confirm entry
        // again.
        EXPECT_EQ(queue.take(), c.queued) << c.name;
    }
    ASSERT_TRUE(box->Format(10));
    ASSERT_TRUE(mmstest::tap(kConfirmX, kButtonY));
    // Blocks until the touch has been handled and the prompt has closed; only then is the answer
    // settled.
    box->waitClose();
    EXPECT_TRUE(box->isConfirm());
    EXPECT_TRUE(queue.take().empty()) << "only the event-files prompt has a follow-up";
}

TEST_F(MsgBoxTest, EventPromptShowsTheCount)
{
    ASSERT_TRUE(box->Event(17, 5));
    // Looks inside the "files" widget alone, so a 17 elsewhere in the scene cannot satisfy the
    // check.
    std::string files = screentest::widgetJson(mmstest::sceneJson(), "files");
    EXPECT_NE(files.find("\"text\":\"17\""), std::string::npos) << files;
}

TEST_F(MsgBoxTest, TouchClosesOnlyTheTouchClosePopupAndADarkDisplayOnlyWakes)
{
    SysStatus &status = *Environment::getSysStatus();
    ASSERT_TRUE(box->Show("share/images/msgbox/save.png", false, MSGBOX_NOTICE, 10));
    // Waiting for the touch to be handled matters when nothing is expected to happen: without it
    // the popup would still be shown simply because the touch had not arrived yet.
    tapAndWait(400, 240);
    EXPECT_TRUE(box->isShown()) << "a plain notice ignores touches";

    ASSERT_TRUE(box->Show("share/images/msgbox/save.png", false, MSGBOX_TOUCH_CLOSE, 10));
    // The same popup now gets three touches: with ACC off nothing changes, with ACC on the display
    // wakes, and only the third, on a lit display, closes it.
    status.backlightOn = 0;
    status.acc = 0;
    tapAndWait(400, 240);
    EXPECT_TRUE(box->isShown());
    EXPECT_EQ(status.backlightOn, 0) << "with ACC off a touch does nothing";
    status.acc = 1;
    tapAndWait(400, 240);
    EXPECT_TRUE(box->isShown()) << "the first touch on a dark display only wakes it";
    EXPECT_EQ(status.backlightOn, 1);
    ASSERT_TRUE(mmstest::tap(400, 240));
    ASSERT_TRUE(eventually([&] { return !box->isShown(); }));
}

TEST_F(MsgBoxTest, ParkingAlertIsShownOnceWithTheBacklight)
{
    SysStatus &status = *Environment::getSysStatus();
    status.backlightOn = 0;
    ASSERT_TRUE(box->ShowFull("share/images/msgbox/parking_alert.png", false, MSGBOX_PARKING_ALERT, 1));
    // Kept to show that the second call, although it returns true, neither replaces the window nor
    // changes its image.
    MMSWindow *first = box->getWindow();
    EXPECT_EQ(status.backlightOn, 1);
    EXPECT_TRUE(box->ShowFull("share/images/msgbox/save.png", false, MSGBOX_PARKING_ALERT, 10));
    EXPECT_EQ(box->getWindow(), first) << "a second alert changes nothing";
    EXPECT_EQ(first->getBgImageName(), "share/images/msgbox/parking_alert.png");
    // The second call asked for 10 seconds. Closing within 4 shows that the first alert's 1 second
    // still applies.
    ASSERT_TRUE(eventually([&] { return box->getType() == MSGBOX_NONE; }, 4000));
    EXPECT_EQ(status.backlightOn, 0) << "hiding the alert switches the backlight off";
}

TEST_F(MsgBoxTest, LoadingAnimationStepsThroughItsFramesAndContinues)
{
    std::vector<std::string> frames;
    // Polls the window and notes each change of image until enough frames are collected or 4
    // seconds have passed. Too few frames are not reported here but show up in the caller's
    // comparison.
    auto collect = [&](size_t count) {
        std::string last;
        eventually(
            [&] {
                MMSWindow *window = box->getWindow();
                std::string now = window ? window->getBgImageName() : "";
                if (!now.empty() && now != last) {
                    // The two digits just before the four characters of ".png" are the frame
                    // number, so a name ending in "07.png" gives "07".
                    frames.push_back(now.substr(now.size() - 6, 2));
                    last = now;
                }
                return frames.size() >= count;
            },
            4000);
    };
    ASSERT_TRUE(box->Loading(5));
    collect(9);
    // There are eight frames, 00 to 07. A first run begins at 01 and wraps from 07 to 00, so nine
    // changes cover the full circle and its return to 01.
    EXPECT_EQ(frames, (std::vector<std::string>{"01", "02", "03", "04", "05", "06", "07", "00", "01"}));
    box->Delete();
    const int stopped = std::stoi(frames.back());
    frames.clear();
    ASSERT_TRUE(box->Loading(5));
    collect(1);
    ASSERT_FALSE(frames.empty());
    // The distance forward round the circle of eight; adding 8 keeps it from going negative.
    // Stopped at 07 and continued at 00 gives (0 - 7 + 8) % 8 = 1. A step of 2 is accepted because
    // the animation may advance once unseen between two polls.
    const int step = (std::stoi(frames[0]) - stopped + 8) % 8;
    EXPECT_TRUE(step == 1 || step == 2) << "continues after the frame it stopped at, not at " << frames[0];
}

TEST_F(MsgBoxTest, AnswerRacingTheDeletionIsSafe)
{
    // A touch answer hides the popup on the input thread while another
    // thread deletes it; the sanitizers catch a use after free.
    for (int round = 0; round < 25; ++round) {
        ASSERT_TRUE(box->KeepFull(10));
        ASSERT_TRUE(mmstest::inject(MMSINPUTEVENTTYPE_BUTTONPRESS, kConfirmX, kButtonY));
        ASSERT_TRUE(mmstest::inject(MMSINPUTEVENTTYPE_BUTTONRELEASE, kConfirmX, kButtonY));
        // Delays of 0, 200, 400, 600 and 800 microseconds take turns, five rounds each, so the
        // deletion meets the answer at different stages.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
        box->Delete();
        // Gives the input thread time to finish with the touch before the state is read and the
        // next popup opens.
        msleep(20);
        EXPECT_FALSE(box->isShown());
        // The touch is on the confirm button, so a cancel would be wrong whichever side wins.
        // isConfirm() is not checked because it depends on who came first.
        EXPECT_FALSE(box->isCancel()) << round;
    }
}

}  // namespace
