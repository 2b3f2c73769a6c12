// The index rules of the queue: which ids are available, how many units
// are valid, and how the producer wraps and reclaims.
#include <gtest/gtest.h>

#include <vector>

#include "proto/queue_ring.h"

namespace {

TEST(QueueRing, ValidityRule)
{
    struct validity_case {
        const char *name;
        uint32_t id, unit_loop, push_id, header_loop;
        bool available;
    };
    const validity_case cases[] = {
        {"same loop below push", 5, 1, 10, 1, true},
        {"same loop at push", 10, 1, 10, 1, false},
        {"same loop above push", 11, 1, 10, 1, false},
        {"older loop above push", 11, 2, 10, 1, true},
        {"older loop below push (overwritten)", 9, 2, 10, 1, false},
        {"last id of the older loop", 9999, 1, 0, 2, true},
        {"first id right after the wrap", 0, 1, 0, 2, false},
        {"never written", 3, 0, 10, 1, false},
        {"never written above push", 30, 0, 10, 1, false},
        {"16-bit compare of the loop", 4, 0x10001, 10, 1, true},
    };
    for (const validity_case &c : cases)
        EXPECT_EQ(dq_unit_available(c.id, c.unit_loop, c.push_id, c.header_loop), c.available) << c.name;
}

TEST(QueueRing, ValidCountFormula)
{
    struct count_case {
        const char *name;
        uint32_t push_id, vaild_end, vaild_end_loop, header_loop, valid;
    };
    const count_case cases[] = {
        {"same loop", 100, 40, 1, 1, 60},      {"across the id wrap", 30, 9960, 1, 2, 70},
        {"full but one", 9999, 0, 1, 1, 9999}, {"wrap, one unit", 0, 9999, 2, 1, 1},
        {"fresh queue", 0, 0, 0, 1, 0},        {"everything reclaimed", 500, 500, 2, 1, 0},
    };
    for (const count_case &c : cases)
        EXPECT_EQ(dq_valid_count(c.push_id, c.vaild_end, c.vaild_end_loop, c.header_loop), c.valid) << c.name;
}

// A small queue in a plain buffer: ring [64, 64 + 4096), wrap mark at
// 64 + 3072 unless told otherwise, header and index behind.
struct small_queue {
    static constexpr uint32_t START = 64;
    static constexpr uint32_t END = START + 3072;
    std::vector<uint8_t> memory;
    dq_layout_t q{};

    explicit small_queue(uint32_t ring = 4096, uint32_t mark = 3072)
        : memory(START + ring + DQ_HEADER_SIZE + DQ_QUNIT_COUNT * DQ_QUNIT_SIZE + 8)
    {
        // Four-byte aligned words for the atomics.
        uint8_t *base = memory.data() + (4 - reinterpret_cast<uintptr_t>(memory.data()) % 4) % 4;
        q = {base, START, START + ring, START + ring, START + ring + DQ_HEADER_SIZE};
        dq_producer_reset(q, START + mark);
    }

    int push(uint32_t size, uint8_t fill)
    {
        std::vector<uint8_t> bytes(size, fill);
        dq_unit_parts_t parts{{bytes.data(), nullptr, nullptr}, {size, 0, 0}, 0, 0};
        return dq_producer_push(q, parts);
    }

