// The copy queue for the streaming server in shared memory 1234: its
// initial header, unit layout, wrap and id wrap, read from the segment as
// the outside reader sees it.
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "data_queue_fixture.h"

namespace {

// Checks the copy ring by attaching its shared memory segment read-only and reading header, index
// entries and data at their offsets, while pushes go through the queue's own functions. The
// fixture closes the queue its base opened and opens it again with the copy ring, under an IPC key
// offset that has to stay set until the segment is removed. One test follows a single unit byte by
// byte, the other fills the ring until the write offset and then the id start over.
class RtspCopyTest : public DataQueueTest {
protected:
    void SetUp() override
    {
        // A key range of this test's own, never the machine's 1234.
        setenv("SIM_IPC_KEY_OFFSET", std::to_string(0x5100000 + getpid() % 0x10000).c_str(), 1);
        DataQueueTest::SetUp();
        data_queue_close();
        ASSERT_EQ(data_queue_init(1, hal_encoder_fd(), 5), 1);
        // Flags of 0 create nothing, so a valid id shows that data_queue_init made the segment.
        int id = plat_shmget(RTSP_QUEUE_SHM_KEY, RTSP_QUEUE_SHM_SIZE, 0);
        ASSERT_GE(id, 0);
        segment = static_cast<uint8_t *>(shmat(id, nullptr, SHM_RDONLY));
        ASSERT_NE(segment, reinterpret_cast<uint8_t *>(-1));
        copy = {segment, RTSP_RING_START, RTSP_HEADER_OFFSET, RTSP_HEADER_OFFSET, RTSP_QUNIT_OFFSET};
    }

    // The segment is looked up again by its key, so the key offset is cleared last. System V
    // shared memory outlives the process unless it is removed like this.
    void TearDown() override
    {
        DataQueueTest::TearDown();
        shmdt(segment);
        int id = plat_shmget(RTSP_QUEUE_SHM_KEY, RTSP_QUEUE_SHM_SIZE, 0);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
        unsetenv("SIM_IPC_KEY_OFFSET");
    }

    // Pushes a filled payload on channel 1 with a fixed time. The 250000 microseconds must come
    // back as 250 in the header's msec.
    int push_copy(uint32_t length, int vop = 1)
    {
        std::vector<uint8_t> bytes(length, 0x3C);
        struct timeval t {
            1700000000, 250000
        };
        return data_queue_push_rtsp(bytes.data(), length, 1, FSH_CODEC_VIDEO, vop, 2, 30, &t);
    }

    uint32_t head(uint32_t field) const { return dq_header_get(copy, field); }

