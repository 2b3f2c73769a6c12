// The queue client: commands as records on the queue, the recorder's
// notices as framework events, the end of the loop.
#include <sys/msg.h>

#include <mutex>
#include <thread>

#include "gui_test_support.h"
#include "mms/mmsevent.h"
#include "mms/mmstools.h"
#include "system/services/system_msgq.h"
#include "proto/wire.h"

namespace {

// One event, copied into plain values so that it can be compared later. hasValue separates an
// event without a value from one whose value is empty, since both read as an empty string.
struct Seen {
    std::string heading, status, value;
    bool hasValue;
    bool operator==(const Seen &) const = default;
};

// The fixture opens a real queue and makes its client the one sendQ uses, then signs up for
// framework events. Commands are checked by reading raw records off the queue. Notices are checked
// through the events collected in seen, either by calling dispatch directly or by running the
// client's thread.
class QueueClient : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        client = new SystemMsgQ();
        client->open();
        // The free function sendQ goes through this registered client and fails without one.
        setSystemMsgQ(client);
        signup.add("ZIVUDURUREVEDE");
        signup.getSignal().connect(sigc::mem_fun(*this, &QueueClient::record));
        signup.executeSignup();
    }
    void TearDown() override
    {
        // The client is unregistered before it may be deleted, so sendQ cannot reach a dead
        // object.
        setSystemMsgQ(nullptr);
        // A client whose thread still runs is left alone, because deleting it would take the
        // object away from under the thread.
        if (!client->isRunning())
            delete client;
        // Without IPC_CREAT this only looks the queue up, and it gives a negative id if a test has
        // already removed it. A message queue outlives the process, so leftover records could
        // otherwise reach the next test.
        int id = plat_msgget(MSGQ_KEY, 0);
        if (id >= 0)
            msgctl(id, IPC_RMID, nullptr);
        DeviceRoot::TearDown();
    }
    void record(MMSEvent *event)
    {
        // In the loop tests the events are raised on the client's thread while the test reads the
        // list, so both sides take the lock.
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back({event->getHeading(), event->getData("status"), event->getData("value"),
                        event->hasData("value")});
    }
    std::vector<Seen> events()
    {
        std::lock_guard<std::mutex> hold(lock);
        // The list is returned as a copy made under the lock, so the caller can examine it while
        // more events arrive.
        return seen;
    }
    // A raw record off the queue, as the recorder would read it.
    bool take(int32_t type, uint8_t image[MSGQ_RECORD_SIZE])
    {
        int id = plat_msgget(MSGQ_KEY, 0);
        // The received size leaves out the leading type of 4 bytes. With IPC_NOWAIT an empty queue
        // gives false at once, which tests also use to show that nothing was sent.
        return plat_msgrcv(id, image, MSGQ_RECORD_SIZE, type, IPC_NOWAIT) == ssize_t(MSGQ_RECORD_SIZE - 4);
    }
    void post(int32_t id, int32_t value = 0)
    {
        MsgqRecord message;
        message.mtype = MSGQ_UI;
        message.id = id;
        message.value = value;
        ASSERT_EQ(client->sendRaw(message), 0);
    }

    SystemMsgQ *client = nullptr;
    MMSEventSignup signup;
    std::mutex lock;
    std::vector<Seen> seen;
};

