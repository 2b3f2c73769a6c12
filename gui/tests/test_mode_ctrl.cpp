// Mode requests: the toggle and hold rules, one request at a time, the
// commands each request sends and the recorder's confirmations it awaits.
#include <sys/msg.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "gui_test_support.h"
#include "system_test_support.h"
#include "mms/mmstools.h"
#include "system/services/environment.h"
#include "system/control/mode_ctrl.h"
#include "system/services/msgq_record.h"
#include "system/control/queueing_mode_thread.h"
#include "system/services/system_msgq.h"

namespace {

using namespace std::chrono_literals;

// Plays the recorder opposite a real ModeCtrl. An accepted request() is handled on the
// controller's mode thread, which puts commands on a message queue. next() takes them off that
// queue, and runRecordEvent() gives the answer the controller waits for. Which commands a request
// sends also depends on the process-wide status in Environment, so tests set it before they make
// the request. The first test drives the underlying code queue alone.
struct Command {
    int32_t id, value;
    bool operator==(const Command &) const = default;
};

// Lets failed comparisons print a command by name. msg_id_name() may give null, and streaming a
// null char pointer is undefined, hence the "?".
std::ostream &operator<<(std::ostream &out, const Command &c)
{
    const char *name = msg_id_name(c.id);
    return out << (name ? name : "?") << "(" << c.value << ")";
}

using systest::eventually;

TEST(QueueingModeThread, CodesInOrderOnItsThreadAndPushesDuringAHandOverAreNotLeftBehind)
{
    QueueingModeThread queue(3600);
    std::vector<int32_t> seen;
    std::atomic<int> inHand{0}, overlap{0};
    std::thread::id handler;
    queue.output.connect([&](int32_t code) {
        // The increment counts this call too, so a result above 1 means another hand-over is still
        // running. The 5 ms sleep below widens the window in which an overlap would show.
        if (++inHand > 1)
            overlap++;
        handler = std::this_thread::get_id();
        if (code == 1)
            queue.enqueue(3);  // pushed while a code is handed over
        std::this_thread::sleep_for(5ms);
        seen.push_back(code);
        inHand--;
    });
    ASSERT_TRUE(queue.start());
    ASSERT_TRUE(eventually([&] { return queue.isRunning(); }));
    queue.enqueue(1);
    queue.enqueue(2);
    // Handled at once: the hour-long wait is not what ends them.
    ASSERT_TRUE(eventually([&] { return seen.size() == 3; }, 2000ms));
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(overlap, 0);
    EXPECT_NE(handler, std::this_thread::get_id());
    queue.pause();
    // Pausing must hold code 4 back, not drop it: the total of 5 awaited below is reached only if
    // 4 is handed over as well as 5.
    queue.enqueue(4);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(seen.size(), 3u) << "paused";
    queue.resume();
    queue.enqueue(5);
    ASSERT_TRUE(eventually([&] { return seen.size() == 5; }, 2000ms));
}

class ModeFixture : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        // mkdir() creates one level at a time, so parents stand before their children in the list.
        for (const char *folder : {"/sys", "/sys/devices", "/sys/devices/platform",
                                   "/sys/devices/platform/mavo-gpio", "/sys/devices/platform/report"})
            mkdir(path(folder).c_str(), 0755);
        client = systest::open_client();
        *Environment::getSysEnv() = SysEnv{};
        mode = std::make_unique<ModeCtrl>();
    }
    void TearDown() override
    {
        // The controller goes first, so its mode thread has ended before the client is closed.
        // reset() on an already empty pointer does nothing, which matters to the test that
        // destroys the controller itself.
        mode.reset();
        systest::close_client(client);
        DeviceRoot::TearDown();
    }
    // The next command to the recorder, within the limit.
    bool next(Command &out, std::chrono::milliseconds limit = 3000ms)
    {
        int id = plat_msgget(MSGQ_KEY, 0);
        uint8_t image[MSGQ_RECORD_SIZE];
        return eventually(
            [&] {
                // IPC_NOWAIT turns an empty queue into an immediate failure that eventually() can
                // retry until the limit. A blocking receive would hang the test when no command
                // comes. On a time-out `out` keeps its old value.
                if (plat_msgrcv(id, image, MSGQ_RECORD_SIZE, MSGQ_SYSTEM, IPC_NOWAIT) < 0)
                    return false;
                MsgqRecord r = msgq_record_decode(image);
                out = {r.id, r.value};
                return true;
            },
            limit);
    }
    // Commands up to and including `until`, confirming it with `answer`.
    std::vector<Command> upTo(int32_t until, const char *answer)
    {
        // Collection also ends when no command comes within next()'s 3 s, and then nothing is
        // confirmed. Callers therefore check the last entry too, as a non-empty list alone does
        // not prove that `until` was seen.
        std::vector<Command> got;
        Command c{};
        while (next(c)) {
            got.push_back(c);
            if (c.id == until) {
                // The command can be read before the controller is seen waiting, so the answer is
                // held until a confirmation is pending.
                EXPECT_TRUE(eventually([&] { return mode->isConfirmPending(); }));
                mode->runRecordEvent(answer, "");
                break;
            }
        }
        return got;
    }
    bool idle()
    {
        // Both conditions are needed: the queue is already empty while its last code is being
        // handled, and the controller is not yet busy while a code still waits.
        return eventually([&] { return !mode->isBusy() && mode->isQueueEmpty(); });
    }

    SystemMsgQ *client = nullptr;
    std::unique_ptr<ModeCtrl> mode;
};

