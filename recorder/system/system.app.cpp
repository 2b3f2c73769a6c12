/*
 * Runs the recorder's system message loop and holds a few helpers beside it. AppStart marks the
 * application as started, then blocks on the queue for messages of type MSGQ_SYSTEM and dispatches
 * each by its id through kDispatch; ids without an entry are dropped. Lane settings take another
 * path: app_apply_lane_value is handed a message by its caller and passes the value to the
 * matching setter in kLaneSettings.
 */
#include "system/system.app.h"

#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "system/system.config.h"
#include "system/system.device.h"
#include "system/system.manager.h"
#include "system/system.msgq.h"

#define REAR_CAMERA_CHECK "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/check"

namespace {

using handler_fn = void (*)(const msgq_msg_t &msg);

void on_power_off(const msgq_msg_t &) { system_power_off(2); }

void on_power_off_instantly(const msgq_msg_t &) { system_power_off_instantly(2); }

const struct {
    int32_t id;
    handler_fn handle;
} kDispatch[] = {
    {MSG_POWER_OFF, on_power_off},
    {MSG_POWER_OFF_ALL_INSTANTLY, on_power_off_instantly},
};

// Adapts a setter without argument to the table's signature; the message's value is ignored.
int apply_lane_axis(int) { return config_set_ldws_apply(); }

const setting_entry kLaneSettings[] = {
    {MSG_UI_LDWS_MODE, config_set_ldws_mode},
    {MSG_UI_LDWS_TOP, config_set_ldws_top},
    {MSG_UI_LDWS_BOTTOM, config_set_ldws_bottom},
    {MSG_UI_LDWS_LEFT, config_set_ldws_left},
    {MSG_UI_LDWS_RIGHT, config_set_ldws_right},
    {MSG_UI_LDWS_APPLY, apply_lane_axis},
    {MSG_UI_LDWS_AUTOCALIB, config_set_ldws_autocalib},
    {MSG_UI_LDWS_SPARE, config_set_ldws_spare},
    {MSG_UI_LDWS_OFFSET_X, config_set_ldws_offset_x},
    {MSG_UI_LDWS_OFFSET_Y, config_set_ldws_offset_y},
};

void dispatch(const msgq_msg_t &msg)
{
    if (const auto *entry = find_by_id(kDispatch, msg.id))
        entry->handle(msg);
}

}  // namespace

void AppStart(void)
{
    get_system_config()->app_started = 1;
    for (;;) {
        msgq_msg_t msg {};
        // After a failed receive nothing is dispatched and the loop waits again.
        if (msgq_recv(&msg, MSGQ_SYSTEM, 0) > 0)
            dispatch(msg);
    }
}

int app_apply_lane_value(const msgq_msg_t *msg)
{
    const setting_entry *entry = find_by_id(kLaneSettings, msg->id);
    if (!entry)
        return 0;
    // The setter's own result is dropped, so 1 means a known id, even when the setter refused the
    // value.
    entry->apply(msg->value);
    return 1;
}

int check_rear_camera_connected(void)
{
    char text[8] = {};
    // A file that cannot be read counts as no camera.
    if (sysfs_read_string(REAR_CAMERA_CHECK, text, sizeof text) != 0)
        return 0;
    return atoi(text);
}

void *get_shm(int key, size_t size)
{
    int id = plat_shmget(key, size, 0666);
    if (id < 0) {
        printf("%s:%d: shmget Error\n", "get_shm", __LINE__);
        return nullptr;
    }
    void *address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        printf("%s:%d: shmat Error\n", "get_shm", __LINE__);
        return nullptr;
    }
    return address;
}

void put_shm(void *address)
{
    if (shmdt(address) != 0)
        fprintf(stderr, "Could not close memory segment.\n");
}
