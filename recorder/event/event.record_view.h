// What the event modules read of the recording side: the record manager's
// status word and hold flag, and the time since the last change between
// driving and parking.  One table, so the detectors' rules can be driven
// with a chosen recording state.
#pragma once

#include <cstdint>

struct event_record_view_t {
    uint32_t (*status)(void);       // recording bits (record_get_status)
    uint32_t (*system_mode)(void);  // SYSTEM_MODE_NORMAL / SYSTEM_MODE_PARKING or 0
    int (*is_active)(void);         // record manager running and accepting events
    int (*is_hold)(void);           // record hold flag
    uint32_t (*changemode_elapsed_ms)(void);
};

// null restores the record manager's own readers.
void event_set_record_view(const event_record_view_t *view);
const event_record_view_t *event_record_view(void);

// 1 while an event clip is being written or flushed.
int event_file_busy(void);