TEST_F(QueueClient, EveryNoticeBecomesItsEvent)
{
    // A message number becomes text only for notices that carry a value, where 0 still counts as
    // one: position 0 gives "0". The "rec" notices have fixed words instead, so the 9 sent with
    // MSG_UI_REC_NOR is ignored and "nor" comes out.
    struct Case {
        int32_t id, value;
        Seen expected;
    } cases[] = {
        {MSG_UI_RECORDER_INITIALIZE, 0, {EVENT_RECORDER, "initialize", "", false}},
        {MSG_UI_ACC_NOTEQUAL, 0, {EVENT_RECORDER, "accnotequal", "", false}},
        {MSG_UI_REC_STOP_CFM, 0, {EVENT_RECORDER, "stopcfm", "", false}},
        {MSG_UI_REC_RESTART_CFM, 0, {EVENT_RECORDER, "startcfm", "", false}},
        {MSG_UI_SET_TVOUT_CFM, 0, {EVENT_RECORDER, "tvoutcfm", "", false}},
        {MSG_UI_SWITCH_RECMODE_RRESTART_PRE_CFM, 0, {EVENT_RECORDER, "rrestartcfm", "", false}},
        {MSG_UI_SWITCH_PARK_CFM, 0, {EVENT_RECORDER, "parking", "", false}},
        {MSG_UI_SWITCH_NOR_CFM, 0, {EVENT_RECORDER, "drive", "", false}},
        {MSG_UI_PLAYER_SWITCH_CFM, 2, {EVENT_PLAYER, "switch", "2", true}},
        {MSG_UI_PLAYER_END, 0, {EVENT_PLAYER, "stop", "", false}},
        {MSG_UI_PLAYER_STOP, 0, {EVENT_PLAYER, "quit", "", false}},
        {MSG_UI_PLAYER_POS, 57, {EVENT_PLAYER, "pos", "57", true}},
        {MSG_UI_PLAYER_POS, 0, {EVENT_PLAYER, "pos", "0", true}},
        {MSG_UI_PLAYER_FPS, 30, {EVENT_PLAYER, "fps", "30", true}},
        {MSG_UI_PLAYER_FRAMES, -4, {EVENT_PLAYER, "frames", "-4", true}},
        {MSG_UI_PLAYER_CAPTURE_CFM, 0, {EVENT_PLAYER, "capture", "", false}},
        {MSG_UI_DISK_READONLY, 0, {EVENT_RECORDER, "readonly", "", false}},
        {MSG_UI_REC_READY, 0, {EVENT_RECORDER, "ready", "", false}},
        {MSG_UI_REC_NOR, 9, {EVENT_RECORDER, "rec", "nor", true}},
        {MSG_UI_REC_NOREND, 0, {EVENT_RECORDER, "rec", "norend", true}},
        {MSG_UI_REC_MOT, 0, {EVENT_RECORDER, "rec", "mot", true}},
        {MSG_UI_REC_MOTEND, 0, {EVENT_RECORDER, "rec", "motend", true}},
        {MSG_UI_REC_EVT, 0, {EVENT_RECORDER, "rec", "evt", true}},
        {MSG_UI_REC_EVTEND, 0, {EVENT_RECORDER, "rec", "evtend", true}},
        {MSG_UI_REC_CAPEND, 0, {EVENT_RECORDER, "rec", "capend", true}},
        {MSG_UI_LDWS_ENABLE, 1, {EVENT_LDWS, "ldenable", "1", true}},
        {MSG_UI_LDWS_WARNING, 2, {EVENT_LDWS, "ldwarning", "2", true}},
        {MSG_UI_LDWS_FCWARNING, 3, {EVENT_LDWS, "fcwarning", "3", true}},
        {MSG_UI_REC_CRASH, 0, {EVENT_RECORDER, "crash", "", false}},
    };
    for (const Case &c : cases) {
        // No lock is needed here, since the loop is not started and dispatch raises the event on
        // this thread.
        seen.clear();
        MsgqRecord message;
        message.mtype = MSGQ_UI;
        message.id = c.id;
        message.value = c.value;
        // The capture keeps trace lines of the logged notices out of the test output.
        guitest::Capture err(STDERR_FILENO);
        EXPECT_TRUE(client->dispatch(message)) << c.id;
        err.text();
        ASSERT_EQ(events().size(), 1u) << c.id;
        EXPECT_EQ(events()[0], c.expected) << c.id;
    }
}

TEST_F(QueueClient, LoggedNoticesPrintTheirNameOthersNothing)
{
    MsgqRecord ready;
    ready.id = MSG_UI_REC_READY;
    MsgqRecord nor;
    nor.id = MSG_UI_REC_NOR;
    guitest::Capture err(STDERR_FILENO);
    client->dispatch(ready);
    client->dispatch(nor);
    std::string printed = err.text();
    EXPECT_NE(printed.find("SystemMsgQ:dispatch:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("] MSG_UI_REC_READY\r\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("MSG_UI_REC_NOR"), std::string::npos) << printed;
}

TEST_F(QueueClient, UnhandledIdsRaiseNothing)
{
    for (int32_t id : {2000, 2099, 2002, 0, -1, 7016}) {
        MsgqRecord message;
        message.id = id;
        EXPECT_FALSE(client->dispatch(message)) << id;
    }
    EXPECT_TRUE(events().empty());
    // An unknown id must not end the receive loop either.
    EXPECT_FALSE(client->quitRequested());
}

