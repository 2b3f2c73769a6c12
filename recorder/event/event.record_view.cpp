/*
 * Routes questions about the recorder's state through one pointer to a table of functions. The
 * pointer starts at the record manager's readers and is never null, so event_file_busy can call
 * through it unchecked.
 */
#include "event/event.record_view.h"

#include "encoder/encoder.data_queue.h"
#include "record/manager/record.manager.h"

namespace {

const event_record_view_t record_manager_view = {
    record_get_status, record_get_system_mode,           record_is_active,
    is_record_hold,    after_changemode_get_elapse_msec,
};

const event_record_view_t *volatile current = &record_manager_view;

}  // namespace

void event_set_record_view(const event_record_view_t *view) { current = view ? view : &record_manager_view; }

const event_record_view_t *event_record_view(void) { return current; }

int event_file_busy(void)
{
    return (current->status() & (RECORD_STATUS_EVENT | RECORD_STATUS_FLUSHING)) != 0;
}
