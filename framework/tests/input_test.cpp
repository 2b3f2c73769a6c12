// Dispatch: the top-most shown window under the touch, a modal window
// first, the release to the window that took the press, window-relative
// positions, named input events on the same path, and window lifetime
// against slots running on the input thread.
#include "fw_env.h"
#include "mms/mms.h"
#include "mms/mmstest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Drives touches and keys through the input path and checks which window's slot received what. The
// fixture loads four windows through three dialog managers, hooks record to each and shows only
// back and front. A test shows or hides more, injects events and calls take, which waits until the
// input is worked off and hands over the hits. Slots run on the input thread while the test reads
// on its own, so a mutex guards the list. The later tests use atomics and promises to force
// overlaps of slots with deletion, hiding and showing.
struct Hit {
    std::string window;
    int type;
    int x, y;
    bool operator==(const Hit &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Hit &h)
{
    return o << "{" << h.window << " " << h.type << " " << h.x << "," << h.y << "}";
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeTreeFile("share/script/i_back.xml", "<rootwindow name=\"back\" bgcolor=\"#000000\"/>");
        writeTreeFile("share/script/i_front.xml",
                      "<rootwindow name=\"front\" x=\"100\" y=\"100\" w=\"200\" h=\"200\"/>");
        writeTreeFile("share/script/i_child.xml",
                      "<childwindow name=\"child\" x=\"400\" y=\"0\" w=\"100\" h=\"100\"/>");
        writeTreeFile("share/script/i_modal.xml",
                      "<popupwindow name=\"modal\" x=\"300\" y=\"300\" w=\"100\" h=\"100\" modal=\"true\"/>");
        back = backDm.loadDialog("share/script/i_back.xml");
        child = backDm.loadChildDialog("share/script/i_child.xml");
        front = frontDm.loadDialog("share/script/i_front.xml");
        modal = modalDm.loadDialog("share/script/i_modal.xml");
        for (MMSWindow *w : {back, child, front, modal})
            w->onBeforeHandleInput.connect(sigc::mem_fun(*this, &DispatchTest::record));
        back->show();
        front->show();
    }

    // Copies the fields it needs, since take reads them later on the test's thread. It answers
    // true each time, so recording refuses no event.
    bool record(MMSWindow *w, MMSInputEvent *e)
    {
        std::lock_guard<std::mutex> lk(mutex);
        hits.push_back({w->getName(), e->type, e->posx, e->posy});
        return true;
    }

    std::vector<Hit> take()
    {
        // The wait comes before the lock: record needs the same mutex to finish events in flight,
        // so waiting with it held would block the input thread. The exchange leaves the list
        // empty, so each call returns only the hits since the last one.
        EXPECT_TRUE(mmstest::waitIdle());
        std::lock_guard<std::mutex> lk(mutex);
        return std::exchange(hits, {});
    }

    std::mutex mutex;
    std::vector<Hit> hits;
    // Declared after the mutex and the list, so the managers are destroyed first, while record can
    // still use both.
    MMSDialogManager backDm, frontDm, modalDm;
    MMSWindow *back = nullptr, *child = nullptr, *front = nullptr, *modal = nullptr;
};

constexpr int P = MMSINPUTEVENTTYPE_BUTTONPRESS;
constexpr int R = MMSINPUTEVENTTYPE_BUTTONRELEASE;
constexpr int M = MMSINPUTEVENTTYPE_AXISMOTION;

}  // namespace

TEST_F(DispatchTest, TopMostShownWindowUnderTheTouch)
{
    child->show();
    // Expected positions are relative to the window: front sits at 100,100, so 150,160 arrives as
    // 50,60. Its 200 pixels cover 100 to 299, so 300,300 already belongs to back.
    struct Case {
        const char *name;
        int x, y;
        Hit expected;
    } cases[] = {
        {"front over back", 150, 160, {"front", P, 50, 60}},
        {"back beside front", 50, 40, {"back", P, 50, 40}},
        {"front edge is exclusive", 300, 300, {"back", P, 300, 300}},
        {"child inside back", 450, 20, {"child", P, 50, 20}},
    };
    for (const Case &c : cases) {
        mmstest::inject(MMSINPUTEVENTTYPE_BUTTONPRESS, c.x, c.y);
        mmstest::inject(MMSINPUTEVENTTYPE_BUTTONRELEASE, c.x, c.y);
        std::vector<Hit> got = take();
        // The release must reach the same window at the same relative place, so only the type
        // differs from the expected press.
        Hit release = c.expected;
        release.type = R;
        EXPECT_EQ(got, (std::vector<Hit>{c.expected, release})) << c.name;
    }
    front->hide();
    mmstest::tap(150, 160);
    EXPECT_EQ(take(), (std::vector<Hit>{{"back", P, 150, 160}, {"back", R, 150, 160}}))
        << "hidden windows take nothing";
    front->show();
    // front is shown again here, so it is the flag alone that lets the tap fall through to back.
    front->setFocusable(false);
    mmstest::tap(150, 160);
    EXPECT_EQ(take(), (std::vector<Hit>{{"back", P, 150, 160}, {"back", R, 150, 160}}))
        << "not focusable: passes through";
}