TEST_F(ModeFixture, ToggleAndHoldRules)
{
    mode->setPlayerActive(true);  // keeps the first accepted request in hand
    // The rows run in order on one controller, each starting from the hold state the row before
    // left, so they cannot be reordered or run singly.
    struct Step {
        const char *name;
        int32_t code, toggle;
        int expected;
        bool heldAfter;
    } steps[] = {
        {"menu hand-over: first call holds", MODE_STOP, 1, 0, true},
        {"held: ACC change refused", MODE_ACCLO, 0, 0, true},
        {"second call releases and queues", MODE_STOP, 1, 1, false},
        {"one waits or is in hand: refused", MODE_ACCLO, 0, 0, false},
        {"rear camera refused too", MODE_RCAMIN, 0, 0, false},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(mode->request(s.code, s.toggle), s.expected) << s.name;
        EXPECT_EQ(mode->isHeld(), s.heldAfter) << s.name;
    }
    // Until the thread picks the code up, a refusal could come from the waiting code. Being busy
    // makes the next check cover the code in hand.
    ASSERT_TRUE(eventually([&] { return mode->isBusy(); }));
    EXPECT_EQ(mode->request(MODE_ACCLO, 0), 0) << "refused while MODE_STOP is handled";
    mode->setPlayerActive(false);
    Command c{};
    ASSERT_TRUE(next(c));
    EXPECT_EQ(c, (Command{MSG_UI_SET_COLORKEY, 0}));
    ASSERT_TRUE(next(c));
    EXPECT_EQ(c, (Command{MSG_UI_REC_STOP, 0}));
    mode->runRecordEvent("stopcfm", "");
    EXPECT_TRUE(idle());
    EXPECT_EQ(mode->request(MODE_START, 0), 1) << "accepted once idle";
}

TEST_F(ModeFixture, OnlyOneOfManyConcurrentRequestsIsTaken)
{
    // With the player open the accepted request cannot finish, so none of the other seven callers
    // can slip in after it and be accepted as well.
    mode->setPlayerActive(true);
    std::atomic<int> accepted{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; i++)
        callers.emplace_back([&] { accepted += mode->request(MODE_ACCLO, 0); });
    for (auto &t : callers)
        t.join();
    // request() returns 1 when it takes a code and 0 when it refuses, so the sum is the number of
    // requests taken.
    EXPECT_EQ(accepted, 1);
    mode->setPlayerActive(false);
    EXPECT_FALSE(upTo(MSG_UI_SWITCH_RECMODE, "parking").empty());
    EXPECT_TRUE(idle());
}

TEST_F(ModeFixture, ParkingAndDrivingWithConfirmations)
{
    SysStatus &s = *Environment::getSysStatus();
    s.acc = 0;
    ASSERT_EQ(mode->request(MODE_ACCLO, 0), 1);
    std::vector<Command> got = upTo(MSG_UI_SWITCH_RECMODE, "parking");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), (Command{MSG_UI_SWITCH_RECMODE, 0})) << "rear camera kept in parking by default";
    ASSERT_TRUE(idle());

    // Already driving and recording: nothing is sent.
    s.acc = 1;
    s.recMode = 1;
    ASSERT_EQ(mode->request(MODE_ACCHI, 0), 1);
    ASSERT_TRUE(idle());
    Command c{};
    EXPECT_FALSE(next(c, 200ms)) << c;

    // Parking, back to driving: the switch with value 1, awaited until "drive".
    s.recMode = 2;
    // Of the status values set here only recMode differs from the previous request: with 1 the
    // same code sent nothing, with 2 it brings the switch.
    ASSERT_EQ(mode->request(MODE_ACCHI, 0), 1);
    got = upTo(MSG_UI_SWITCH_RECMODE, "drive");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), (Command{MSG_UI_SWITCH_RECMODE, 1}));
    EXPECT_TRUE(idle());
}

