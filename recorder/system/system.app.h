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

[[noreturn]] void AppStart(void);

// Lane values sent by the GUI (calibration rows, columns, offsets); 1 when
// the id is one of them.
int app_apply_lane_value(const msgq_msg_t *msg);

// 1 when the rear video chip answers, else 0.
int check_rear_camera_connected(void);

// Attaches an existing shared-memory segment (the GUI creates them); null
// when there is none.
void *get_shm(int key, size_t size);
void put_shm(void *address);