TEST_F(QueueClient, TheLoopEndsOnClosedWithOneShutdownAndNothingAfter)
{
    // The records are queued before the thread starts, so their order is fixed. The unknown 2099
    // is passed over, and the loop leaves after the close, with the last record unread.
    post(MSG_UI_PLAYER_POS, 57);
    post(2099);
    post(MSG_UI_REC_NOR);
    post(MSG_UI_CLOSED_VIDREC);
    post(MSG_UI_REC_READY);
    guitest::Capture err(STDERR_FILENO);
    ASSERT_TRUE(client->start());
    // The wait is bounded at 500 * 10 ms, about 5 s, so a loop that does not end fails the test
    // instead of hanging it.
    for (int i = 0; i < 500 && client->isRunning(); i++)
        msleep(10);
    std::string printed = err.text();
    EXPECT_FALSE(client->isRunning());
    std::vector<Seen> expected = {
        {EVENT_PLAYER, "pos", "57", true},
        {EVENT_RECORDER, "rec", "nor", true},
        {EVENT_SHUTDOWN, "", "", false},
    };
    EXPECT_EQ(events(), expected);
    EXPECT_NE(printed.find("SystemMsgQ:threadMain:"), std::string::npos);
    EXPECT_NE(printed.find("SystemMsgQ Running"), std::string::npos);
    uint8_t image[MSGQ_RECORD_SIZE];
    EXPECT_TRUE(take(MSGQ_UI, image)) << "the notice after the close stays queued";
    EXPECT_EQ(wire_get_i32(image + 4), MSG_UI_REC_READY);
}

TEST_F(QueueClient, CommandsGoOutAsWholeRecords)
{
    ASSERT_EQ(sendQ(MSGQ_SYSTEM, MSG_UI_SET_ACC, -3), 0);
    // The text field runs from byte 8 up to byte 72, which is 64 bytes. A path of 63 characters
    // and its terminator fill it exactly.
    ASSERT_EQ(sendQ(MSGQ_SYSTEM, MSG_UI_PLAYER_START, std::string(63, 'p').c_str()), 0);
    uint8_t image[MSGQ_RECORD_SIZE];
    // Records of one type come off the queue in the order they were sent, so the first one taken
    // is the SET_ACC command.
    ASSERT_TRUE(take(MSGQ_SYSTEM, image));
    EXPECT_EQ(wire_get_i32(image), MSGQ_SYSTEM);
    EXPECT_EQ(wire_get_i32(image + 4), MSG_UI_SET_ACC);
    // A command with a number leaves the text field empty, and one with a text leaves the number
    // at 0.
    EXPECT_EQ(image[8], 0);
    EXPECT_EQ(wire_get_i32(image + 72), -3);
    EXPECT_EQ(wire_get_i32(image + 76), 0);
    ASSERT_TRUE(take(MSGQ_SYSTEM, image));
    EXPECT_EQ(wire_get_i32(image + 4), MSG_UI_PLAYER_START);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(image + 8)), std::string(63, 'p'));
    EXPECT_EQ(wire_get_i32(image + 72), 0);
}

TEST_F(QueueClient, APlayerPathThatDoesNotFitIsRefusedNotCut)
{
    guitest::Capture out(STDOUT_FILENO);
    // With 64 characters no room is left for the terminator. The command is refused before
    // anything reaches the queue, as the failed take below confirms.
    EXPECT_EQ(sendQ(MSGQ_SYSTEM, MSG_UI_PLAYER_START, std::string(64, 'p').c_str()), -1);
    EXPECT_NE(out.text().find(": error: text of 64 characters"), std::string::npos);
    uint8_t image[MSGQ_RECORD_SIZE];
    EXPECT_FALSE(take(MSGQ_SYSTEM, image));
}

// Whether text holds the trace line ">> SystemMsgQ:sendQ:<line>] message".
bool traced_by_send(const std::string &text, const std::string &message)
{
    const std::string head = ">> SystemMsgQ:sendQ:";
    const std::string tail = "] " + message + "\r\n";
    // The text can hold several sendQ lines with different messages, so the search goes on after a
    // line that does not match.
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const size_t digits = at + head.size();
        const size_t end = text.find_first_not_of("0123456789", digits);
        // The source line number may be any run of digits, but it must be present and be followed
        // directly by the message. ">> SystemMsgQ:sendQ:120] msgsnd error" with its line end
        // matches, while the same line without digits does not.
        if (end != digits && end != std::string::npos && text.compare(end, tail.size(), tail) == 0)
            return true;
    }
    return false;
}

