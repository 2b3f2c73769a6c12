// The live request queue: one code at a time, the drop rules while a code
// is in hand and after a shutdown, and the menu hand-over with the mode
// controller.
#include <sys/msg.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "gui_test_support.h"
#include "system_test_support.h"
#include "system/services/environment.h"
#include "system/control/mode_ctrl.h"
#include "system/control/queueing_live_thread.h"
#include "system/services/system_msgq.h"

namespace {

using namespace std::chrono_literals;

using systest::eventually;

// Pushes codes into a QueueingLiveThread and records what its output handler receives on the
// queue's own thread. The handler blocks on LIVE_REFRESH until release is set, which keeps one
// code in hand while a test pushes others. The shutdown and menu flags live in the shared
// SysStatus, so the fixture clears the shutdown flag on both sides of a test. LiveQueueWithMode
// adds a ModeCtrl, whose state decides whether a menu code is delivered.
class LiveQueue : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        Environment::getSysStatus()->shuttingDown = 0;
        queue.output.connect([this](int32_t code) {
            {
                // The lock ends before the wait below; held through it, codes() would block until
                // release.
                std::lock_guard<std::mutex> hold(lock);
                seen.push_back(code);
                // Sampled inside the handler, because the flag falls back to 0 after the
                // hand-over.
                menuBusyWhenShown = Environment::getSysStatus()->menuBusy;
            }
            while (code == LIVE_REFRESH && !release)
                std::this_thread::sleep_for(1ms);
        });
        // Started after the handler is connected, so no code can go out unseen.
        ASSERT_TRUE(queue.start());
        ASSERT_TRUE(eventually([&] { return queue.isRunning(); }));
    }
    void TearDown() override
    {
        // A handler still waiting for release would keep the queue's thread from finishing.
        release = true;
        Environment::getSysStatus()->shuttingDown = 0;
        DeviceRoot::TearDown();
    }
    std::vector<int32_t> codes()
    {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }

    std::mutex lock;
    std::vector<int32_t> seen;
    std::atomic<bool> release{false};
    int32_t menuBusyWhenShown = -1;
    // Last, so it goes first: its thread uses the members above.
    QueueingLiveThread queue{60};
};

TEST_F(LiveQueue, DropRulesWhileACodeIsInHand)
{
    ASSERT_TRUE(queue.push(LIVE_REFRESH));
    // The drop rules concern pushes made while a code is in hand, so the refresh must have been
    // taken first.
    ASSERT_TRUE(eventually([&] { return queue.isBusy(); }));
    struct Case {
        const char *name;
        int32_t code;
        bool kept;
    } cases[] = {
        {"menu touch", LIVE_OPEN_MENU, false},
        {"record touch", LIVE_MANUAL_EVENT, false},
        {"mic touch", LIVE_TOGGLE_MIC, false},
        {"parking touch", LIVE_TOGGLE_PARKING, false},
        {"tv-out touch", LIVE_TOGGLE_TVOUT, false},
        {"refresh", LIVE_REFRESH, false},
        {"view touch", LIVE_CHANGE_VIEW, false},
        {"heat display off", LIVE_LCD_OFF, true},
        {"wake", LIVE_WAKE, true},
        {"rear camera in", LIVE_RCAM_IN, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(queue.push(c.code), c.kept) << c.name;
    // The handler is still held, so the kept code must be waiting in the queue.
    EXPECT_TRUE(queue.isQueued(LIVE_LCD_OFF));
    EXPECT_FALSE(queue.isQueued(LIVE_OPEN_MENU));
    release = true;
    // Four is the held refresh plus the three kept codes; the seven refused ones must not appear.
    ASSERT_TRUE(eventually([&] { return codes().size() == 4; }));
    EXPECT_EQ(codes(), (std::vector<int32_t>{LIVE_REFRESH, LIVE_LCD_OFF, LIVE_WAKE, LIVE_RCAM_IN}));
}

TEST_F(LiveQueue, NothingTakenOnceShuttingDown)
{
    Environment::getSysStatus()->shuttingDown = 1;
    EXPECT_FALSE(queue.push(LIVE_LCD_ON));
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(codes().empty());
}

class LiveQueueWithMode : public LiveQueue {
protected:
    void SetUp() override
    {
        LiveQueue::SetUp();
        client = systest::open_client();
        mode = std::make_unique<ModeCtrl>();
    }
    void TearDown() override
    {
        // The controller goes before the client it was created after.
        mode.reset();
        systest::close_client(client);
        LiveQueue::TearDown();
    }
    SystemMsgQ *client = nullptr;
    std::unique_ptr<ModeCtrl> mode;
};

TEST_F(LiveQueueWithMode, MenuOpensOnlyWhenTheModeControllerIsIdle)
{
    // Idle: the menu code is handed over with the menu flag set and the hold taken.
    ASSERT_TRUE(queue.push(LIVE_OPEN_MENU));
    ASSERT_TRUE(eventually([&] { return codes().size() == 1; }));
    EXPECT_EQ(menuBusyWhenShown, 1);
    EXPECT_TRUE(eventually([&] { return Environment::getSysStatus()->menuBusy == 0; }));
    EXPECT_TRUE(mode->isHeld());
    EXPECT_EQ(mode->request(MODE_STOP, 1), 1) << "the screen's second call releases the hold and queues";
    // The confirmation below must find a stop waiting for it.
    ASSERT_TRUE(eventually([&] { return mode->isConfirmPending(); }));
    mode->runRecordEvent("stopcfm", "");
    ASSERT_TRUE(eventually([&] { return !mode->isBusy() && mode->isQueueEmpty(); }));

    // A parking change in hand: the menu stays shut.
    mode->setPlayerActive(true);
    ASSERT_EQ(mode->request(MODE_ACCLO, 0), 1);
    ASSERT_TRUE(eventually([&] { return mode->isBusy(); }));
    // The push itself succeeds. The code is dropped later, when the queue finds the mode
    // controller busy, unlike the touches refused at push() in the first test.
    ASSERT_TRUE(queue.push(LIVE_OPEN_MENU));
    std::this_thread::sleep_for(50ms);
    // The one code is the menu from the idle part.
    EXPECT_EQ(codes().size(), 1u) << "menu code dropped";
    EXPECT_FALSE(mode->isHeld());
    mode->setConfirmLimitMs(250);
    mode->setPlayerActive(false);
}

}  // namespace