TEST_F(ModeFixture, RearCameraRemovedWhileRecording)
{
    ASSERT_EQ(mode->request(MODE_RCAMOUT, 0), 1);
    std::vector<Command> got = upTo(MSG_UI_REC_STOP, "stopcfm");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), (Command{MSG_UI_SET_COLORKEY, 0}));
    // Read before the restart is confirmed, since the file holds 1 again once the whole request
    // has run.
    EXPECT_EQ(guitest::read_host_file(path("/sys/devices/platform/mavo-gpio/rcamenable")), "0\n");
    got = upTo(MSG_UI_REC_RESTART, "startcfm");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), (Command{MSG_UI_REC_RESTART, 1}));
    ASSERT_TRUE(idle());
    EXPECT_EQ(guitest::read_host_file(path("/sys/devices/platform/mavo-gpio/rcamenable")), "1\n")
        << "power back on";
}

TEST_F(ModeFixture, ConfirmationThatNeverComesEndsAtTheLimit)
{
    // Shortens the wait so the test ends quickly. The command below is read but deliberately never
    // answered, so only this limit can end the request.
    mode->setConfirmLimitMs(500);
    Environment::getSysStatus()->recorderOn = 0;
    guitest::Capture out(1);
    ASSERT_EQ(mode->request(MODE_START, 0), 1);
    Command c{};
    ASSERT_TRUE(next(c));
    EXPECT_EQ(c, (Command{MSG_UI_REC_RESTART, 0}));
    EXPECT_TRUE(idle());
    EXPECT_FALSE(mode->isConfirmPending());
    EXPECT_NE(out.text().find("no confirmation from the recorder within 500 ms"), std::string::npos);
}

TEST_F(ModeFixture, DestroyedWhileARequestAwaitsItsConfirmation)
{
    // The controller goes with a request in hand: the mode thread stops
    // waiting and ends before the controller it calls into is gone.
    Environment::getSysStatus()->recorderOn = 0;
    ASSERT_EQ(mode->request(MODE_START, 0), 1);
    ASSERT_TRUE(eventually([&] { return mode->isConfirmPending(); }));
    // Destroying on another thread lets wait_for() report a destructor that hangs. The future from
    // std::async still blocks in its own destructor until the call returns.
    auto gone = std::async(std::launch::async, [&] { mode.reset(); });
    EXPECT_EQ(gone.wait_for(20s), std::future_status::ready) << "still waiting for the confirmation";
}

TEST_F(ModeFixture, FailedSendDisarmsTheWait)
{
    // The queue is gone: every send fails.
    int id = plat_msgget(MSGQ_KEY, 0);
    ASSERT_EQ(msgctl(id, IPC_RMID, nullptr), 0);
    Environment::getSysStatus()->recorderOn = 0;
    guitest::Capture out(1);
    ASSERT_EQ(mode->request(MODE_START, 0), 1);
    // Idle well before the minute a confirmation would be awaited.
    ASSERT_TRUE(idle()) << "no wait for a confirmation never asked for";
    EXPECT_NE(out.text().find("MSG_UI_REC_RESTART not sent"), std::string::npos);
}

TEST_F(ModeFixture, PlayerOpenDelaysTheChange)
{
    mode->setPlayerActive(true);
    Environment::getSysStatus()->acc = 0;
    guitest::Capture out(1);
    ASSERT_EQ(mode->request(MODE_ACCLO, 0), 1);
    Command c{};
    // A full 1.3 s without a command shows the request is held back, not just slow. It stays
    // accepted, and its commands follow once the player closes.
    EXPECT_FALSE(next(c, 1300ms)) << "nothing while the player is open";
    mode->setPlayerActive(false);
    std::vector<Command> got = upTo(MSG_UI_SWITCH_RECMODE, "parking");
    EXPECT_FALSE(got.empty());
    EXPECT_TRUE(idle());
    EXPECT_NE(out.text().find("Waiting Player Ending.."), std::string::npos);
}

}  // namespace
