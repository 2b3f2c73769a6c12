// The message record's byte image, the id catalogue, and records sent
// through a real SysV queue under a key of this test process alone.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "system/system.msgq.h"

namespace {

msgq_msg_t sample_record(int32_t mtype)
{
    msgq_msg_t msg{};
    msg.mtype = mtype;
    msg.id = 0x55667788;
    // 63 characters: the longest text that fits with its terminator.
    std::string text(63, 'p');
    text[0] = '/';
    text[62] = 'Z';
    memcpy(msg.text, text.c_str(), text.size() + 1);
    msg.value = 0x0A0B0C0D;
    msg.value2 = -2;
    return msg;
}

std::vector<uint8_t> le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

TEST(MsgqRecord, EveryFieldAtItsOffsetLittleEndian)
{
    msgq_msg_t msg = sample_record(0x11223344);
    uint8_t wire[MSGQ_WIRE_SIZE];
    memset(wire, 0xEE, sizeof wire);
    msgq_encode(&msg, wire);

    std::vector<uint8_t> text(64, 'p');
    text[0] = '/';
    text[62] = 'Z';
    text[63] = 0;
    struct {
        const char *name;
        size_t offset;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"mtype", 0, le32(0x11223344)},  {"id", 4, le32(0x55667788)},      {"text", 8, text},
        {"value", 72, le32(0x0A0B0C0D)}, {"value2", 76, le32(0xFFFFFFFE)},
    };
    size_t covered = 0;
    for (const auto &c : cases) {
        std::vector<uint8_t> got(wire + c.offset, wire + c.offset + c.bytes.size());
        EXPECT_EQ(got, c.bytes) << c.name;
        covered += c.bytes.size();
    }
    EXPECT_EQ(covered, 80u);
    EXPECT_EQ(MSGQ_WIRE_SIZE, 80u);
    EXPECT_EQ(MSGQ_MSG_SIZE, 76u);
}

TEST(MsgqRecord, DecodeRestoresEveryField)
{
    msgq_msg_t sent = sample_record(MSGQ_SYSTEM);
    uint8_t wire[MSGQ_WIRE_SIZE];
    msgq_encode(&sent, wire);
    msgq_msg_t got;
    memset(&got, 0x5A, sizeof got);
    msgq_decode(wire, &got);
    EXPECT_EQ(got.mtype, sent.mtype);
    EXPECT_EQ(got.id, sent.id);
    EXPECT_STREQ(got.text, sent.text);
    EXPECT_EQ(got.value, sent.value);
    EXPECT_EQ(got.value2, sent.value2);
}

TEST(MsgqRecord, TextIsAlwaysTerminatedAt63Characters)
{
    msgq_msg_t msg{};
    memset(msg.text, 'x', sizeof msg.text);  // no terminator at all
    uint8_t wire[MSGQ_WIRE_SIZE];
    msgq_encode(&msg, wire);
    EXPECT_EQ(wire[8 + 63], 0) << "encode must cut the text to 63 characters";

    memset(wire + 8, 'y', 64);  // a peer's text without terminator
    msgq_msg_t got{};
    msgq_decode(wire, &got);
    EXPECT_EQ(strlen(got.text), 63u);
}

TEST(MsgqCatalogue, ReceiversHaveTheirNumbers)
{
    struct {
        int32_t mtype;
        const char *name;
    } const cases[] = {
        {100, "MSGQ_DISK_MANAGER"}, {200, "MSGQ_SYSTEM"},         {300, "MSGQ_EVENT_MANAGER"},
        {500, "MSGQ_AUDIO_REC"},    {600, "MSGQ_RECORD_MANAGER"}, {1900, "MSGQ_VOICE_PLAY"},
        {2000, "MSGQ_UI"},          {2100, "MSGQ_SNAPSHOT"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(msgq_receiver_name(c.mtype), c.name) << c.mtype;
    EXPECT_EQ(msgq_receiver_name(400), nullptr);
    static_assert(MSGQ_KEY == 4753);
}

struct catalogue_entry {
    const char *name;
    int32_t value;
};

#define CATALOGUE_ENTRY(name, value) {#name, (value)},
const catalogue_entry catalogue[] = {MSG_ID_LIST(CATALOGUE_ENTRY)};
#undef CATALOGUE_ENTRY

TEST(MsgqCatalogue, IdsAreUniqueSortedAndNamedFromTheList)
{
    std::set<int32_t> values;
    std::set<std::string> names;
    int32_t previous = 0;
    for (const catalogue_entry &e : catalogue) {
        EXPECT_TRUE(values.insert(e.value).second) << "duplicate value " << e.value;
        EXPECT_TRUE(names.insert(e.name).second) << "duplicate name " << e.name;
        EXPECT_GT(e.value, previous) << e.name << " out of order";
        EXPECT_EQ(std::string(e.name).rfind("MSG_", 0), 0u) << e.name;
        EXPECT_STREQ(msg_id_name(e.value), e.name);
        previous = e.value;
    }
    EXPECT_EQ(values.size(), 104u);
}

TEST(MsgqCatalogue, IdsThatPeersRelyOn)
{
    struct {
        int32_t id;
        int32_t expected;
    } const cases[] = {
        {MSG_DISK_MAN_CLOSE, 104},
        {MSG_POWER_OFF, 201},
        {MSG_POWER_OFF_ALL_INSTANTLY, 202},
        {MSG_EVENT_MANUAL_KEY, 310},
        {MSG_RECORD_CLOSE, 605},
        {MSG_UI_SET_AUTOREC_OFF, 606},
        {MSG_AUDIO_PLAY_QUIT, 1904},
        {MSG_UI_CFG_COMPLETE, 2000},
        {MSG_UI_RECORDER_INITIALIZE, 2001},
        {MSG_UI_CLOSED_VIDREC, 2012},
        {MSG_UI_SET_CAMERA_COUNT, 2028},
        {MSG_UI_SWITCH_RECMODE_RRESTART_PARK, 2039},
        {MSG_UI_REC_CAPEND, 2065},
        {MSG_SNAPSHOT_QUIT, 2101},
        {MSG_UI_LDWS_MODE, 7002},
        {MSG_UI_REC_CRASH, 7015},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.id, c.expected) << msg_id_name(c.id);
    // Gaps in the catalogue are not ids.
    for (int32_t gap : {0, -1, 502, 1903, 2019, 2027, 2038, 2064, 7001, 7016})
        EXPECT_EQ(msg_id_name(gap), nullptr) << gap;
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
    msgq_msg_t to_ui = sample_record(MSGQ_UI);
    msgq_msg_t to_system = sample_record(MSGQ_SYSTEM);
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
