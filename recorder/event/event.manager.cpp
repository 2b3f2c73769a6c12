// Event manager: merges the detectors' triggers into one event and asks
// the record manager to open and end its clip.
#include "event/event.manager.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/qva_malloc.h"
#include "base/qva_time.h"
#include "base/system.log.h"
#include "encoder/encoder.data_queue.h"
#include "event/event.gps.h"
#include "event/event.gsensor.h"
#include "event/event.motion.h"
#include "event/event.record_view.h"
#include "platform/platform.h"
#include "record/manager/record.manager.h"
#include "record/peers/record.peers.h"
#include "system/core/system.config.h"
#include "system/core/system.msgq.h"
#include "system/speaker/system.io.speaker.h"

#define LOG_MODULE "event/event.manager.c"

namespace {

event_manager_t *e_manager = nullptr;
volatile int run_flag = 1;

constexpr int IDLE_MS = 25;
constexpr int DROP_MS = 50;
constexpr int MANUAL_AFTER_STOP_MS = 500;
constexpr int MODE_WAIT_STEP_MS = 50;
constexpr int MODE_WAIT_STEPS = 100;
// Event seconds start here so that 0 and 1 keep their marker meaning.
constexpr int32_t EVENT_CLOCK_BASE = 1000;
// Voice prompt request; no module sends it.
constexpr int32_t VOICE_PROMPT_ID = 305;

bool has(int32_t kind) { return (e_manager->kinds & kind) != 0; }

bool mode_is(uint32_t mode, uint32_t bit) { return (mode & bit) != 0; }

void stop_clip_if_over(event_info_t *ev)
{
    if (event_stop(ev) == 1)
        send_record_event_stop(0);
}

void end_manual_if_due(int32_t now)
{
    if (!has(QV_EVENT_TYPE_MANUAL) || e_manager->manual.end_t > now)
        return;
    vlog_fn(LOG_INFO, COLOR_RED "%s::%d >>RECORD_MODE_MANUAL OFF\33[0m\n");
    e_manager->manual = {EVENT_INFO_TAG, QV_EVENT_TYPE_MANUAL, 0, 0};
    stop_clip_if_over(&e_manager->manual);
}

// A detector's part has run out: its record keeps end_t 1 (ended) until the
// detector resets it.
void end_detector_if_due(event_info_t *ev, int32_t now, const char *name)
{
    if (!ev || !has(ev->kind) || ev->end_t > now)
        return;
    ev->start_t = 0;
    ev->end_t = 1;
    vlog(LOG_INFO, ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> %s = 1 <<<<<<<<<<<<<<<<<<<<<<<<<\n",
         ev->kind == QV_EVENT_TYPE_GSENSOR ? "gsensor->ent_t" : "motion->end_t");
    vlog_fn(LOG_INFO, "%s::%d >>RECORD_MODE_%s OFF\n", name);
    stop_clip_if_over(ev);
    if (ev->kind == QV_EVENT_TYPE_GSENSOR)
        vlog_fn(LOG_INFO, "%s::%d >>>>>>>>>> system_mode : %d\n",
                static_cast<int>(event_record_view()->system_mode()));
}

void end_checks(void)
{
    const int32_t now = event_now();
    end_manual_if_due(now);
    end_detector_if_due(e_manager->gsensor, now, "GSENSOR");
    end_detector_if_due(e_manager->motion, now, "MOTION");
}

void clear_times(event_info_t *ev)
{
    ev->start_t = 0;
    ev->end_t = 0;
}

// A refused trigger of a source that is part of the running event keeps
// that event's end: cleared, its end check would drop the source from the
// event before the end and leave the clip without a stop.
void drop_trigger(event_info_t *ev)
{
    if (has(ev->kind)) {
        ev->start_t = e_manager->start_t;
        ev->end_t = e_manager->end_t;
    } else {
        clear_times(ev);
    }
}

void on_gsensor_on(uint32_t mode)
{
    event_info_t *gsensor = e_manager->gsensor;
    const bool any_mode = mode_is(mode, SYSTEM_MODE_NORMAL) || mode_is(mode, SYSTEM_MODE_PARKING);
    if (any_mode && !has(QV_EVENT_TYPE_MOTION)) {
        vlog_fn(LOG_INFO, "%s::%d >>MSG_EVENT_GSENSOR_ON\n");
        if (!event_file_busy() && event_trigger(gsensor) == 1)
            send_record_event_start();
        else
            drop_trigger(gsensor);
        return;
    }
    if (mode_is(mode, SYSTEM_MODE_PARKING)) {
        // The impact replaces the motion event running in parking.
        event_stop(e_manager->motion);
        vlog_fn(LOG_INFO, "%s::%d >>MSG_EVENT_MOTION_OFF >> OK\n");
        send_record_event_stop(1);
        event_trigger(gsensor);
        speaker_play_voice(1609, 1);
        send_record_event_start();
        return;
    }
    clear_times(gsensor);
    vlog(LOG_INFO, ">>>>>>>>>>>> g-sensor occur, normal mode : start_t:0, end_t:0\n");
}

void on_gsensor_off(uint32_t mode)
{
    if (!mode_is(mode, SYSTEM_MODE_NORMAL) && !mode_is(mode, SYSTEM_MODE_PARKING))
        return;
    vlog_fn(LOG_INFO, "%s::%d >>MSG_EVENT_GSENSOR_OFF\n");
    stop_clip_if_over(e_manager->gsensor);
}

void on_motion_on(uint32_t mode)
{
    event_info_t *motion = e_manager->motion;
    if (mode_is(mode, SYSTEM_MODE_PARKING) && !has(QV_EVENT_TYPE_GSENSOR) && !has(QV_EVENT_TYPE_MANUAL)) {
        if (!event_file_busy() && event_trigger(motion) == 1) {
            vlog_fn(LOG_INFO, "%s::%d >>MSG_EVENT_MOTION_ON >> OK\n");
            send_record_event_start();
        } else {
            drop_trigger(motion);
        }
        return;
    }
    vlog_fn(LOG_ERR, "2.%s::%d >>MSG_EVENT_MOTION_ON >> FAIL :: start_t = 1\n");
    motion->start_t = 1;
    motion->end_t = 0;
}

void on_motion_off(uint32_t mode)
{
    if (mode_is(mode, SYSTEM_MODE_PARKING) && event_stop(e_manager->motion) == 1) {
        vlog_fn(LOG_INFO, "%s::%d >>MSG_EVENT_MOTION_OFF >> OK\n");
        send_record_event_stop(0);
    } else {
        vlog_fn(LOG_ERR, "%s::%d >>MSG_EVENT_MOTION_OFF >> FAIL\n");
    }
    vlog_fn(LOG_INFO, "%s::%d >>MSG_EVENT_MOTION_OFF >> system_mode:%#x\n", mode);
}

void on_manual_key(const msgq_msg_t &msg)
{
    vlog_fn(LOG_INFO, "%s::%d >>Event Key(Manual record ) :%lx\n", static_cast<long>(msg.value2));
    if (has(QV_EVENT_TYPE_MANUAL))
        return;
    const int32_t now = event_now();
    e_manager->manual = {EVENT_INFO_TAG, QV_EVENT_TYPE_MANUAL, now, now + config_get_motion_post_time(0)};
    if (e_manager->kinds > 0 && e_manager->end_t > 0) {
        send_record_event_stop(1);
        msleep_select(MANUAL_AFTER_STOP_MS);
    }
    vlog_fn(LOG_INFO, COLOR_RED "%s::%d >>RECORD_MODE_MANUAL ON\33[0m\n");
    clear_times(e_manager->gsensor);
    if (event_trigger(&e_manager->manual) == 1)
        send_record_event_start();
}

// Triggers that arrive while recording is off or held are dropped, not kept.
bool dropped(const msgq_msg_t &msg)
{
    const bool trigger = msg.id == MSG_EVENT_GSENSOR_ON || msg.id == MSG_EVENT_MOTION_ON;
    const event_record_view_t *view = event_record_view();
    if ((!view->is_active() && (trigger || msg.id == MSG_EVENT_MANUAL_KEY)) || (view->is_hold() && trigger)) {
        msleep_select(DROP_MS);
        return true;
    }
    return false;
}

void handle(const msgq_msg_t &msg)
{
    if (dropped(msg))
        return;
    const uint32_t mode = event_record_view()->system_mode();
    switch (msg.id) {
    case MSG_EVENT_GSENSOR_ON: on_gsensor_on(mode); break;
    case MSG_EVENT_GSENSOR_OFF: on_gsensor_off(mode); break;
    case MSG_EVENT_MOTION_ON: on_motion_on(mode); break;
    case MSG_EVENT_MOTION_OFF: on_motion_off(mode); break;
    case MSG_EVENT_OVERSPEED_ON: vlog_fn(LOG_INFO, "%s::%d >>MSG_EVENT_OVERSPEED_ON\n"); break;
    case VOICE_PROMPT_ID: speaker_play_voice(1608, 0); break;
    case MSG_EVENT_MANUAL_KEY: on_manual_key(msg); break;
    default: break;
    }
}

void *t_event_manager(void *)
{
    vlog_thread_start("t_event_manager");
    if (!e_manager)
        return nullptr;
    while (run_flag == 1) {
        msgq_msg_t msg{};
        if (msgq_recv(&msg, MSGQ_EVENT_MANAGER, 1) > 0) {
            handle(msg);
            continue;
        }
        if (event_record_view()->status() != 0)
            end_checks();
        msleep_select(IDLE_MS);
    }
    return nullptr;
}

uint32_t active_kinds_peer(void) { return event_get_active_kinds(); }

uint32_t end_time_peer(void) { return event_get_end_time(); }

uint32_t status_with_mode(void) { return record_get_status() | record_get_system_mode(); }

void install_record_peers(void)
{
    record_peers_t peers{};
    peers.event_active_mask = active_kinds_peer;
    peers.event_end_time = end_time_peer;
    peers.gsensor_rearm = gsensor_clear_trigger_time;
    peers.motion_rearm = motion_clear_trigger_time;
    record_set_peers(&peers);
}

}  // namespace

