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

void dispatch(const msgq_msg_t &msg)
{
    for (const auto &entry : kDispatch) {
        if (entry.id == msg.id) {
            entry.handle(msg);
            return;
        }
    }
}

}  // namespace

void AppStart(void)
{
    get_system_config()->app_started = 1;
    for (;;) {
        msgq_msg_t msg {};
        if (msgq_recv(&msg, MSGQ_SYSTEM, 0) > 0)
            dispatch(msg);
    }
}

int app_apply_lane_value(const msgq_msg_t *msg)
{
    int value = msg->value;
    switch (msg->id) {
    case MSG_UI_LDWS_MODE:
        return config_set_ldws_mode(value), 1;
    case MSG_UI_LDWS_TOP:
        return config_set_ldws_top(value), 1;
    case MSG_UI_LDWS_BOTTOM:
        return config_set_ldws_bottom(value), 1;
    case MSG_UI_LDWS_LEFT:
        return config_set_ldws_left(value), 1;
    case MSG_UI_LDWS_RIGHT:
        return config_set_ldws_right(value), 1;
    case MSG_UI_LDWS_APPLY:
        return config_set_ldws_apply(), 1;
    case MSG_UI_LDWS_AUTOCALIB:
        return config_set_ldws_autocalib(value), 1;
    case MSG_UI_LDWS_SPARE:
        return config_set_ldws_spare(value), 1;
    case MSG_UI_LDWS_OFFSET_X:
        return config_set_ldws_offset_x(value), 1;
    case MSG_UI_LDWS_OFFSET_Y:
        return config_set_ldws_offset_y(value), 1;
    default:
        return 0;
    }
}

int check_rear_camera_connected(void)
{
    char text[8] = {};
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