TEST_F(DispatchTest, ModalWindowTakesEveryTouchFirst)
{
    modal->show();
    // The touch lies outside the modal window at 300,300, so the relative position is negative:
    // 150 - 300 = -150 and 160 - 300 = -140.
    mmstest::tap(150, 160);
    EXPECT_EQ(take(), (std::vector<Hit>{{"modal", P, -150, -140}, {"modal", R, -150, -140}}));
    modal->hide();
    mmstest::tap(150, 160);
    EXPECT_EQ(take(), (std::vector<Hit>{{"front", P, 50, 60}, {"front", R, 50, 60}}));
}

TEST_F(DispatchTest, ReleaseAndMotionGoToThePressedWindow)
{
    // The press binds front until the release. Motion at 20,30 is outside front, yet arrives there
    // as 20 - 100 = -80 and 30 - 100 = -70; the same motion after the release goes to back by
    // position.
    mmstest::inject(MMSINPUTEVENTTYPE_BUTTONPRESS, 150, 160);
    mmstest::inject(MMSINPUTEVENTTYPE_AXISMOTION, 20, 30);
    mmstest::inject(MMSINPUTEVENTTYPE_BUTTONRELEASE, 10, 20);
    mmstest::inject(MMSINPUTEVENTTYPE_AXISMOTION, 20, 30);
    EXPECT_EQ(
        take(),
        (std::vector<Hit>{
            {"front", P, 50, 60}, {"front", M, -80, -70}, {"front", R, -90, -80}, {"back", M, 20, 30}}));
}

TEST_F(DispatchTest, NamedInputEventsTakeTheSamePathWithCalibration)
{
    MMSInputManager *im = getWindowManager()->getInputManager();
    // For 100,200 this gives x = 100 - 10.6 = 89.4 and y = 200 + 5.9 = 205.9. The fraction is cut,
    // not rounded, which leaves 89,205.
    im->setTouchCalibrationCoefficients(1.0, 0.0, -10.6, 0.0, 1.0, 5.9);
    im->setTouchCalibration(true);
    mmstest::sendEvent("MMSINPUTEVENT.BUTTONPRESS", {{"posx", "100"}, {"posy", "200"}});
    mmstest::sendEvent("MMSINPUTEVENT.BUTTONRELEASE", {{"posx", "100"}, {"posy", "200"}});
    mmstest::sendEvent("MMSINPUTEVENT.BUTTONPRESS", {{"posx", "abc"}, {"posy", "200"}});  // dropped
    mmstest::sendEvent("MMSINPUTEVENT.NOSUCH", {{"posx", "1"}, {"posy", "2"}});  // not an input event
    std::vector<Hit> got = take();
    // The input manager is shared with later tests, whose touches would be shifted if calibration
    // stayed on. take comes first, so the events above are done before the change.
    im->setTouchCalibration(false);
    im->setTouchCalibrationCoefficients(1, 1, 1, 1, 1, 1);
    EXPECT_EQ(got, (std::vector<Hit>{{"back", P, 89, 205}, {"back", R, 89, 205}}))
        << "(100,200) -> (89,205), beside front";
}

TEST_F(DispatchTest, DeletingAWindowWaitsForItsSlotOnAnotherThread)
{
    auto *dm = new MMSDialogManager;
    MMSWindow *w = dm->loadDialog("share/script/i_front.xml");
    // entered reports that the slot is running and release lets it out, so the delete surely
    // starts while the slot is inside.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> slotDone{false};
    w->onBeforeHandleInput.connect([&](MMSWindow *, MMSInputEvent *) {
        entered.set_value();
        released.wait();
        slotDone = true;
        return true;
    });
    w->show();
    // Only a press is injected: a second call of the slot would set entered again, and a promise
    // throws on that.
    mmstest::inject(MMSINPUTEVENTTYPE_BUTTONPRESS, 150, 160);
    entered.get_future().wait();
    std::atomic<bool> deleted{false};
    std::thread killer([&] {
        delete dm;  // deletes the window it loaded
        deleted = true;
    });
    // Time for the other thread to reach the delete; one that did not wait would have finished by
    // the check.
    msleep(100);
    EXPECT_FALSE(deleted) << "the delete waits for the slot in flight";
    release.set_value();
    killer.join();
    EXPECT_TRUE(slotDone);
    EXPECT_TRUE(mmstest::waitIdle());
    take();
}