int32_t event_now(void)
{
    struct timespec ts {};
    plat_clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int32_t>(ts.tv_sec) + EVENT_CLOCK_BASE;
}

uint32_t event_to_wall(int32_t event_second)
{
    if (event_second <= 0)
        return 0;
    return static_cast<uint32_t>(time_now() + (event_second - event_now()));
}

int event_manager_start(event_info_t *gsensor, event_info_t *motion)
{
    if (e_manager)
        return 0;
    e_manager = static_cast<event_manager_t *>(QVA_MALLOC(sizeof(event_manager_t)));
    e_manager->manual = {EVENT_INFO_TAG, QV_EVENT_TYPE_MANUAL, 0, 0};
    e_manager->gsensor = gsensor;
    e_manager->motion = motion;
    install_record_peers();
    // Triggers queued before the manager runs are stale.
    msgq_flush(MSGQ_EVENT_MANAGER);
    run_flag = 1;
    e_manager->create_result = pthread_create(&e_manager->thread, nullptr, t_event_manager, nullptr);
    if (e_manager->create_result != 0) {
        vlog_fn(LOG_ERR, "%s:%d:: ERROR. t_event_manager Loop : TH_CREATE\n");
        const int result = -e_manager->create_result;
        QVA_FREE(e_manager);
        e_manager = nullptr;
        return result;
    }
    return 1;
}

