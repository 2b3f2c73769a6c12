// Readers of the encoder data queue: pop, peek, re-initialisation at the
// pre-buffer and the check after a zero-copy read.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdio>

#include "base/system.log.h"
#include "encoder/encoder.data_queue.h"
#include "encoder/encoder.data_queue_state.h"
#include "encoder/encoder.rate.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"

#define LOG_MODULE "encoder/encoder.data_queue_pop.c"

namespace {

constexpr int POP_ROUNDS = 101;
constexpr uint32_t BACKLOG_REPORT_EVERY = 300;

enum examine_t { EX_DELIVER, EX_SKIP, EX_END_ROUND };

pop_queue_t *reader(int id)
{
    data_queue_t *q = dq.queue;
    return q && id >= 0 && id < DATA_QUEUE_READERS ? q->pop[id] : nullptr;
}

// The record manager's thread sets the flag while the reader's thread pops.
std::atomic_ref<uint8_t> reset_flag(pop_queue_t *r) { return std::atomic_ref<uint8_t>(r->reset); }

bool parking_mode()
{
    uint32_t status = dq_system_status();
    return !(status & DQ_SYSTEM_MODE_NORMAL) && (status & DQ_SYSTEM_MODE_PARKING);
}

// The rate the channel's units are encoded at in the mode.
int channel_fps(int ch, bool parking)
{
    return encoder_rate_in_use(parking ? config_get_park_fps(ch) : config_get_record_fps(ch));
}

uint32_t units_per_second(bool parking)
{
    int units = dq.audio_units.load();
    for (int ch = 0; ch < MAX_CAMERA_CHANNEL; ch++)
        units += channel_fps(ch, parking);
    return units > 0 ? static_cast<uint32_t>(units) : 0;
}

// The event reader starts (audio units + 60) x (P + 1) units behind the
// newest: 60 video units a second, so with one camera or a lower rate the
// clip reaches further back than P + 1 seconds.  Within P + 1 seconds of a
// mode change it starts at the change.
uint32_t wanted_pre_buffer(const pop_queue_t *r)
{
    uint32_t u = units_per_second(parking_mode());
    if (r->session != 1)
        return u;
    int p = dq.pre_event_sec;
    int t = __after_changemode_get_elapse_time();
    vlog(LOG_INFO, "########## [%s:%s] event=> pre buffer second:%d\n", LOG_MODULE, __func__, p);
    if (p + 1 < t)
        return static_cast<uint32_t>((dq.audio_units.load() + 60) * (p + 1));
    if (t <= 0)
        return 0;
    return u * static_cast<uint32_t>(t - 1);
}

void __data_queue_pop_reset(data_queue_t *q, pop_queue_t *r)
{
    uint32_t push = dq_header_get(q->ring, DQH_PUSH_ID);
    uint32_t loop = dq_header_get(q->ring, DQH_LOOP);
    uint32_t end = dq_header_get(q->ring, DQH_VAILD_END) % DQ_QUNIT_COUNT;
    uint32_t valid = dq_valid_now(q->ring, push, end, loop);
    uint32_t pre = wanted_pre_buffer(r);
    uint32_t start = (push + DQ_QUNIT_COUNT - pre % DQ_QUNIT_COUNT) % DQ_QUNIT_COUNT;
    if (valid <= pre) {
        if (valid < pre)
            vlog_fn(LOG_INFO, "%s:%d >> Pop Reset :: Adjust pre_buff to gap_push_vaild :: %u => %u\n", pre,
                    valid);
        // The oldest valid unit comes first (none while the queue is empty).
        pre = valid;
        start = (end + DQ_QUNIT_COUNT - 1) % DQ_QUNIT_COUNT;
    }
    r->pre_buff = static_cast<uint16_t>(pre);
    r->pop_qid = static_cast<uint16_t>(start);
    vlog(LOG_INFO, "=== RE-INIT POP QUEUE[%d] :push:%u/loop:%u, pop:%u, pre_buff:%u(%s) ===\n", r->session,
         push, loop, start, pre, config_get_pre_event_rec() ? "ON" : "OFF");
}

// Re-initialise, then every channel waits for its next I-frame.
void restart(data_queue_t *q, pop_queue_t *r)
{
    __data_queue_pop_reset(q, r);
    std::fill(std::begin(r->force_i), std::end(r->force_i), uint8_t{1});
    r->holding = 0;
    reset_flag(r).store(0);
}

void report_backlog(pop_queue_t *r, uint32_t push, uint32_t loop, uint32_t valid)
{
    if (r->backlog_events++ % BACKLOG_REPORT_EVERY != 0)
        return;
    uint32_t percent = r->gap * 100 / (valid ? valid : 1);
    vlog(LOG_INFO,
         "  ##%s:%3u%%, id:%2d, push:[%4u/%u], pop:[%4u/%u], gap:%4u, pre_buff:%4u, gap_push_vaild:%3u\n",
         " ##Reset", percent, r->session, push, loop, r->pop_qid, loop, r->gap, r->pre_buff, valid);
}

// Every Q-Unit comes from shared memory: its unit must lie inside the ring
// and agree with its own header before anything behind it is read.
bool index_entry_sane(const data_queue_t *q, const pop_queue_t *r, const q_unit_t &u)
{
    if (u.data_size == 0) {
        vlog(LOG_ERR, ">>>>> POP error: [client:%d, pop id:%d, raw size:%ld\n", r->session, r->pop_qid, 0L);
        return false;
    }
    if (u.data_offset < q->ring.ring_start || u.data_offset >= q->ring.ring_limit || u.data_size < FSH_SIZE ||
        u.data_size > q->ring.ring_limit - u.data_offset) {
        vlog(LOG_ERR,
             ">>>>> POP error: [client:%d, pop id:%d] index entry outside the ring: offset:%u, size:%u\n",
             r->session, r->pop_qid, u.data_offset, u.data_size);
        return false;
    }
    return true;
}

bool header_sane(const pop_queue_t *r, const q_unit_t &u, const fsh_t &f, uint32_t push)
{
    if (f.startcode != FSH_STARTCODE) {
        vlog(LOG_ERR, "startcode, id:%d, pop:%d, push:%u\n", r->session, r->pop_qid, push);
        return false;
    }
    if (f.len != u.data_size || FSH_SIZE + f.vl + f.al > u.data_size) {
        vlog(LOG_ERR,
             ">>>>> POP error: [client:%d, pop id:%d] header lengths len:%u vl:%u al:%u, unit size:%u\n",
             r->session, r->pop_qid, f.len, f.vl, f.al, u.data_size);
        return false;
    }
    return true;
}

// A unit the reader's mask or the reader-0 rule keeps from it.
bool filtered_out(const pop_queue_t *r, const fsh_t &f)
{
    if (f.al != 0)
        return false;
    if (!(r->channel_mask & (1u << f.ch)))
        return true;
    if (f.client0_only && r->session != 0) {
        vlog_fn(LOG_INFO, "%s:%d >>>\n");
        return true;
    }
    return false;
}

// Units encoded at another rate than the mode's (just after a mode
// change) are skipped; audio follows the reader's last video decision.
bool rate_rejected(pop_queue_t *r, const fsh_t &f)
{
    bool audio = f.al != 0;
    if (!audio && f.vl <= 11)
        return false;
    uint32_t status = dq_system_status();
    if (!(status & (DQ_SYSTEM_MODE_NORMAL | DQ_SYSTEM_MODE_PARKING)))
        return false;
    int expected = channel_fps(f.ch, !(status & DQ_SYSTEM_MODE_NORMAL));
    if (!audio)
        r->fps_mismatch = f.fps != expected;
    return r->fps_mismatch;
}

// Decodes and checks the unit behind Q-Unit id; false (logged) when it is
// not usable.
bool read_unit(const data_queue_t *q, const pop_queue_t *r, const q_unit_t &u, fsh_t *f)
{
    if (!index_entry_sane(q, r, u))
        return false;
    fsh_decode(q->map + u.data_offset, f);
    return header_sane(r, u, *f, dq_header_get(q->ring, DQH_PUSH_ID));
}

examine_t examine_next(data_queue_t *q, pop_queue_t *r, uint8_t **header, uint32_t *size)
{
    uint32_t next = dq_next_id(r->pop_qid);
    uint32_t push = dq_header_get(q->ring, DQH_PUSH_ID);
    uint32_t loop = dq_header_get(q->ring, DQH_LOOP);
    q_unit_t u{};
    dq_qunit_read(q->ring, next, &u);
    if (!dq_unit_available(next, u.loop, push, loop)) {
        data_queue_wait();
        return EX_END_ROUND;
    }
    r->pop_qid = static_cast<uint16_t>(next);
    uint32_t valid = dq_valid_now(q->ring, push, dq_header_get(q->ring, DQH_VAILD_END), loop);
    r->gap = (push + DQ_QUNIT_COUNT - next) % DQ_QUNIT_COUNT;
    if (r->session == 0)
        dq.gap_percent = static_cast<int>(r->gap * 100 / (valid ? valid : 1));
    // Behind the oldest valid unit: its bytes may already be new ones.
    if (!dq_in_window(q->ring, next)) {
        report_backlog(r, push, loop, valid);
        restart(q, r);
        return EX_END_ROUND;
    }
    fsh_t f{};
    if (!read_unit(q, r, u, &f))
        return EX_END_ROUND;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!dq_in_window(q->ring, next)) {
        restart(q, r);
        return EX_END_ROUND;
    }
    if (filtered_out(r, f))
        return EX_END_ROUND;
    if (rate_rejected(r, f))
        return EX_SKIP;
    uint8_t *unit = q->map + u.data_offset;
    if (r->force_i[f.ch] == 1) {
        if (f.vop == FSH_VOP_I)
            r->force_i[f.ch] = 0;
        else if (f.al != 0)
            fsh_set_i_wait(unit);
        else
            return EX_END_ROUND;
    }
    r->holding = 1;
    r->held_id = static_cast<uint16_t>(next);
    r->held_loop = u.loop;
    r->held_offset = u.data_offset;
    *header = unit;
    *size = u.data_size;
    return EX_DELIVER;
}

}  // namespace