    uint8_t *segment = nullptr;
    dq_layout_t copy{};
};

TEST_F(RtspCopyTest, InitialHeaderAndFirstUnit)
{
    EXPECT_EQ(head(DQH_WRITE_OFFSET), 0x500000u);
    EXPECT_EQ(head(DQH_PUSH_ID), 0u);
    EXPECT_EQ(head(DQH_RESERVED), 0u);
    EXPECT_EQ(head(DQH_VAILD_END), 0u);
    EXPECT_EQ(head(DQH_END_OFFSET), 0x1300000u);
    EXPECT_EQ(head(DQH_LOOP), 1u);

    ASSERT_EQ(push_copy(1000), 1);
    EXPECT_EQ(dq_qunit_get(copy, 0, DQU_DATA_OFFSET), 0x500000u);
    // 1000 payload bytes plus the 72-byte header. The write offset moves on by the same 1072.
    EXPECT_EQ(dq_qunit_get(copy, 0, DQU_DATA_SIZE), 1072u);
    EXPECT_EQ(dq_qunit_get(copy, 0, DQU_LOOP), 1u);
    // The index entry holds 0 here although the unit was pushed with vop 1, which the header below
    // does carry.
    EXPECT_EQ(dq_qunit_get(copy, 0, DQU_VOP), 0u);
    EXPECT_EQ(dq_qunit_get(copy, 0, DQU_GOP), 0u);
    EXPECT_EQ(head(DQH_WRITE_OFFSET), 0x500000u + 1072);
    EXPECT_EQ(head(DQH_PUSH_ID), 1u);
    fsh_t f{};
    fsh_decode(segment + 0x500000, &f);
    EXPECT_EQ(f.startcode, FSH_STARTCODE);
    EXPECT_EQ(f.len, 1072u);
    EXPECT_EQ(f.vl, 1000u);
    EXPECT_EQ(f.al, 0u);
    EXPECT_EQ(f.ch, 1);
    EXPECT_EQ(f.res, 2);
    EXPECT_EQ(f.fps, 30);
    EXPECT_EQ(f.vop, 1);
    EXPECT_EQ(f.host_built, 1);
    EXPECT_EQ(f.sec, 1700000000);
    EXPECT_EQ(f.msec, 250);
    EXPECT_EQ(segment[0x500000 + 72 + 999], 0x3C);

    uint8_t one = 0;
    struct timeval t {};
    // Null data and a payload one byte above the limit are refused with 0. The last call has valid
    // data but goes to the hls queue, which takes nothing in this setup.
    EXPECT_EQ(data_queue_push_rtsp(nullptr, 10, 0, 1, 0, 0, 30, &t), 0);
    EXPECT_EQ(data_queue_push_rtsp(&one, FSH_MAX_VL + 1, 0, 1, 0, 0, 30, &t), 0);
    EXPECT_EQ(data_queue_push_hls(&one, 1, 0, 1, 0, 0, 30, &t), 0);
}

TEST_F(RtspCopyTest, WrapsAtTheMarkAndAtId9999)
{
    const uint32_t payload = 500000;
    // The push comes before the check because a fresh ring already has its write offset at the
    // start. With the offsets seen in the first test the ring spans 14680064 bytes, so the 30th
    // unit of 500072 bytes starts at 14502088, before the mark, and ends behind it.
    do {
        ASSERT_EQ(push_copy(payload), 1);
    } while (head(DQH_WRITE_OFFSET) != RTSP_RING_START);
    // The push id names the next unit to be written, so the newest one is one below it.
    uint32_t last = head(DQH_PUSH_ID) - 1;
    uint32_t last_offset = dq_qunit_get(copy, last, DQU_DATA_OFFSET);
    EXPECT_LT(last_offset, RTSP_END_OFFSET);
    EXPECT_GE(last_offset + payload + FSH_SIZE, RTSP_END_OFFSET);  // written whole past the mark
    ASSERT_EQ(push_copy(payload), 1);
    uint32_t wrapped = head(DQH_PUSH_ID) - 1;
    EXPECT_EQ(dq_qunit_get(copy, wrapped, DQU_DATA_OFFSET), RTSP_RING_START);
    // What the new unit covers was given up before it was written.
    uint32_t oldest = head(DQH_VAILD_END);
    // The wrapped unit covers the first 500072 bytes, so the unit that began at the ring start is
    // gone and the oldest one left may begin right behind them.
    EXPECT_GE(dq_qunit_get(copy, oldest, DQU_DATA_OFFSET), RTSP_RING_START + payload + FSH_SIZE);

    // Tiny units use up the remaining ids quickly. After 9999 the id returns to 0 and the loop
    // count rises to 2.
    while (head(DQH_PUSH_ID) != 0)
        ASSERT_EQ(push_copy(10, 0), 1);
    EXPECT_EQ(head(DQH_LOOP), 2u);
    EXPECT_EQ(dq_qunit_get(copy, 9999, DQU_LOOP), 1u);
    // Id 9999 of loop 1 is still readable with the push id at 0 in loop 2, so ids cannot be
    // compared without their loops.
    EXPECT_TRUE(dq_unit_available(9999, 1, 0, 2));
}

}  // namespace