int init_event_manager(void)
{
    // The detectors arm on the time since the last change between driving
    // and parking, which the data queue counts from the recording status.
    data_queue_set_status_source(status_with_mode);
    event_info_t *gsensor = init_gsensor();
    event_info_t *motion = init_motion();
    init_gps();
    return event_manager_start(gsensor ? gsensor : gsensor_event(), motion ? motion : motion_event());
}

void deinit_event_manager(void)
{
    vlog(LOG_INFO, "[EVENT] deinit_event_manager()...\n");
    run_flag = 0;
    if (!e_manager)
        return;
    pthread_join(e_manager->thread, nullptr);
    record_set_peers(nullptr);
    QVA_FREE(e_manager);
    e_manager = nullptr;
    deinit_motion();
}

int event_trigger(event_info_t *ev)
{
    if (!e_manager || !ev)
        return 0;
    if (ev->kind == QV_EVENT_TYPE_MANUAL || e_manager->kinds == 0) {
        e_manager->kinds = ev->kind;
        e_manager->start_t = ev->start_t;
        e_manager->end_t = ev->end_t;
        return 1;
    }
    if (has(QV_EVENT_TYPE_MANUAL)) {
        clear_times(ev);  // a manual event runs alone
        return 0;
    }
    e_manager->kinds = e_manager->kinds | ev->kind;
    if (ev->end_t > e_manager->end_t)
        e_manager->end_t = ev->end_t;
    return 0;
}

