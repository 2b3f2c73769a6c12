// The snapshot module: a request only marks it busy, its thread and
// messages on MSGQ_SNAPSHOT, the copy buffer and the unit rings.
#include <gtest/gtest.h>

#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "encoder/encoder.snapshot.h"
#include "platform/platform.h"
#include "system/core/system.msgq.h"

namespace {

// Checks the snapshot module from outside, through its return values, its busy flag and the
// message queue it shares with its thread. The fixture gives the test process a private directory
// and IPC key range, so its queue is not mixed up with another process's. As long as the module is
// not initialised no thread receives, and the tests can read the sent messages themselves; after
// that they can just count what is waiting. The long test walks through one whole life of the
// module: before init, running with buffers, and after deinit.
class Snapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it has to be writable.
        char pattern[] = "/tmp/snapshot_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("SIM_ROOT", root.c_str(), 1);
        // The environment must be in place before the platform is selected and the queue is
        // created, since the queue's key depends on the offset. Shifting the process id by 8 bits
        // leaves room for keys near the base.
        setenv("SIM_IPC_KEY_OFFSET", std::to_string((static_cast<long>(getpid()) << 8) + 0x71).c_str(), 1);
        ASSERT_EQ(system(("mkdir -p " + root + "/sim").c_str()), 0);
        ASSERT_EQ(platform_select("sim"), 0);
        ASSERT_EQ(msgq_init(), 1);
        msgq_flush(MSGQ_SNAPSHOT);
    }

    void TearDown() override
    {
        // The queue outlives the process unless it is removed, and it can be found just as long as
        // the key offset is still set.
        int qid = plat_msgget(MSGQ_KEY, 0);
        if (qid >= 0)
            msgctl(qid, IPC_RMID, nullptr);
        unsetenv("SIM_IPC_KEY_OFFSET");
        ASSERT_EQ(system(("rm -rf " + root).c_str()), 0);
    }

    // Reading takes the messages out, so a second call finds those sent since the first.
    static std::vector<int32_t> queued()
    {
        std::vector<int32_t> ids;
        msgq_msg_t m{};
        while (msgq_recv(&m, MSGQ_SNAPSHOT, 1) > 0)
            ids.push_back(m.id);
        return ids;
    }

    // Messages in the queue (only this test's receiver uses it).
    static msgqnum_t waiting()
    {
        struct msqid_ds info {};
        int qid = plat_msgget(MSGQ_KEY, 0);
        // A queue that cannot be read gives 99, so a lookup failure can never look like an empty
        // queue.
        return qid >= 0 && msgctl(qid, IPC_STAT, &info) == 0 ? info.msg_qnum : 99;
    }

    std::string root;
};

}  // namespace

TEST_F(Snapshot, EveryRequestLeavesTheModuleBusy)
{
    // The kind makes no difference, not even an unknown 7: the calls return 0 and the busy flag
    // stays up between them.
    for (int kind : {1, 0, 7}) {
        EXPECT_EQ(EncoderSnapshotCapture(kind, 3), 0) << kind;
        EXPECT_EQ(EncoderSnapshotTake(kind, 3), 0) << kind;
        EXPECT_EQ(EncoderSnapshotBusy(), 1) << kind;
    }
    EXPECT_TRUE(queued().empty()) << "a request sends nothing";
}

TEST_F(Snapshot, RequestAndQuitGoToTheSnapshotThreadsQueue)
{
    EXPECT_EQ(EncoderSnapshotRequest(), 0);
    EXPECT_EQ(EncoderSnapshotQuit(), 0);
    // Compared as a list, so the order of sending counts too.
    EXPECT_EQ(queued(), (std::vector<int32_t>{MSG_SNAPSHOT_TAKE, MSG_SNAPSHOT_QUIT}));
}

