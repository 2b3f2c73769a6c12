// The recorder's system loop and the small helpers of the application
// module.
#pragma once

#include <cstddef>

#include <cstdint>

struct msgq_msg_t;

// The entry of a table keyed by message id, or null.
template <typename Entry, size_t N>
const Entry *find_by_id(const Entry (&table)[N], int32_t id)
{
    for (const Entry &entry : table)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// One setting a message carries in its value.
struct setting_entry {
    int32_t id;
    int (*apply)(int value);
};

// The system loop, until a capture device fails (hal_capture_failed):
// then it returns the process's exit status, 1.  The power-off paths end
// the process themselves.
int AppStart(void);
// The start of AppStart: recording (or the read-only notice) unless
// automatic recording is off, then app_started.
void app_start_recording(void);
// Handles one message of the system loop; 1 when the id is handled, 0
// when it is dropped.
int app_dispatch(const msgq_msg_t *msg);

// 1 when path names a file inside one of the card's recording folders
// ("/mnt/SD0/Drive/..." etc.), with no "." or ".." steps.
int app_player_path_ok(const char *path);

// Lane values sent by the GUI (calibration rows, columns, offsets); 1 when
// the id is one of them.
int app_apply_lane_value(const msgq_msg_t *msg);
