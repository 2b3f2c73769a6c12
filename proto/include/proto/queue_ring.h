// The byte layout of an encoder data queue (ring, header, Q-Unit index) and
// the ring rules both sides follow.  The encoder device writes it into the
// mapping it shares with the recorder; the recorder reads it there and
// writes its own copy for the streaming server.  Header-only, so the
// simulated encoder device writes the very same layout.
//
// Fields are 32-bit little-endian words at fixed offsets, read and written
// as atomics in place: the producer publishes a unit with release stores,
// readers take it with acquire loads.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "queue words are read in place as little endian");

// Main queue mapping of the encoder device.
constexpr uint32_t DQ_MAP_SIZE = 0x2D00000;
constexpr uint32_t DQ_RING_SIZE = 0x2C00000;
constexpr uint32_t DQ_HEADER_OFFSET = 0x2C00000;
constexpr uint32_t DQ_QUNIT_OFFSET = 0x2C00018;
// A unit is shorter than 1 MiB (the FSH length has 20 bits); the wrap mark
// leaves room for one behind it.
constexpr uint32_t DQ_MAX_UNIT = 0x100000;
constexpr uint32_t DQ_END_OFFSET = DQ_RING_SIZE - DQ_MAX_UNIT;

constexpr uint32_t DQ_HEADER_SIZE = 24;
constexpr uint32_t DQ_QUNIT_SIZE = 20;
constexpr uint32_t DQ_QUNIT_COUNT = 10000;

// data_queue_header_t word offsets.
constexpr uint32_t DQH_WRITE_OFFSET = 0;
constexpr uint32_t DQH_PUSH_ID = 4;
constexpr uint32_t DQH_RESERVED = 8;
constexpr uint32_t DQH_VAILD_END = 12;
constexpr uint32_t DQH_END_OFFSET = 16;
constexpr uint32_t DQH_LOOP = 20;

// q_unit_t word offsets.
constexpr uint32_t DQU_VOP = 0;
constexpr uint32_t DQU_GOP = 4;
constexpr uint32_t DQU_LOOP = 8;
constexpr uint32_t DQU_DATA_OFFSET = 12;
constexpr uint32_t DQU_DATA_SIZE = 16;

struct data_queue_header_t {
    uint32_t write_offset;
    uint32_t push_id;
    uint32_t reserved;
    uint32_t vaild_end;
    uint32_t end_offset;
    uint32_t loop;
};

struct q_unit_t {
    uint32_t vop;
    uint32_t gop;
    uint32_t loop;  // header loop when written; 0 = never written
    uint32_t data_offset;
    uint32_t data_size;
};

// Where one queue lies in its memory: offsets from base.  Units live in
// [ring_start, ring_limit); a unit starts below the header's end_offset.
struct dq_layout_t {
    uint8_t *base;
    uint32_t ring_start;
    uint32_t ring_limit;
    uint32_t header_offset;
    uint32_t qunit_offset;
};

inline dq_layout_t dq_main_layout(uint8_t *base)
{
    return {base, 0, DQ_RING_SIZE, DQ_HEADER_OFFSET, DQ_QUNIT_OFFSET};
}

inline std::atomic_ref<uint32_t> dq_word(const dq_layout_t &q, uint32_t offset)
{
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(q.base + offset));
}

inline uint32_t dq_header_get(const dq_layout_t &q, uint32_t field)
{
    return dq_word(q, q.header_offset + field).load(std::memory_order_acquire);
}

inline void dq_header_set(const dq_layout_t &q, uint32_t field, uint32_t value)
{
    dq_word(q, q.header_offset + field).store(value, std::memory_order_release);
}

inline uint32_t dq_qunit_get(const dq_layout_t &q, uint32_t id, uint32_t field)
{
    return dq_word(q, q.qunit_offset + id * DQ_QUNIT_SIZE + field).load(std::memory_order_acquire);
}