uint32_t data_queue_pop(int id, uint8_t **header)
{
    pop_queue_t *r = reader(id);
    if (!r || !header)
        return 0;
    *header = nullptr;
    r->holding = 0;
    data_queue_t *q = dq.queue;
    for (int round = 1;;) {
        uint8_t reset = reset_flag(r).load();
        if (reset > 1)
            return 0;
        if (reset == 1) {
            data_queue_wait();
            restart(q, r);
        }
        uint32_t size = 0;
        examine_t outcome = examine_next(q, r, header, &size);
        if (outcome == EX_DELIVER)
            return size;
        if (outcome == EX_END_ROUND && round++ >= POP_ROUNDS)
            return 0;
    }
}

int data_queue_pop_still_valid(int id)
{
    pop_queue_t *r = reader(id);
    if (!r || !r->holding)
        return 0;
    const dq_layout_t &ring = dq.queue->ring;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (dq_qunit_get(ring, r->held_id, DQU_LOOP) == r->held_loop &&
        dq_qunit_get(ring, r->held_id, DQU_DATA_OFFSET) == r->held_offset && dq_in_window(ring, r->held_id))
        return 1;
    vlog_fn(LOG_ERR, "%s:%d >> reader %d: unit %d was overwritten while in use, restarting\n", r->session,
            r->held_id);
    r->holding = 0;
    reset_flag(r).store(1);
    return 0;
}

int32_t data_queue_peek_iframe_time(int id)
{
    pop_queue_t *r = reader(id);
    if (!r)
        return 0;
    data_queue_t *q = dq.queue;
    if (reset_flag(r).load() == 1)
        restart(q, r);
    uint32_t at = r->pop_qid;
    for (uint32_t step = 0; step < DQ_QUNIT_COUNT; step++) {
        at = dq_next_id(at);
        q_unit_t u{};
        dq_qunit_read(q->ring, at, &u);
        uint32_t push = dq_header_get(q->ring, DQH_PUSH_ID);
        if (!dq_unit_available(at, u.loop, push, dq_header_get(q->ring, DQH_LOOP)))
            return 0;
        fsh_t f{};
        if (!dq_in_window(q->ring, at) || !read_unit(q, r, u, &f) || filtered_out(r, f))
            continue;
        if ((f.vl != 0 || f.al == 0) && f.vop == FSH_VOP_I)
            return f.sec;
    }
    return 0;
}
