// Records sent through a real SysV queue under a key of this test process
// alone (the record's layout and the ids are pinned with proto).
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "system/core/system.msgq.h"

namespace {

// A record with every byte in use: the longest text and both values.
msgq_msg_t full_record(int32_t mtype)
{
    msgq_msg_t msg{};
    msg.mtype = mtype;
    msg.id = 0x55667788;
    memset(msg.text, 'q', MSGQ_TEXT_SIZE - 1);
    msg.text[MSGQ_TEXT_SIZE - 1] = 0;
    msg.value = 0x0A0B0C0D;
    msg.value2 = -2;
    return msg;
}

// A queue of this process alone, removed at the end.
class MsgqQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *previous = getenv("SIM_IPC_KEY_OFFSET");
        had_offset = previous != nullptr;
        if (had_offset)
            saved_offset = previous;
        setenv("SIM_IPC_KEY_OFFSET", std::to_string(static_cast<long>(getpid()) << 8).c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
        ASSERT_NE(plat_ipc_key(MSGQ_KEY), MSGQ_KEY);
        ASSERT_EQ(msgq_init(), 1);
        qid = plat_msgget(MSGQ_KEY, 0);
        ASSERT_GE(qid, 0);
    }

    void TearDown() override
    {
        int current = plat_msgget(MSGQ_KEY, 0);
        if (current >= 0)
            msgctl(current, IPC_RMID, nullptr);
        // Later tests of this process must not land on this private key.
        if (had_offset)
            setenv("SIM_IPC_KEY_OFFSET", saved_offset.c_str(), 1);
        else
            unsetenv("SIM_IPC_KEY_OFFSET");
    }

    // A message as a foreign program would queue it: any body length.
    void send_raw(long mtype, size_t body_len)
    {
        struct {
            long mtype;
            char body[256];
        } raw{};
        raw.mtype = mtype;
        memset(raw.body, 0x41, sizeof raw.body);
        ASSERT_EQ(msgsnd(qid, &raw, body_len, IPC_NOWAIT), 0);
    }

    int qid = -1;
    bool had_offset = false;
    std::string saved_offset;
};

TEST_F(MsgqQueue, RecordKeepsAll80BytesAndTypesAreFiltered)
{
    msgq_msg_t to_ui = full_record(MSGQ_UI);
    msgq_msg_t to_system = full_record(MSGQ_SYSTEM);
    to_system.id = MSG_POWER_OFF;
    to_system.value = -7;
    ASSERT_EQ(msgq_send(&to_ui), 0);
    ASSERT_EQ(msgq_send(&to_system), 0);

    // The later message is taken first: only its type matches.
    msgq_msg_t got{};
    ASSERT_EQ(msgq_recv(&got, MSGQ_SYSTEM, 1), static_cast<ssize_t>(MSGQ_MSG_SIZE));
    uint8_t sent_wire[MSGQ_WIRE_SIZE];
    uint8_t got_wire[MSGQ_WIRE_SIZE];
    msgq_encode(&to_system, sent_wire);
    msgq_encode(&got, got_wire);
    EXPECT_EQ(memcmp(sent_wire, got_wire, MSGQ_WIRE_SIZE), 0);
    EXPECT_EQ(msgq_recv(&got, MSGQ_SYSTEM, 1), -1) << "nothing else is queued for MSGQ_SYSTEM";

    // Received through the seam as bytes: exactly the 80 that were encoded.
    uint8_t raw[MSGQ_WIRE_SIZE] = {};
    ASSERT_EQ(plat_msgrcv(qid, raw, sizeof raw, MSGQ_UI, IPC_NOWAIT), static_cast<ssize_t>(MSGQ_MSG_SIZE));
    msgq_encode(&to_ui, sent_wire);
    EXPECT_EQ(memcmp(raw, sent_wire, MSGQ_WIRE_SIZE), 0);
}

TEST_F(MsgqQueue, SendersFillOnlyTheirFields)
{
    ASSERT_EQ(app_send_message(MSGQ_UI, MSG_UI_CLOSED_VIDREC), 1);
    ASSERT_EQ(msgq_send_value(MSGQ_RECORD_MANAGER, MSG_RECORD_EVENT_STOP, 3, 1), 0);

    msgq_msg_t got;
    memset(&got, 0x5A, sizeof got);
    ASSERT_GT(msgq_recv(&got, MSGQ_UI, 1), 0);
    EXPECT_EQ(got.mtype, MSGQ_UI);
    EXPECT_EQ(got.id, MSG_UI_CLOSED_VIDREC);
    EXPECT_EQ(got.value, 0);
    EXPECT_EQ(got.value2, 0);
    EXPECT_STREQ(got.text, "");

    ASSERT_GT(msgq_recv(&got, MSGQ_RECORD_MANAGER, 1), 0);
    EXPECT_EQ(got.id, MSG_RECORD_EVENT_STOP);
    EXPECT_EQ(got.value, 3);
    EXPECT_EQ(got.value2, 1);
}

TEST_F(MsgqQueue, FlushEmptiesOneTypeOnly)
{
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(msgq_send_value(MSGQ_UI, MSG_UI_REC_NOR, i, 0), 0);
    ASSERT_EQ(msgq_send_value(MSGQ_SYSTEM, MSG_UI_CFG_COMPLETE, 0, 0), 0);

    EXPECT_EQ(msgq_flush(MSGQ_UI), 1);
    msgq_msg_t got{};
    EXPECT_EQ(msgq_recv(&got, MSGQ_UI, 1), -1);
    ASSERT_GT(msgq_recv(&got, MSGQ_SYSTEM, 1), 0);
    EXPECT_EQ(got.id, MSG_UI_CFG_COMPLETE);
}

TEST_F(MsgqQueue, ForeignSizedMessagesDoNotBlockTheReceiver)
{
    send_raw(MSGQ_SYSTEM, 10);   // too short: dropped
    send_raw(MSGQ_SYSTEM, 200);  // too long: cut to the record, not left at the head
    ASSERT_EQ(msgq_send_value(MSGQ_SYSTEM, MSG_POWER_OFF, 0, 0), 0);

    msgq_msg_t got{};
    EXPECT_EQ(msgq_recv(&got, MSGQ_SYSTEM, 1), -1);
    ASSERT_GT(msgq_recv(&got, MSGQ_SYSTEM, 1), 0);
    EXPECT_EQ(got.id, 0x41414141);
    EXPECT_EQ(got.text[63], 0);
    ASSERT_GT(msgq_recv(&got, MSGQ_SYSTEM, 1), 0);
    EXPECT_EQ(got.id, MSG_POWER_OFF);
}

TEST_F(MsgqQueue, RemovedQueueIsWaitedOnAndReopened)
{
    ASSERT_EQ(msgctl(qid, IPC_RMID, nullptr), 0);

    // A blocking receive on a removed queue fails at once; the wrapper waits
    // before it returns, so a caller's retry loop cannot spin.
    msgq_msg_t got{};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(msgq_recv(&got, MSGQ_SYSTEM, 0), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));

    ASSERT_GE(plat_msgget(MSGQ_KEY, 0), 0) << "the queue was opened again";
    ASSERT_EQ(msgq_send_value(MSGQ_SYSTEM, MSG_POWER_OFF, 5, 0), 0);
    ASSERT_GT(msgq_recv(&got, MSGQ_SYSTEM, 1), 0);
    EXPECT_EQ(got.value, 5);
}

}  // namespace