    uint32_t header(uint32_t field) const { return dq_header_get(q, field); }
    uint32_t unit(uint32_t id, uint32_t field) const { return dq_qunit_get(q, id, field); }
};

TEST(QueueRing, HeaderAndIndexWordsSitAtTheirOffsets)
{
    small_queue s;
    s.push(100, 0x11);
    const uint8_t *h = s.q.base + s.q.header_offset;
    auto word = [](const uint8_t *p) {
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
    };
    EXPECT_EQ(word(h + 0), small_queue::START + 100);  // write_offset
    EXPECT_EQ(word(h + 4), 1u);                        // push_id
    EXPECT_EQ(word(h + 8), 0u);                        // reserved
    EXPECT_EQ(word(h + 12), 0u);                       // vaild_end
    EXPECT_EQ(word(h + 16), small_queue::END);         // end_offset
    EXPECT_EQ(word(h + 20), 1u);                       // loop
    dq_unit_parts_t parts{{h, nullptr, nullptr}, {8, 0, 0}, 7, 9};
    dq_producer_push(s.q, parts);
    const uint8_t *u1 = s.q.base + s.q.qunit_offset + DQ_QUNIT_SIZE;
    EXPECT_EQ(word(u1 + 0), 7u);                         // vop
    EXPECT_EQ(word(u1 + 4), 9u);                         // gop
    EXPECT_EQ(word(u1 + 8), 1u);                         // loop
    EXPECT_EQ(word(u1 + 12), small_queue::START + 100);  // data_offset
    EXPECT_EQ(word(u1 + 16), 8u);                        // data_size
}

TEST(QueueRing, UnitPassingTheWrapMarkIsWrittenWholeAndTheNextStartsAtTheRingStart)
{
    small_queue s;
    for (int i = 0; i < 3; i++)
        s.push(1000, static_cast<uint8_t>(i + 1));
    ASSERT_EQ(s.header(DQH_WRITE_OFFSET), small_queue::START + 3000);
    int last = s.push(500, 0x44);  // runs from 3000 to 3500, past the mark at 3072
    ASSERT_EQ(last, 3);
    EXPECT_EQ(s.unit(3, DQU_DATA_OFFSET), small_queue::START + 3000);
    EXPECT_EQ(s.q.base[small_queue::START + 3499], 0x44);
    EXPECT_EQ(s.header(DQH_WRITE_OFFSET), small_queue::START);
    // The next unit covers the oldest one: it is reclaimed before the write.
    s.push(200, 0x55);
    EXPECT_EQ(s.header(DQH_VAILD_END), 1u);
    EXPECT_EQ(s.unit(4, DQU_DATA_OFFSET), small_queue::START);
    EXPECT_EQ(dq_valid_now(s.q, s.header(DQH_PUSH_ID), s.header(DQH_VAILD_END), s.header(DQH_LOOP)), 4u);
}

TEST(QueueRing, ReclaimCoversEveryOverlappedUnit)
{
    small_queue s;
    for (int i = 0; i < 30; i++)
        s.push(100, 0x10);  // 0..3000
    s.push(100, 0x11);      // 3000..3100 passes the mark
    ASSERT_EQ(s.header(DQH_WRITE_OFFSET), small_queue::START);
    s.push(350, 0x12);  // covers units 0..3
    EXPECT_EQ(s.header(DQH_VAILD_END), 4u);
    s.push(50, 0x13);  // 350..400 meets no valid unit (unit 4 starts at 400)
    EXPECT_EQ(s.header(DQH_VAILD_END), 4u);
    s.push(1, 0x14);  // 400..401 covers unit 4
    EXPECT_EQ(s.header(DQH_VAILD_END), 5u);
}

TEST(QueueRing, IdWrapsFrom9999To0AndTheLoopFlips)
{
    small_queue s(16384, 15000);  // room for every id: the id space runs full first
    for (uint32_t i = 0; i < DQ_QUNIT_COUNT - 1; i++)
        s.push(1, 0x20);
    ASSERT_EQ(s.header(DQH_PUSH_ID), DQ_QUNIT_COUNT - 1);
    ASSERT_EQ(s.header(DQH_LOOP), 1u);
    EXPECT_EQ(s.push(1, 0x21), 9999);
    EXPECT_EQ(s.header(DQH_PUSH_ID), 0u);
    EXPECT_EQ(s.header(DQH_LOOP), 2u);
    EXPECT_TRUE(dq_unit_available(9999, s.unit(9999, DQU_LOOP), 0, 2));
    // The id space never fills: the oldest id was given up for the new one.
    EXPECT_EQ(dq_valid_now(s.q, 0, s.header(DQH_VAILD_END), 2), DQ_QUNIT_COUNT - 1);
    EXPECT_EQ(s.push(1, 0x22), 0);
    EXPECT_EQ(s.unit(0, DQU_LOOP), 2u);
    for (int i = 0; i < 10000; i++)
        s.push(1, 0x23);
    EXPECT_EQ(s.header(DQH_LOOP), 1u);
}

TEST(QueueRing, RefusesUnitsThatCannotFit)
{
    small_queue s;
    EXPECT_EQ(s.push(0, 0), -1);
    EXPECT_EQ(s.push(4097, 0), -1);
    EXPECT_EQ(s.header(DQH_PUSH_ID), 0u);
}

}  // namespace