int event_stop(event_info_t *ev)
{
    if (!e_manager || !ev)
        return 0;
    const int32_t now = event_now();
    if (has(QV_EVENT_TYPE_MANUAL)) {
        if (ev->kind != QV_EVENT_TYPE_MANUAL) {
            e_manager->kinds = e_manager->kinds & ~ev->kind;
            return 0;
        }
        if (e_manager->end_t > now)
            return 0;
        e_manager->kinds = 0;
        e_manager->start_t = 0;
        return 1;
    }
    if (e_manager->kinds != 0) {
        e_manager->kinds = e_manager->kinds & ~ev->kind;
        if (e_manager->end_t <= now)
            return 1;
        vlog_fn(LOG_INFO, "___________[%s:%d] e_manager->end_t:%ld, curr_time.tv_sec:%ld\n",
                static_cast<long>(e_manager->end_t), static_cast<long>(now));
        return 0;
    }
    vlog_fn(LOG_ERR, "%s::%d >> ERROR Nothing to stop event!\n");
    return 0;
}

uint32_t event_get_active_kinds(void) { return e_manager ? static_cast<uint32_t>(e_manager->kinds) : 0; }

uint32_t event_get_end_time(void) { return e_manager ? event_to_wall(e_manager->end_t) : 0; }

int event_send_manual_key(void)
{
    const bool gsensor_or_manual_clip =
        event_file_busy() && !(event_get_active_kinds() & QV_EVENT_TYPE_MOTION);
    if (gsensor_or_manual_clip)
        return -1;
    if (msgq_send_value(MSGQ_EVENT_MANAGER, MSG_EVENT_MANUAL_KEY, 0, 0) != 0)
        vlog_fn(LOG_ALERT, "[%s:%d] error : %s\n", strerror(errno));
    return -1;
}

int event_reset_all(void)
{
    if (e_manager) {
        e_manager->kinds = 0;
        e_manager->start_t = 0;
        e_manager->end_t = 0;
        clear_times(&e_manager->manual);
    }
    motion_set_holdoff(motion_reset_trigger());
    gsensor_reset();
    return 1;
}

int checkSystemMode(uint32_t from_mode, int stop)
{
    const event_record_view_t *view = event_record_view();
    if (view->status() != 0)
        send_record_event_stop(stop);
    int steps = 0;
    while (event_file_busy() && steps < MODE_WAIT_STEPS) {
        msleep_select(MODE_WAIT_STEP_MS);
        ++steps;
    }
    vlog(LOG_INFO, "\033[1;32m%s: Waiting Complete ...(%d)\33[0m\n", "checkSystemMode", steps);
    if (from_mode & SYSTEM_MODE_PARKING) {
        send_record_change_mode(SYSTEM_MODE_NORMAL);
        motion_set_active(0);
        gsensor_set_mode(SYSTEM_MODE_NORMAL);
    } else if (from_mode & SYSTEM_MODE_NORMAL) {
        send_record_change_mode(SYSTEM_MODE_PARKING);
        motion_set_active(1);
        gsensor_set_mode(SYSTEM_MODE_PARKING);
    }
    event_reset_all();
    return 1;
}