// A lost command is a trace line of the queue naming the sender.
TEST_F(QueueClient, ALostCommandIsTracedWithTheSender)
{
    int id = plat_msgget(MSGQ_KEY, 0);
    // Removing the queue behind the client's back makes the next send fail in the system call.
    // Unregistering the client afterwards gives the second kind of loss, with its own message.
    ASSERT_EQ(msgctl(id, IPC_RMID, nullptr), 0);
    guitest::Capture err(STDERR_FILENO);
    EXPECT_EQ(sendQ(MSGQ_SYSTEM, MSG_UI_SET_ACC, 1), -1);
    setSystemMsgQ(nullptr);
    EXPECT_EQ(sendQ(MSGQ_SYSTEM, MSG_UI_SET_ACC, 1), -1);
    const std::string text = err.text();
    EXPECT_TRUE(traced_by_send(text, "msgsnd error")) << text;
    EXPECT_TRUE(traced_by_send(text, "no queue client")) << text;
}

TEST_F(QueueClient, AlphaBlendIsSentOnlyOnChanges)
{
    // The cache holds the last value sent. Starting from 0, the first 1 is sent and stored, the
    // second 1 is skipped, and the 0 is sent again, leaving 1 and 0 on the queue.
    std::atomic<uint8_t> cache{0};
    client->sendAlphaBlend(1, cache);
    client->sendAlphaBlend(1, cache);
    client->sendAlphaBlend(0, cache);
    uint8_t image[MSGQ_RECORD_SIZE];
    std::vector<int32_t> values;
    while (take(MSGQ_SYSTEM, image)) {
        EXPECT_EQ(wire_get_i32(image + 4), MSG_UI_SET_ALPHABLEND);
        values.push_back(wire_get_i32(image + 72));
    }
    EXPECT_EQ(values, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(cache.load(), 0);
}

TEST_F(QueueClient, QuitEndsTheLoopLikeTheRecorderClosing)
{
    ASSERT_TRUE(client->start());
    client->Quit();
    guitest::Capture err(STDERR_FILENO);
    for (int i = 0; i < 500 && client->isRunning(); i++)
        msleep(10);
    err.text();
    EXPECT_FALSE(client->isRunning());
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].heading, EVENT_SHUTDOWN);
}

TEST_F(QueueClient, FlushDrainsOnlyItsType)
{
    post(MSG_UI_REC_READY);
    post(MSG_UI_REC_NOR);
    ASSERT_EQ(sendQ(MSGQ_SYSTEM, MSG_UI_SET_ACC, 1), 0);
    // Two records were waiting and the result is 1, so it is not a count of what was removed. The
    // next recvQ shows that none of this type is left.
    EXPECT_EQ(client->flushQ(MSGQ_UI), 1);
    MsgqRecord record;
    EXPECT_EQ(client->recvQ(record, MSGQ_UI, 1), -1);
    EXPECT_EQ(client->recvQ(record, MSGQ_SYSTEM, 1), int(MSGQ_RECORD_SIZE - 4));
    EXPECT_EQ(record.id, MSG_UI_SET_ACC);
}

}  // namespace

namespace {

// A queue that goes away under the receive loop is reported, waited on and
// opened again; the loop neither spins nor stops.
TEST_F(QueueClient, AReceiveErrorIsLoggedWaitedOnAndTheQueueReopened)
{
    guitest::Capture out(STDOUT_FILENO);
    guitest::Capture err(STDERR_FILENO);
    ASSERT_TRUE(client->start());
    // The pause lets the thread get into its receive call, so the removal hits a waiting loop.
    msleep(100);
    int id = plat_msgget(MSGQ_KEY, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(msgctl(id, IPC_RMID, nullptr), 0);
    // The new queue must exist before the posts below, because sending to the removed one would
    // fail. This time also covers the loop's wait after the error.
    msleep(1500);
    post(MSG_UI_REC_READY);
    post(MSG_UI_CLOSED_VIDREC);
    for (int i = 0; i < 300 && client->isRunning(); i++)
        msleep(10);
    err.text();
    std::string printed = out.text();
    EXPECT_FALSE(client->isRunning());
    size_t reports = 0;
    for (size_t at = printed.find("msgrcv: "); at != std::string::npos; at = printed.find("msgrcv: ", at + 1))
        reports++;
    // At least one report shows that the error was noticed. The upper bound of 3 fails a loop that
    // retries without waiting, which would print far more in 1.5 s.
    EXPECT_GE(reports, 1u) << printed;
    EXPECT_LE(reports, 3u) << "one report per wait, not a spin: " << printed;
    EXPECT_NE(printed.find("the queue is opened again"), std::string::npos) << printed;
    // Both notices arrive through the reopened queue, so the loop carried on with the new one.
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[0].status, "ready");
    EXPECT_EQ(events()[1].heading, EVENT_SHUTDOWN);
}

}  // namespace
