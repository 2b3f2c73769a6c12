// The event manager: one current event made of the G-sensor, motion and
// manual triggers merged into it, the requests that open and end its clip,
// the switch between driving and parking, and the start of the detectors.
#pragma once

#include <pthread.h>

#include <cstdint>

enum : int32_t {
    QV_EVENT_TYPE_GSENSOR = 1,
    QV_EVENT_TYPE_MOTION = 2,
    QV_EVENT_TYPE_MANUAL = 4,
};

constexpr uint32_t EVENT_INFO_TAG = 0xFFFF;

// One event source.  Seconds are event seconds (event_now): they run on the
// monotonic clock, so a clock set from GPS neither ends nor stretches an
// event; 0 means none.
struct event_info_t {
    uint32_t tag;     // always EVENT_INFO_TAG
    int32_t kind;     // QV_EVENT_TYPE_*
    int32_t start_t;  // second of the trigger
    int32_t end_t;    // second at which this source's part ends
};

struct event_manager_t {
    pthread_t thread;
    int32_t create_result;
    volatile int32_t kinds;  // mask of the kinds in the current event; 0 = none
    volatile int32_t start_t;
    volatile int32_t end_t;  // latest end of the triggers merged in
    event_info_t manual;
    event_info_t *gsensor;
    event_info_t *motion;
};

// Monotonic seconds offset so that a real second is never 0 or 1 (both
// are markers in the event records).
int32_t event_now(void);
// Wall-clock second for an event second, as the frame headers count time.
uint32_t event_to_wall(int32_t event_second);

// Starts the G-sensor, motion and GPS modules and the manager thread: 1,
// the thread-creation error (negative), or 0.
int init_event_manager(void);
// The manager thread alone, over the given detector records (init_event_manager
// passes the detectors' own).
int event_manager_start(event_info_t *gsensor, event_info_t *motion);
// Stops and joins the thread and frees the manager and the motion state.
void deinit_event_manager(void);

int event_trigger(event_info_t *ev);
int event_stop(event_info_t *ev);
uint32_t event_get_active_kinds(void);
// End second of the current event as a wall-clock second (0: none), the
// limit up to which the record manager writes an ending clip.
uint32_t event_get_end_time(void);
int event_send_manual_key(void);
int event_reset_all(void);
int checkSystemMode(uint32_t from_mode, int stop);