TEST_F(DispatchTest, SlotMayDeleteItsOwnWindow)
{
    auto *dm = new MMSDialogManager(true);  // the window is not the manager's to delete
    MMSWindow *w = dm->loadDialog("share/script/i_front.xml");
    std::atomic<int> calls{0};
    w->onBeforeHandleInput.connect([&](MMSWindow *self, MMSInputEvent *) {
        // Counted before the delete, which may take the signal and this lambda with it.
        ++calls;
        delete self;
        return true;
    });
    w->show();
    mmstest::tap(150, 160);
    EXPECT_TRUE(mmstest::waitIdle());
    EXPECT_EQ(calls, 1) << "the release finds no window and goes nowhere";
    // The window is already gone; the manager was told not to own it, so it is not deleted twice.
    delete dm;
    take();
}

TEST_F(DispatchTest, HideGoesOnWhileItsSlotIsDisconnectedOnAnotherThread)
{
    // A popup being deleted disconnects its hide slot while its own timer
    // hides it: the hide must not take the vanished slot for a refusal.
    constexpr int kRounds = 5000;
    // Both hold a round number and begin at -1, so round 0 has to be announced too. They keep the
    // threads in step: in each round one hide races with one disconnect, and the next show comes
    // only after that hide has returned.
    std::atomic<int> started{-1}, done{-1};
    std::thread hider([&] {
        for (int round = 0; round < kRounds; ++round) {
            while (started < round)
                std::this_thread::yield();
            front->hide();
            done = round;
        }
    });
    int stayed = 0;
    for (int round = 0; round < kRounds; ++round) {
        front->show();
        sigc::connection slot = front->onBeforeHide.connect([](MMSWindow *, bool) { return true; });
        started = round;
        slot.disconnect();
        while (done < round)
            std::this_thread::yield();
        stayed += front->isShown();
    }
    hider.join();
    EXPECT_EQ(stayed, 0) << "hides that left the window shown";
    take();
}

TEST(KeyExitTest, KeyCodes117And118EndTheProgram)
{
    // The framework already runs threads in this process; this style starts the test program
    // afresh for the child instead of going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int code : {117, 118}) {
        // If the key does not end the program within 5 seconds the child exits with 3, so only an
        // exit caused by the key gives 0.
        EXPECT_EXIT(
            {
                mmstest::inject(MMSINPUTEVENTTYPE_KEYPRESS, 0, 0, code);
                msleep(5000);
                std::exit(3);
            },
            ::testing::ExitedWithCode(0), "")
            << code;
    }
    mmstest::inject(MMSINPUTEVENTTYPE_KEYPRESS, 0, 0, 116);
    EXPECT_TRUE(mmstest::waitIdle()) << "other keys do not end it";
}

TEST_F(DispatchTest, SlotsMayShowWindowsWhileATimerThreadDoesToo)
{
    // A tap that opens a screen from the input thread while a timer thread
    // shows and hides another window: neither may wait for the other.
    child->show();
    std::atomic<int> opened{0};
    front->onBeforeHandleInput.connect([&](MMSWindow *, MMSInputEvent *e) {
        // Acting on the release alone counts each tap once, so 40 taps give 40. The waits run on
        // the input thread itself and must finish although the timer is changing another window.
        if (e->type == MMSINPUTEVENTTYPE_BUTTONRELEASE) {
            child->hide();
            child->waitUntilHidden();
            child->show();
            child->waitUntilShown();
            ++opened;
        }
        return true;
    });
    MMSTimer flicker;
    flicker.timeOut.connect([&] {
        modal->isShown() ? modal->hide() : modal->show();
        modal->findWidget("none");
    });
    // Non-modal and away from 150,160, so the flickering window takes none of the taps meant for
    // front.
    modal->setModal(false);
    modal->moveTo(600, 400);
    flicker.start(1);
    for (int i = 0; i < 40; ++i)
        mmstest::tap(150, 160);
    ASSERT_TRUE(eventually([&] { return opened == 40; }, 10000)) << "dispatch stalled";
    flicker.stop();
    // stop does not wait for a slot in progress, so this does, before the windows the slot uses
    // are destroyed.
    ASSERT_TRUE(eventually([&] { return !flicker.isRunning(); }));
    // Lets the input finish, since the slot on front refers to the local counter.
    take();
}