inline void dq_qunit_set(const dq_layout_t &q, uint32_t id, uint32_t field, uint32_t value)
{
    dq_word(q, q.qunit_offset + id * DQ_QUNIT_SIZE + field).store(value, std::memory_order_release);
}

inline void dq_header_read(const dq_layout_t &q, data_queue_header_t *h)
{
    h->write_offset = dq_header_get(q, DQH_WRITE_OFFSET);
    h->push_id = dq_header_get(q, DQH_PUSH_ID);
    h->reserved = dq_header_get(q, DQH_RESERVED);
    h->vaild_end = dq_header_get(q, DQH_VAILD_END);
    h->end_offset = dq_header_get(q, DQH_END_OFFSET);
    h->loop = dq_header_get(q, DQH_LOOP);
}

inline void dq_qunit_read(const dq_layout_t &q, uint32_t id, q_unit_t *u)
{
    u->vop = dq_qunit_get(q, id, DQU_VOP);
    u->gop = dq_qunit_get(q, id, DQU_GOP);
    u->loop = dq_qunit_get(q, id, DQU_LOOP);
    u->data_offset = dq_qunit_get(q, id, DQU_DATA_OFFSET);
    u->data_size = dq_qunit_get(q, id, DQU_DATA_SIZE);
}

inline uint32_t dq_next_id(uint32_t id) { return id + 1 >= DQ_QUNIT_COUNT ? 0 : id + 1; }

// Unit id i is available to readers when, with its loop equal to the
// header's, i is below push_id, otherwise above it (16-bit comparisons).
// A Q-Unit that was never written (loop 0) is never available.
inline bool dq_unit_available(uint32_t id, uint32_t unit_loop, uint32_t push_id, uint32_t header_loop)
{
    auto i = static_cast<uint16_t>(id);
    auto push = static_cast<uint16_t>(push_id);
    if (static_cast<uint16_t>(unit_loop) == 0)
        return false;
    if (static_cast<uint16_t>(unit_loop) == static_cast<uint16_t>(header_loop))
        return i < push;
    return i > push;
}

// Number of valid units (gap_push_vaild).  An empty queue (the unit at
// vaild_end never written) holds none.
inline uint32_t dq_valid_count(uint32_t push_id, uint32_t vaild_end, uint32_t vaild_end_loop,
                               uint32_t header_loop)
{
    auto push = static_cast<uint16_t>(push_id);
    auto end = static_cast<uint16_t>(vaild_end);
    // vaild_end on push_id is an empty queue: the producer never fills
    // all 10000 ids.
    if (static_cast<uint16_t>(vaild_end_loop) == 0 || push == end)
        return 0;
    if (static_cast<uint16_t>(vaild_end_loop) == static_cast<uint16_t>(header_loop))
        return static_cast<uint32_t>(push - end);
    return static_cast<uint32_t>(push + DQ_QUNIT_COUNT - end);
}

inline uint32_t dq_valid_now(const dq_layout_t &q, uint32_t push_id, uint32_t vaild_end, uint32_t header_loop)
{
    if (vaild_end >= DQ_QUNIT_COUNT)
        return 0;
    return dq_valid_count(push_id, vaild_end, dq_qunit_get(q, vaild_end, DQU_LOOP), header_loop);
}

// True while unit id still lies in the valid window [vaild_end, push_id).
inline bool dq_in_window(const dq_layout_t &q, uint32_t id)
{
    uint32_t push = dq_header_get(q, DQH_PUSH_ID);
    uint32_t end = dq_header_get(q, DQH_VAILD_END);
    uint32_t valid = dq_valid_now(q, push, end, dq_header_get(q, DQH_LOOP));
    return end < DQ_QUNIT_COUNT && (id + DQ_QUNIT_COUNT - end) % DQ_QUNIT_COUNT < valid;
}