TEST_F(Snapshot, BuffersExistOnlyWhileTheModuleIsInitialised)
{
    const uint8_t unit[4] = {1, 2, 3, 4};
    // The module refuses data before init: 0 for the copy and -1 for the ring index.
    EXPECT_EQ(EncoderSnapshotCopy(unit, 4), 0) << "no copy buffer";
    EncoderSnapshotStoreUnit(0, unit, 4);
    EXPECT_EQ(EncoderSnapshotRingIndex(0), -1) << "no ring";

    // The thread takes what was queued before it started away first, then
    // serves the queue until it is stopped.
    EXPECT_EQ(EncoderSnapshotRequest(), 0);
    ASSERT_EQ(EncoderSnapshotInit(), 1);
    // One deadline of 10 seconds covers both waits below, so a dead thread makes the test fail
    // instead of hang.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && waiting() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(waiting(), 0u) << "the earlier request was drained";
    // Nothing but the thread receives the snapshot queue.
    EXPECT_EQ(EncoderSnapshotRequest(), 0);
    // An empty queue is not enough here. The message leaves it before the thread has acted on it,
    // so the busy flag is awaited as well.
    while (std::chrono::steady_clock::now() < end && (waiting() > 0 || !EncoderSnapshotBusy()))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(waiting(), 0u) << "the thread took the request";
    EXPECT_EQ(EncoderSnapshotBusy(), 1) << "the thread took the request";

    std::vector<uint8_t> big(SNAPSHOT_COPY_SIZE + 1, 7);
    // The limit is inclusive: exactly the buffer size is accepted and one byte more is refused.
    // The accepted whole buffer comes last, which is why the length read afterwards is the full
    // size.
    struct {
        const char *name;
        const uint8_t *data;
        int32_t length;
        int result;
    } copies[] = {
        {"a unit", unit, 4, 1},
        {"no data", nullptr, 4, 0},
        {"no length", unit, 0, 0},
        {"larger than the buffer", big.data(), SNAPSHOT_COPY_SIZE + 1, 0},
        {"the whole buffer", big.data(), SNAPSHOT_COPY_SIZE, 1},
    };
    for (const auto &c : copies)
        EXPECT_EQ(EncoderSnapshotCopy(c.data, c.length), c.result) << c.name;
    EXPECT_EQ(EncoderSnapshotCopyLength(), SNAPSHOT_COPY_SIZE);

    // Fifteen slots, then slot 0 of the same ring again.
    for (int32_t i = 1; i <= SNAPSHOT_RING_SLOTS; i++)
        EncoderSnapshotStoreUnit(1, big.data(), i * 100);
    // A full ring shows 15 and not 0. The next store goes back to slot 0 and leaves the index at
    // 1, while slot 14 keeps its 1500 bytes.
    EXPECT_EQ(EncoderSnapshotRingIndex(1), SNAPSHOT_RING_SLOTS);
    EncoderSnapshotStoreUnit(1, unit, 4);
    EXPECT_EQ(EncoderSnapshotRingIndex(1), 1);
    EXPECT_EQ(EncoderSnapshotRingLength(1, 0), 4);
    EXPECT_EQ(EncoderSnapshotRingLength(1, 14), 1500);
    EXPECT_EQ(EncoderSnapshotRingIndex(0), 0) << "the other ring is untouched";
    EncoderSnapshotStoreUnit(1, big.data(), SNAPSHOT_SLOT_SIZE + 1);
    EXPECT_EQ(EncoderSnapshotRingIndex(1), 1) << "a unit larger than a slot is not stored";

    // The results below match those before init, so the buffers are gone, and the quit message
    // must have been taken by the time this returns.
    EXPECT_EQ(EncoderSnapshotDeinit(), 1);
    EXPECT_EQ(EncoderSnapshotCopy(unit, 4), 0);
    EXPECT_EQ(EncoderSnapshotRingIndex(1), -1);
    EXPECT_EQ(waiting(), 0u) << "the thread took the quit";
}

// Needs no EncoderSnapshotInit.
TEST_F(Snapshot, UnsupportedCaptureIsReported) { EXPECT_EQ(EncoderSnapshotReportUnsupported(2), 1); }
