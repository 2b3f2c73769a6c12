// Record manager: status word, record commands and the frame readers.
#include "record/manager/record.manager.h"

#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstring>

#include "disk/disk.manager.h"
#include "disk/disk.peers.h"
#include "encoder/encoder.data_queue.h"
#include "proto/queue_ring.h"
#include "platform/platform.h"
#include "base/qva_malloc.h"
#include "base/qva_time.h"
#include "record/peers/record.peers.h"
#include "record/manager/record.write_avi.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "system/speaker/system.io.speaker.h"
#include "base/system.log.h"
#include "system/core/system.running.h"
#include "system/core/system.msgq.h"
#include "system/core/system.wdt.h"

// Recording is driven by one manager thread, which takes commands from a message queue, and by
// reader threads, which pop encoder units and pass them to the AVI writers or the streaming
// queues. The send functions post commands that the manager carries out later. The threads meet in
// the atomic status word and in the pop ids. An event clip ends by a handshake: the manager swaps
// the event bit for the flushing bit, and the event reader closes the clip and clears it.
// init_recoding has to come first, as it allocates the state they all use.
#define LOG_MODULE "record/record.manager.c"

namespace {

// Null until init_recoding has run. The exported getters test for that; the internal helpers, such
// as status(), do not.
record_manager_t *record_manager = nullptr;
// Nonzero keeps on_event_stop from reopening the normal file.
volatile int record_hold = 0;
// Keeps a repeated ready message from opening a second network queue.
int net_queue_opened = 0;
// Held by a reader from its pop to the end of its write, and by the
// manager while it opens or closes that reader's pop queue, so a queue is
// never freed under a reader that is still popping from it.
pthread_mutex_t normal_reader_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t event_reader_lock = PTHREAD_MUTEX_INITIALIZER;

// Each reader copies its unit out of the ring before writing it, so a unit
// the encoder overwrites meanwhile is dropped instead of written torn.
enum reader_slot { READER_NORMAL, READER_EVENT, READER_NET, READERS };
// Allocated in init_recoding and kept from then on. Each reader has its own buffer, so copying
// needs no lock between readers. A null entry makes pop_unit drop that reader's units.
uint8_t *unit_copy[READERS];

constexpr int READER_IDLE_MS = 500;
constexpr int WRITE_WDT_TICKS = 18;
constexpr int FLUSH_STEP_MS = 10;
constexpr int CLOSE_FLUSH_WAIT_MS = 5000;  // the clip ends at its next unit

uint32_t status(void) { return __atomic_load_n(&record_manager->status, __ATOMIC_SEQ_CST); }

// The bits change in one atomic step, so a bit that another thread sets or clears at the same
// moment is not lost.
void status_set(uint32_t bits) { __atomic_fetch_or(&record_manager->status, bits, __ATOMIC_SEQ_CST); }

void status_clear(uint32_t bits) { __atomic_fetch_and(&record_manager->status, ~bits, __ATOMIC_SEQ_CST); }

void status_store(uint32_t value) { __atomic_store_n(&record_manager->status, value, __ATOMIC_SEQ_CST); }

// The mode bits are replaced as a group, so the old mode does not stay set beside the new one.
void set_mode_bit(uint32_t mode) { status_store((status() & ~SYSTEM_MODE_MASK) | mode); }

// The monotonic clock keeps a change of the wall clock from stretching or cutting the flush
// deadline.
int64_t mono_ms(void)
{
    struct timespec ts {};
    plat_clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

int network_enable(void) { return device_info_get_network_enable(); }

// No event reader runs when the network streaming copy takes its place.
int event_reader_exists(void) { return network_enable() != 1; }

bool driving(void) { return (status() & SYSTEM_MODE_NORMAL) != 0; }

sys_config_t *config(void) { return get_system_config(); }

// Without AVI recording this does nothing, and the command handlers still carry the status word
// through its states.
void call(int (*op)(void))
{
    if (record_manager->avi && op)
        op();
}

void print_timelapse(void)
{
    vlog_as(LOG_INFO, "t_record_manager", "\033[1;36m%s::%d >>Timelapse: %s\33[0m\n",
            config()->timelapse_active ? "ON" : "OFF");
}

void send_ui(int32_t id) { app_send_message(MSGQ_UI, id); }

// Waits for the event reader to close the clip; past the deadline the
// manager closes it itself, so commands behind this one are served.
void wait_event_flushed(int timeout_ms)
{
    // Call this without event_reader_lock held: the event reader needs that lock for the step that
    // closes the clip and clears the bit.
    int64_t deadline = mono_ms() + timeout_ms;
    while (status() & RECORD_STATUS_FLUSHING) {
        if (mono_ms() >= deadline) {
            vlog_as(LOG_INFO, "t_record_manager",
                    "[%s:%d] event flush did not end within %d ms, closing the clip\n", timeout_ms);
            call(record_manager->event_close);
            status_clear(RECORD_STATUS_FLUSHING);
            return;
        }
        msleep_select(FLUSH_STEP_MS);
    }
}

void on_ready(void)
{
    // A mode stored earlier, for instance by reset_system_mode, is kept. Only an empty word gets
    // the default of normal mode.
    if (status() == 0)
        status_store(SYSTEM_MODE_NORMAL | (record_manager->rec_mode & 1));
    vlog_as(LOG_INFO, "t_record_manager", "%s::%d >>MSG_RECORD_READY : %#x\n", status());
    // Time-lapse is off while acc_state is 1; otherwise it is on only when uiTimelapse is exactly
    // 1.
    config()->timelapse_active = config()->acc_state == 1 ? 0 : (config()->uiTimelapse == 1 ? 1 : 0);
    print_timelapse();
    // Parking without time-lapse has no continuous file: only event clips.
    if (driving() || config()->timelapse_active)
        call(record_manager->open);
    // The normal reader gets reader id 0, the event reader id 1.
    pthread_mutex_lock(&normal_reader_lock);
    // Each reader takes just its own lock, so holding both here cannot deadlock with them.
    pthread_mutex_lock(&event_reader_lock);
    record_manager->normal_pop_id = data_queue_pop_open(record_manager->substream == 1 ? 12 : 3);
    record_manager->event_pop_id = data_queue_pop_open(3);
    pthread_mutex_unlock(&event_reader_lock);
    pthread_mutex_unlock(&normal_reader_lock);
    if (record_manager->substream != 1 && network_enable() == 2 && !net_queue_opened) {
        record_manager->net_pop_id = data_queue_pop_open(3);
        net_queue_opened = 1;
    }
    send_ui(MSG_UI_REC_READY);
    avi1_ready_announced();
    // MSG_UI_ACC_NOTEQUAL goes out when the mode and acc_state disagree: parking with acc_state 1,
    // or normal mode with acc_state 0.
    if (!driving()) {
        send_ui(config()->acc_state == 1 ? MSG_UI_ACC_NOTEQUAL : MSG_UI_SWITCH_PARK_CFM);
    } else if (config()->acc_state == 0) {
        // The manager thread itself sleeps here, so commands sent in these two seconds wait in the
        // queue.
        msleep_select(2000);
        send_ui(MSG_UI_ACC_NOTEQUAL);
    } else {
        send_ui(MSG_UI_SWITCH_NOR_CFM);
    }
    vlog_as(LOG_INFO, "t_record_manager", "[%s:%d] >>MSG_RECORD_READY\n");
}

void on_event_start(void)
{
    uint32_t s = status();
    // A start is refused while a clip is recording or flushing, because event_open would otherwise
    // run before the previous clip's event_close. It is also refused when no reader or no open
    // queue could feed the clip.
    if (s == 0 || (s & (RECORD_STATUS_EVENT | RECORD_STATUS_FLUSHING)) || !event_reader_exists() ||
        record_manager->event_pop_id < 0) {
        vlog_as(LOG_ERR, "t_record_manager", "[%s:%d] >>MSG_RECORD_EVENT_START : START FAIL: status:%#x\n",
                s);
        return;
    }
    uint32_t mask = record_peers()->event_active_mask();
    vlog_as(LOG_INFO, "t_record_manager", "[%s:%d] >>MSG_RECORD_EVENT_START : %#x\n", mask);
    if (!system_is_running()) {
        vlog_as(LOG_INFO, "t_record_manager",
                ">>>>>>>>>>>>>>>>>>>>[%s:%d] skip MSG_RECORD_EVENT_START message <<<<<<<<<<<<\n");
        return;
    }
    // Done while the event and flushing bits are clear, when the event reader leaves its queue
    // alone.
    data_queue_pop_reset(record_manager->event_pop_id);
    if (record_manager->event_start_hook)
        record_manager->event_start_hook(mask);
    // The clip is opened before the event bit is set, because the reader starts writing as soon as
    // it sees that bit.
    call(record_manager->event_open);
    status_set(RECORD_STATUS_EVENT);
    // While driving without time-lapse the normal file is closed for the length of the event, and
    // on_event_stop opens it again. The event bit set above already keeps record_read_normal from
    // taking new units; the pause leaves time for a write under way to end.
    if (!config()->timelapse_active && driving()) {
        msleep_select(100);
        call(record_manager->close);
    }
}

void on_event_stop(int now)
{
    // A second stop during the flush finds the event bit gone and does nothing.
    if (!(status() & RECORD_STATUS_EVENT))
        return;
    if (!config()->timelapse_active && driving()) {
        // The normal reader took nothing from this queue during the event, so its position is
        // reset before a new file opens.
        data_queue_pop_reset(record_manager->normal_pop_id);
        if (!is_record_hold())
            call(record_manager->open);
    }
    // Set before the flushing bit, since the reader compares against it once that bit shows. Zero
    // ends the clip at the next unit whose second is above 0.
    record_manager->event_end_time = now ? 0 : record_peers()->event_end_time();
    // Both bits change in one store. A moment with neither set would make the event reader stop
    // popping before the clip is closed.
    status_store((status() & ~RECORD_STATUS_EVENT) | RECORD_STATUS_FLUSHING);
    vlog_as(LOG_INFO, "t_record_manager", "[%s:%d] >>MSG_RECORD_EVENT_STOP: end time: %ld\n",
            static_cast<long>(record_manager->event_end_time));
    wait_event_flushed(now ? CLOSE_FLUSH_WAIT_MS : RECORD_FLUSH_WAIT_MS);
}

void reopen_normal_if_on(void)
{
    if (status() & RECORD_STATUS_NORMAL) {
        data_queue_pop_reset(record_manager->normal_pop_id);
        call(record_manager->open);
    }
}

// With touch_encoder this also switches the encoder, updates the time-lapse flag and may open a
// file in parking. Without it, a switch to parking just closes the normal file and changes the
// status.
void on_change_mode(uint32_t target, bool touch_encoder)
{
    bool to_parking = (target & SYSTEM_MODE_PARKING) != 0;
    // The old file is closed while the status still shows the old mode, which parking_for_names
    // reports to the disk code.
    call(record_manager->close);
    if (to_parking) {
        if (touch_encoder) {
            config()->timelapse_active = config()->uiTimelapse == 1;
            print_timelapse();
        }
        // Parking keeps continuous recording only as time-lapse, and only when bit 0 of rec_mode
        // allows it.
        if (touch_encoder && config()->timelapse_active && (record_manager->rec_mode & 1))
            status_set(RECORD_STATUS_NORMAL);
        else
            status_clear(RECORD_STATUS_NORMAL);
        set_mode_bit(SYSTEM_MODE_PARKING);
        if (touch_encoder) {
            // The encoder changes first, so the queue reset in reopen_normal_if_on comes after the
            // switch and before the new file.
            record_peers()->encoder_change_mode(0);
            reopen_normal_if_on();
        }
        send_ui(MSG_UI_SWITCH_PARK_CFM);
    } else {
        if (touch_encoder)
            config()->timelapse_active = 0;
        if (record_manager->rec_mode & 1)
            status_set(RECORD_STATUS_NORMAL);
        set_mode_bit(SYSTEM_MODE_NORMAL);
        if (touch_encoder)
            record_peers()->encoder_change_mode(1);
        reopen_normal_if_on();
        send_ui(MSG_UI_SWITCH_NOR_CFM);
    }
    vlog_as(LOG_INFO, "t_record_manager", "[%s:%d] >>%s : %s\n",
            touch_encoder ? "MSG_RECORD_CHANGE_MODE" : "MSG_RECORD_SWITCH_MODE",
            target == SYSTEM_MODE_PARKING ? "START_PARKING" : "NORMAL_RECORD");
}

void on_close(void)
{
    vlog_as(LOG_INFO, "t_record_manager", "%s::%d >>MSG_RECORD_CLOSE\n");
    // Nothing is recording and no mode is set, so all that is left is to clear the closing bit.
    if ((status() & ~RECORD_STATUS_CLOSING) == 0) {
        status_store(0);
        return;
    }
    // uiTimelapse is tested as well because on_ready can open a time-lapse file in parking without
    // the normal bit being set.
    if ((status() & RECORD_STATUS_NORMAL) || config()->uiTimelapse == 1) {
        vlog_as(LOG_INFO, "t_record_manager", "[%s:%d] record_manager->close()\n");
        call(record_manager->close);
        status_clear(RECORD_STATUS_NORMAL);
    }
    if (status() & RECORD_STATUS_EVENT) {
        record_manager->event_end_time = 0;
        status_store((status() & ~RECORD_STATUS_EVENT) | RECORD_STATUS_FLUSHING);
        vlog_as(LOG_INFO, "t_record_manager", "[%s:%d] >> Waiting Event Flushing\n");
    }
    wait_event_flushed(CLOSE_FLUSH_WAIT_MS);
    // The volume is released only after both files have been closed above, and only when the
    // system is going down.
    if (system_is_running())
        msleep_select(1000);
    else
        disk_release_volume();
    pthread_mutex_lock(&normal_reader_lock);
    data_queue_pop_close(record_manager->normal_pop_id);
    // With -1 the reader's next pop_unit returns null instead of using the closed queue.
    record_manager->normal_pop_id = -1;
    pthread_mutex_unlock(&normal_reader_lock);
    pthread_mutex_lock(&event_reader_lock);
    data_queue_pop_close(record_manager->event_pop_id);
    record_manager->event_pop_id = -1;
    pthread_mutex_unlock(&event_reader_lock);
    // This drops the mode too, so a later ready message starts in normal mode unless
    // reset_system_mode has stored one first.
    status_store(0);
    vlog_as(LOG_INFO, "t_record_manager", "[%s:%d] >>MSG_RECORD_CLOSE\n");
}

void print_thread_line(const char *name) { vlog_thread_start(name); }

// Commands run one after another on this thread, so the handlers need no lock against each other,
// but a slow one, such as a flush of up to five seconds, holds up those behind it.
void *t_record_manager(void *)
{
    print_thread_line("t_record_manager");
    if (!record_manager)
        return nullptr;
    for (;;) {
        msgq_msg_t msg{};
        if (msgq_recv(&msg, MSGQ_RECORD_MANAGER, 0) <= 0)
            continue;
        switch (msg.id) {
        case MSG_RECORD_READY: on_ready(); break;
        case MSG_RECORD_EVENT_START: on_event_start(); break;
        case MSG_RECORD_EVENT_STOP: on_event_stop(msg.value2); break;
        case MSG_RECORD_CHANGE_MODE: on_change_mode(static_cast<uint32_t>(msg.value2), true); break;
        case MSG_RECORD_SWITCH_MODE: on_change_mode(static_cast<uint32_t>(msg.value2), false); break;
        case MSG_RECORD_CLOSE: on_close(); break;
        default: break;
        }
    }
    return nullptr;
}

// Pops one unit, copies it and checks it; null when there is none or it
// is bad or was overwritten while copied.
const uint8_t *pop_unit(int id, fsh_t *fsh, bool check_startcode, reader_slot slot)
{
    uint8_t *unit = nullptr;
    // A negative id means the queue is not open and is treated like an empty one.
    uint32_t size = id < 0 ? 0 : data_queue_pop(id, &unit);
    if (size == 0)
        return nullptr;
    if (!unit) {
        vlog_fn(LOG_ERR, "%s:%d >>pdata is NULL!\n");
        return nullptr;
    }
    uint8_t *copy = unit_copy[slot];
    // The lower bound lets fsh_decode read a whole header, and the upper bound is the size of the
    // copy buffer.
    if (!copy || size < FSH_SIZE || size > DQ_MAX_UNIT) {
        vlog_fn(LOG_ERR, "%s:%d >> unit of %u bytes dropped\n", size);
        return nullptr;
    }
    memcpy(copy, unit, size);
    // This has to come after the memcpy: a check made before it would miss an overwrite during the
    // copy.
    if (!data_queue_pop_still_valid(id))
        return nullptr;
    fsh_decode(copy, fsh);
    if (check_startcode && fsh->startcode != FSH_STARTCODE) {
        vlog_fn(LOG_ERR, "[%s:%d] error:start code = 0x%08lX\n", static_cast<unsigned long>(fsh->startcode));
        return nullptr;
    }
    // The sum is made in 64 bits. With vl 0xFFFFFFF0 and al 0x20 a 32-bit sum would wrap to
    // FSH_SIZE + 16 and could pass.
    if (uint64_t{FSH_SIZE} + fsh->vl + fsh->al > size) {
        vlog_fn(LOG_ERR, "%s:%d >> invalid unit: vl %u + al %u beyond its %u bytes\n", fsh->vl, fsh->al,
                size);
        return nullptr;
    }
    return copy;
}

bool main_channel(int ch) { return ch < MAX_CAMERA_CHANNEL; }

// Channel selection of the normal and network readers; false: skip.
bool select_channel(fsh_t *fsh)
{
    // In this mode the channels past the main ones are kept and renumbered, 3 becoming 1 for
    // example. A main channel's unit passes only when it carries audio, and keeps its number.
    if (record_manager->substream == 1) {
        if (!main_channel(fsh->ch)) {
            // Only the decoded header changes; the header bytes in the copied unit still hold the
            // old number.
            fsh->ch = static_cast<uint8_t>(fsh->ch - 2);
            return true;
        }
        return fsh->al != 0;
    }
    return main_channel(fsh->ch) || fsh->al != 0;
}

void push_copy(int (*push)(const uint8_t *, uint32_t, int, int, int, int, int, const struct timeval *),
               const fsh_t &f, const uint8_t *unit)
{
    // The header counts milliseconds and timeval microseconds, so 33 becomes 33000.
    struct timeval tv {
        f.sec, f.msec * 1000L
    };
    // Only the vl video bytes after the header are pushed; audio in the unit is not.
    push(unit + FSH_SIZE, f.vl, f.ch, 1, f.vop, f.res, f.fps, &tv);
}

// One pass of the normal reader: 0 lets reader_loop sleep, 1 makes it look again at once.
int record_read_normal(void)
{
    fsh_t fsh{};
    int net = network_enable();
    // With any other network setting this reader feeds the RTSP queue and writes no file.
    if (net != 0 && net != 2 && net != 3) {
        const uint8_t *unit = pop_unit(record_manager->normal_pop_id, &fsh, false, READER_NORMAL);
        if (!unit)
            return 0;
        push_copy(data_queue_push_rtsp, fsh, unit);
        return 1;
    }
    // Time-lapse goes on whatever the status says. Otherwise the normal bit must stand alone: with
    // the event bit beside it the masked value differs and the reader idles.
    if (!config()->timelapse_active && (status() & 3) != RECORD_STATUS_NORMAL)
        return 0;
    const uint8_t *unit = pop_unit(record_manager->normal_pop_id, &fsh, true, READER_NORMAL);
    if (!unit)
        return 0;
    // A skipped unit still returns 1, as more may be queued and 0 would cost an idle sleep.
    if (!select_channel(&fsh))
        return 1;
    // The writes to the card run inside a watchdog section, which has to be left on every path, so
    // do not return between the two calls.
    wdt_enter_critical_section(CRITICAL_SECTION_RECORD_NORMAL, WRITE_WDT_TICKS);
    if (record_manager->avi && record_manager->write_frame)
        record_manager->write_frame(&fsh, unit);
    wdt_leave_critical_section(CRITICAL_SECTION_RECORD_NORMAL);
    return 1;
}

int record_read_event(void)
{
    if (!(status() & (RECORD_STATUS_EVENT | RECORD_STATUS_FLUSHING)) || record_manager->event_pop_id < 0)
        return 0;
    fsh_t fsh{};
    const uint8_t *unit = pop_unit(record_manager->event_pop_id, &fsh, true, READER_EVENT);
    // Returns 1 even without a unit, so during a clip the loop asks again without the idle sleep.
    if (!unit)
        return 1;
    bool wanted = record_manager->substream == 2 || main_channel(fsh.ch);
    // With an end time of 1000, units of second 1000 are still written, and the first one of
    // second 1001 closes the clip without being written itself.
    if ((status() & RECORD_STATUS_FLUSHING) &&
        static_cast<uint32_t>(fsh.sec) > record_manager->event_end_time) {
        vlog_fn(LOG_INFO, "%s::%d >>Done for flushing event data!! 0x%08X\n", status());
        // Close first, then clear the bit: the manager waits on the bit and may release the disk
        // volume right after it.
        call(record_manager->event_close);
        status_clear(RECORD_STATUS_FLUSHING);
        return 1;
    }
    // The status is read anew because the manager may have given up waiting and closed the clip
    // since the first test.
    if ((status() & (RECORD_STATUS_EVENT | RECORD_STATUS_FLUSHING)) && (wanted || fsh.al)) {
        wdt_enter_critical_section(CRITICAL_SECTION_RECORD_EVENT, WRITE_WDT_TICKS);
        if (record_manager->avi && record_manager->event_write_frame)
            record_manager->event_write_frame(&fsh, unit);
        wdt_leave_critical_section(CRITICAL_SECTION_RECORD_EVENT);
    }
    return 1;
}

int record_read_net(void)
{
    // The network copy pauses only while an event records without the normal bit; with both set it
    // goes on.
    if ((status() & 3) == RECORD_STATUS_EVENT)
        return 0;
    fsh_t fsh{};
    const uint8_t *unit = pop_unit(record_manager->net_pop_id, &fsh, true, READER_NET);
    if (!unit)
        return 0;
    if (!select_channel(&fsh))
        return 1;
    wdt_enter_critical_section(CRITICAL_SECTION_RECORD_NET, WRITE_WDT_TICKS);
    push_copy(data_queue_push_hls, fsh, unit);
    wdt_leave_critical_section(CRITICAL_SECTION_RECORD_NET);
    return 1;
}

template <int (*step)(void)>
void *reader_loop(const char *name, pthread_mutex_t *lock)
{
    print_thread_line(name);
    for (;;) {
        // Held for one whole step and let go before the sleep, so the manager can get in to open
        // or close the queue.
        if (lock)
            pthread_mutex_lock(lock);
        int result = step();
        if (lock)
            pthread_mutex_unlock(lock);
        if (result == 0)
            msleep_select(READER_IDLE_MS);
    }
    return nullptr;
}

void *t_recording_normal(void *)
{
    return reader_loop<record_read_normal>("t_recording_normal", &normal_reader_lock);
}

void *t_recording_event(void *)
{
    return reader_loop<record_read_event>("t_recording_event", &event_reader_lock);
}

// The network queue is opened once and never closed.
void *t_recording_net(void *) { return reader_loop<record_read_net>("t_recording_net", nullptr); }

// Returns 1 even when the message could not be sent; the failure shows only in the log.
int send_record(int32_t id, int32_t value2)
{
    if (msgq_send_value(MSGQ_RECORD_MANAGER, id, 0, value2) != 0)
        vlog_fn(LOG_ALERT, "%s:%d::msgsnd error : \n");
    return 1;
}

}  // namespace

int record_manager_exists(void) { return record_manager != nullptr; }

uint32_t record_get_status(void) { return record_manager ? status() & 0x0FFFFFFF : 0; }

// Read as signed, a word with its top bit set counts as inactive, as zero does.
int record_is_active(void) { return record_manager ? static_cast<int32_t>(status()) > 0 : 0; }

uint32_t record_get_system_mode(void) { return record_manager ? status() & SYSTEM_MODE_MASK : 0; }

uint32_t record_is_normal_on(void) { return record_manager ? status() & RECORD_STATUS_NORMAL : 0; }

uint32_t record_is_event_on(void) { return record_manager ? status() & RECORD_STATUS_EVENT : 0; }

uint32_t record_is_event_flushing(void) { return record_manager ? status() & RECORD_STATUS_FLUSHING : 0; }

int record_get_rec_mode(void) { return record_manager ? record_manager->rec_mode : 0; }

int record_get_voice(void) { return record_manager ? record_manager->voice : 0; }

int record_get_event_pop_id(void) { return record_manager ? record_manager->event_pop_id : -1; }

void set_record_hold(int hold) { record_hold = hold; }

int is_record_hold(void) { return record_hold; }

// Stores the whole word, so event, flushing and closing bits are dropped along with the old mode.
// Parking starts without the normal bit.
void reset_system_mode(void)
{
    if (!record_manager)
        return;
    if (config()->acc_state != 1) {
        status_store(SYSTEM_MODE_PARKING);
        vlog_fn(LOG_INFO, COLOR_RED "%s(%d) SYSTEM_MODE_PARKING\n" COLOR_END);
    } else {
        status_store(SYSTEM_MODE_NORMAL | (record_manager->rec_mode & 1));
        vlog_fn(LOG_INFO, COLOR_RED "%s(%d) SYSTEM_MODE_NORMAL\n" COLOR_END);
    }
}

int send_record_ready(void) { return send_record(MSG_RECORD_READY, 0); }

int send_record_event_start(void) { return send_record(MSG_RECORD_EVENT_START, 0); }

int send_record_event_stop(int now) { return send_record(MSG_RECORD_EVENT_STOP, now); }

int send_record_change_mode(uint32_t mode)
{
    return send_record(MSG_RECORD_CHANGE_MODE, static_cast<int32_t>(mode));
}

int send_record_close(void)
{
    // Set by the caller at once, so the status shows the closing before the manager reaches the
    // message. An empty status is left at zero.
    if (record_manager && status() != 0)
        status_set(RECORD_STATUS_CLOSING);
    if (msgq_send_value(MSGQ_RECORD_MANAGER, MSG_RECORD_CLOSE, 0, 0) != 0) {
        vlog_fn(LOG_ALERT, "%s:%d::msgsnd error : \n");
        // With no message sent, on_close will not run to clear the bit, so it is taken back here.
        if (record_manager)
            status_clear(RECORD_STATUS_CLOSING);
    }
    return 1;
}

int record_set_voice(int on)
{
    if (msgq_send_value(MSGQ_AUDIO_REC, on ? MSG_AUDIO_REC_START : MSG_AUDIO_REC_STOP, 0, 0) != 0)
        vlog_fn(LOG_ALERT, "%s:%d::msgsnd error : \n");
    if (record_manager)
        record_manager->voice = on;
    config_set_record_audio(0, on);
    return on;
}

int record_toggle_voice(void)
{
    int on = record_get_voice();
    vlog_fn(LOG_INFO, on ? "%s::%d >>VOICE_RECORD_OFF\n" : "%s::%d >>VOICE_RECORD_ON\n");
    // The prompt follows the state before the change: 1612 when voice recording is about to go
    // off, 1611 when it is about to go on.
    speaker_play_voice(on ? 1612 : 1611, 0);
    return record_set_voice(!on);
}

namespace {

int parking_for_names(void) { return record_get_system_mode() == SYSTEM_MODE_PARKING; }

const disk_peers_t disk_names_peers = {record_get_event_pop_id, parking_for_names};

}  // namespace

int init_recoding(void)
{
    // Can be registered before the manager exists, as both callbacks cope with a null
    // record_manager.
    disk_set_peers(&disk_names_peers);
    record_manager = static_cast<record_manager_t *>(QVA_MALLOC(sizeof(record_manager_t)));
    if (!record_manager) {
        vlog_at(LOG_ERR, "%s:%d:: ERROR. qva_malloc()  : init_recoding()\n");
        assert(record_manager);
        return -1;
    }
    memset(record_manager, 0, sizeof *record_manager);
    // The memset leaves 0, which is a valid reader id, so the closed state has to be set
    // explicitly.
    record_manager->normal_pop_id = -1;
    record_manager->event_pop_id = -1;
    record_manager->net_pop_id = -1;
    record_manager->substream = config_get_substream();
    record_manager->avi = config_get_avi();
    record_manager->rec_mode = 3;
    vlog(LOG_INFO,
         ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> record_manager->rec_mode:0x%08X "
         "<<<<<<<<<<<<<<<<<<<<<<<<<<\n",
         record_manager->rec_mode);
    record_set_voice(config_get_record_audio(0));
    // The function pointers are set before any thread starts. Without AVI they stay null, which
    // call() and the readers check for.
    if (record_manager->avi) {
        init_write_avi1();
        record_manager->open = avi1_open;
        record_manager->close = avi1_close;
        record_manager->write_frame = avi1_write_frame;
        init_write_avi1_event();
        record_manager->event_open = avi1_event_open;
        record_manager->event_close = avi1_event_close;
        record_manager->event_write_frame = avi1_event_write_frame;
        record_manager->event_start_hook = avi1_event_start_hook;
    }
    // Buffers from an earlier call are used again. A failed allocation does not stop the start.
    for (uint8_t *&copy : unit_copy)
        if (!copy)
            copy = static_cast<uint8_t *>(QVA_MALLOC(DQ_MAX_UNIT));
    int result = pthread_create(&record_manager->manager_thread, nullptr, t_record_manager, nullptr);
    if (result != 0) {
        vlog_at(LOG_ERR, "%s:%d:: ERROR. t_recording Loop : TH_CREATE\n");
        // No thread has been started yet at this point, so nothing else is using the manager when
        // it is freed.
        QVA_FREE(record_manager);
        record_manager = nullptr;
        return result;
    }
    // Holds the result of pthread_create, so 0 means the thread started. A failure here does not
    // make init_recoding fail.
    record_manager->normal_created =
        pthread_create(&record_manager->normal_thread, nullptr, t_recording_normal, nullptr);
    if (event_reader_exists())
        record_manager->event_created =
            pthread_create(&record_manager->event_thread, nullptr, t_recording_event, nullptr);
    if (network_enable() == 2 || network_enable() == 3)
        record_manager->net_created =
            pthread_create(&record_manager->net_thread, nullptr, t_recording_net, nullptr);
    return 1;
}

// A null header prints nothing and a null label prints as empty.
void fsh_print(const fsh_t *f, const char *label)
{
    if (!f)
        return;
    vlog(LOG_INFO,
         "[%s]%#lx:ch=%2d:res=%d:len=%6u:vl=%5u:al=%4u:fps=%2d:vop=%d:fc=%3d:sec=%ld:msec=%3d:codectype=%d:"
         "seqnum=%d\n",
         label ? label : "", static_cast<unsigned long>(f->startcode), f->ch, f->res, f->len, f->vl, f->al,
         f->fps, f->vop, f->fc, static_cast<long>(f->sec), f->msec, f->codectype, f->seqnum);
}

void fsh_print_gps(const fsh_t *f, const char *label)
{
    if (!f)
        return;
    vlog(LOG_INFO,
         "[%s]%#lx:ch=%2d:  dir_lati=%d, dir_long=%d, reserved=%d, speed=%f, lati=%f, longi=%f, time=%ld\n",
         label, static_cast<unsigned long>(f->startcode), f->ch, f->gps.dir_lati, f->gps.dir_long,
         f->gps.reserved, f->gps.speed, f->gps.lati, f->gps.longi, static_cast<long>(f->gps.time));
}

void fsh_print_gsensor(const fsh_t *f, const char *label)
{
    if (!f)
        return;
    vlog(LOG_INFO, "[%s]%#lx:ch=%2d:  x=%f, y=%f, z=%f\n", label, static_cast<unsigned long>(f->startcode),
         f->ch, f->gsensor.x, f->gsensor.y, f->gsensor.z);
}