// Producer side.  A fresh queue: nothing valid, writing starts at the
// ring start, loop 1.
inline void dq_producer_reset(const dq_layout_t &q, uint32_t end_offset)
{
    memset(q.base + q.qunit_offset, 0, DQ_QUNIT_COUNT * DQ_QUNIT_SIZE);
    dq_header_set(q, DQH_WRITE_OFFSET, q.ring_start);
    dq_header_set(q, DQH_PUSH_ID, 0);
    dq_header_set(q, DQH_RESERVED, 0);
    dq_header_set(q, DQH_VAILD_END, 0);
    dq_header_set(q, DQH_END_OFFSET, end_offset);
    dq_header_set(q, DQH_LOOP, 1);
}

// One unit to append: up to three byte blocks written back to back.
struct dq_unit_parts_t {
    const uint8_t *data[3];
    uint32_t size[3];
    uint32_t vop;
    uint32_t gop;
};

inline uint32_t dq_parts_size(const dq_unit_parts_t &parts)
{
    return parts.size[0] + parts.size[1] + parts.size[2];
}

// Advances vaild_end past every unit that the bytes [w, w + n) will cover,
// and past the oldest unit when the id space is full, so no reader is
// handed a unit while its bytes are being replaced.
inline void dq_producer_reclaim(const dq_layout_t &q, uint32_t w, uint32_t n)
{
    uint32_t push = dq_header_get(q, DQH_PUSH_ID);
    uint32_t loop = dq_header_get(q, DQH_LOOP);
    uint32_t end = dq_header_get(q, DQH_VAILD_END);
    for (uint32_t valid = dq_valid_now(q, push, end, loop); valid > 0; --valid) {
        uint32_t offset = dq_qunit_get(q, end, DQU_DATA_OFFSET);
        uint32_t size = dq_qunit_get(q, end, DQU_DATA_SIZE);
        bool covered = offset < w + n && w < offset + size;
        if (!covered && valid < DQ_QUNIT_COUNT - 1)
            break;
        end = dq_next_id(end);
        dq_header_set(q, DQH_VAILD_END, end);
    }
    // The reclaim must be visible before the first byte changes.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Appends one unit: reclaim what the new bytes cover, write the bytes,
// then the Q-Unit, then the header fields.  Returns the unit's id, or -1
// when the unit does not fit the ring.
inline int dq_producer_push(const dq_layout_t &q, const dq_unit_parts_t &parts)
{
    uint32_t n = dq_parts_size(parts);
    uint32_t w = dq_header_get(q, DQH_WRITE_OFFSET);
    uint32_t end_offset = dq_header_get(q, DQH_END_OFFSET);
    if (n == 0 || w < q.ring_start || w >= end_offset || end_offset > q.ring_limit || n > q.ring_limit - w)
        return -1;
    dq_producer_reclaim(q, w, n);
    uint32_t at = w;
    for (int i = 0; i < 3; i++) {
        if (parts.size[i])
            memcpy(q.base + at, parts.data[i], parts.size[i]);
        at += parts.size[i];
    }
    uint32_t id = dq_header_get(q, DQH_PUSH_ID);
    uint32_t loop = dq_header_get(q, DQH_LOOP);
    dq_qunit_set(q, id, DQU_VOP, parts.vop);
    dq_qunit_set(q, id, DQU_GOP, parts.gop);
    dq_qunit_set(q, id, DQU_DATA_OFFSET, w);
    dq_qunit_set(q, id, DQU_DATA_SIZE, n);
    dq_qunit_set(q, id, DQU_LOOP, loop);
    dq_header_set(q, DQH_WRITE_OFFSET, w + n < end_offset ? w + n : q.ring_start);
    if (id + 1 >= DQ_QUNIT_COUNT) {
        dq_header_set(q, DQH_LOOP, loop == 1 ? 2 : 1);
        dq_header_set(q, DQH_PUSH_ID, 0);
    } else {
        dq_header_set(q, DQH_PUSH_ID, id + 1);
    }
    return static_cast<int>(id);
}
