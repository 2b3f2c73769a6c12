// G-sensor detector: sysfs set-up, 50 ms sample windows, the parking
// filter and the trigger to the event manager.
#include "event/event.gsensor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qva_time.h"
#include "base/system.log.h"
#include "event/event.capture_link.h"
#include "event/event.manager.h"
#include "event/event.record_view.h"
#include "platform/platform.h"
#include "record/manager/record.manager.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "system/core/system.msgq.h"

#define LOG_MODULE "event/event.gsensor.c"

const int32_t gsensor_driving_table[GSENSOR_DRIVING_LEVELS] = {65535, 170, 97, 73, 57, 37};
const int32_t gsensor_parking_table[GSENSOR_PARKING_LEVELS] = {30, 27, 24, 21, 18};

namespace {

gsensor_state_t state{};
event_info_t gsensor_info = {EVENT_INFO_TAG, QV_EVENT_TYPE_GSENSOR, 0, 0};
volatile int run_flag = 1;
pthread_t thread{};
bool thread_created = false;

constexpr int SETUP_RETRY_MS = 1000;
constexpr int32_t REST = 1024;
constexpr float COUNTS_PER_G = 512.0f;

int clamp_level(int level, int levels) { return std::clamp(level, 0, levels - 1); }

std::string attribute(const char *name) { return std::string(GSENSOR_SYSFS_DIR) + name; }

int gsensor_read_file(const char *path, void *buffer, size_t want)
{
    const int fd = plat_open(path, O_RDONLY);
    if (fd < 0) {
        vlog(LOG_ERR, "Error opening %s: %s\n", path, strerror(errno));
        return -1;
    }
    const ssize_t got = plat_read(fd, buffer, want);
    const int saved = errno;
    plat_close(fd);
    if (got < 0) {
        vlog(LOG_ERR, "Error reading %s: %s\n", path, strerror(saved));
        return -1;
    }
    if (static_cast<size_t>(got) != want) {
        vlog(LOG_INFO, COLOR_RED "READ:%4d WANT:%4d\33[0m\n", static_cast<int>(got), static_cast<int>(want));
        return -1;
    }
    return 0;
}

int gsensor_sysfs_setup(void)
{
    const std::string name = attribute("name");
    if (!sysfs_path_exists(name.c_str())) {
        vlog(LOG_ERR, "FAILED: Cannot open %s \n", name.c_str());
        return 0;
    }
    // A text attribute: "0\n" is shorter than the 8 bytes asked for and
    // still means the driver has not probed the chip yet.
    char probing[9] = {};
    const int fd = plat_open(attribute("probing").c_str(), O_RDONLY);
    const ssize_t got = fd >= 0 ? plat_read(fd, probing, 8) : -1;
    if (fd >= 0)
        plat_close(fd);
    if (got > 0 && atoi(probing) == 0)
        return 0;
    static const struct {
        const char *name;
        const char *value;
    } settings[] = {{"enable", "1"}, {"bandwidth", "2"}, {"delay", "50"}, {"range", "0"}};
    for (const auto &setting : settings)
        if (!sysfs_write_string(attribute(setting.name).c_str(), setting.value))
            return 0;
    return 1;
}

void send_event(int32_t id)
{
    if (msgq_send_value(MSGQ_EVENT_MANAGER, id, 0, 0) != 0)
        vlog_fn(LOG_ALERT, "[%s:%d] error : %s\n", strerror(errno));
}

void publish(const gsensor_raw_t &sample)
{
    sys_config_t *config = get_system_config();
    const int32_t axes[3] = {sample.x, sample.y, sample.z};
    for (int axis = 0; axis < 3; ++axis) {
        config->gsensor_delta[axis] = std::abs(axes[axis] - state.reference[axis]);
        config->gsensor_raw[axis] = axes[axis];
    }
    if (state.warmup == 0)
        return;
    for (int axis = 0; axis < 3; ++axis)
        state.deltas[axis] = static_cast<float>(axes[axis] - state.reference[axis]);
    gsensor_hand_to_capture(static_cast<float>(sample.x - REST) / COUNTS_PER_G,
                            static_cast<float>(sample.y - REST) / COUNTS_PER_G,
                            static_cast<float>(sample.z - REST) / COUNTS_PER_G);
}

// History, window and reference; false while warming up.
bool take_sample(const gsensor_raw_t &sample, bool driving)
{
    const int32_t axes[3] = {sample.x, sample.y, sample.z};
    for (int axis = 0; axis < 3; ++axis) {
        state.history[axis][state.history_index] = axes[axis];
        const int32_t value = driving ? (state.history[axis][0] + state.history[axis][1]) / 2 : axes[axis];
        state.window[axis][state.window_index] = value;
        state.reference[axis] = value;
    }
    state.history_index ^= 1;
    state.window_index = (state.window_index + 1) % GSENSOR_WINDOW;
    if (state.warmup <= GSENSOR_WARMUP) {
        ++state.warmup;
        return false;
    }
    return true;
}

void evaluate(void)
{
    for (int axis = 0; axis < 3; ++axis) {
        state.max[axis] = 0;
        state.min[axis] = 2048;
        for (int32_t value : state.window[axis]) {
            state.max[axis] = std::max(state.max[axis], value);
            state.min[axis] = std::min(state.min[axis], value);
        }
        state.swing[axis] = state.max[axis] - state.min[axis];
    }
}

// A steady shake in parking is damped: its swing counts in full only once.
void parking_filter(void)
{
    const double a = 0.85f;
    const double scale = 19.6f;
    for (int axis = 0; axis < 3; ++axis) {
        const double memory = state.filter[axis];
        const int32_t swing = state.swing[axis];
        const double mixed = swing * a + memory * (1.0 - a);
        const int32_t damped = static_cast<int32_t>(std::sqrt(mixed * scale));
        state.swing[axis] = std::max(0, static_cast<int32_t>(swing - memory));
        state.filter[axis] = std::min(swing, damped);
    }
}

bool over_threshold(void)
{
    return std::any_of(state.swing, state.swing + 3, [](int32_t s) { return s > state.threshold; });
}

void fire(uint32_t now_ms)
{
    vlog(LOG_INFO, COLOR_RED "Gsensor Triggered\33[0m\n");
    state.triggered = 1;
    state.trigger_ms = now_ms;
    const int32_t now = event_now();
    gsensor_info.start_t = now;
    gsensor_info.end_t = now + config_get_gsensor_post_time();
    send_event(MSG_EVENT_GSENSOR_ON);
    vlog(LOG_INFO,
         "\n\033[1;36mbCapOfX=%4d bCapOfY=%4d bCapOfZ=%4d, iTriggerX=%4d, iTriggerY=%4d, iTriggerZ=%4d "
         "\33[0m\n\n",
         state.swing[0], state.swing[1], state.swing[2], state.threshold, state.threshold, state.threshold);
}

void check_trigger(uint32_t now_ms)
{
    const event_record_view_t *view = event_record_view();
    if (!state.triggered) {
        const bool recording = view->status() != 0 || view->system_mode() != 0;
        if (view->changemode_elapsed_ms() > GSENSOR_ARM_AFTER_MODE_MS && over_threshold() && recording &&
            !view->is_hold())
            fire(now_ms);
        return;
    }
    const uint32_t elapsed = get_msec_elapsed(state.trigger_ms, now_ms);
    if (elapsed > state.duration_ms) {
        vlog(LOG_INFO, COLOR_RED "Gsensor Stop: (%d)(%d)(%d)(%d)\33[0m\n", static_cast<int>(state.trigger_ms),
             static_cast<int>(now_ms), static_cast<int>(elapsed), static_cast<int>(state.duration_ms));
        gsensor_reset();
        send_event(MSG_EVENT_GSENSOR_OFF);
    }
    if (state.triggered && get_msec_elapsed(state.trigger_ms, now_ms) > GSENSOR_EXPIRE_MS &&
        !event_file_busy()) {
        gsensor_reset();
        vlog(LOG_INFO, COLOR_RED "Gsensor Expired\33[0m\n");
    }
}

void *gsensor_thread(void *)
{
    vlog_thread_start("gsensor_thread");
    gsensor_restart();
    while (run_flag && !gsensor_sysfs_setup())
        msleep_select(SETUP_RETRY_MS);
    while (run_flag) {
        uint8_t bytes[GSENSOR_SAMPLE_SIZE];
        if (gsensor_read_file(GSENSOR_VALUE_PATH, bytes, sizeof bytes) == 0) {
            const gsensor_raw_t sample = gsensor_decode_sample(bytes);
            gsensor_cycle(&sample, get_msec_clock());
        } else {
            gsensor_cycle(nullptr, get_msec_clock());
        }
        msleep_select(GSENSOR_PERIOD_MS);
    }
    return nullptr;
}

}  // namespace

gsensor_raw_t gsensor_decode_sample(const uint8_t bytes[GSENSOR_SAMPLE_SIZE])
{
    auto le16 = [&](int at) { return static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8)); };
    return {le16(0), le16(2), le16(4)};
}

void gsensor_cycle(const gsensor_raw_t *sample, uint32_t now_ms)
{
    const uint32_t mode = event_record_view()->system_mode();
    state.threshold = (mode & SYSTEM_MODE_NORMAL) ? gsensor_driving_table[state.gravity]
                                                  : gsensor_parking_table[state.park_gravity];
    if (!sample) {
        state.history_index = 0;
        state.window_index = 0;
        state.warmup = 0;
        return;
    }
    publish(*sample);
    if (!take_sample(*sample, (mode & SYSTEM_MODE_NORMAL) != 0))
        return;
    evaluate();
    if (mode & SYSTEM_MODE_PARKING)
        parking_filter();
    check_trigger(now_ms);
}

void gsensor_restart(void)
{
    const int gravity = clamp_level(config_get_gsensor_sense(), GSENSOR_DRIVING_LEVELS);
    const int park_gravity = clamp_level(config_get_park_gsensor_sense(), GSENSOR_PARKING_LEVELS);
    state = {};
    state.gravity = gravity;
    state.park_gravity = park_gravity;
    state.duration_ms = static_cast<uint32_t>(config_get_gsensor_post_time()) * 1000 + 5000;
    gsensor_info.start_t = 0;
    gsensor_info.end_t = 0;
}

event_info_t *init_gsensor(void)
{
    if (thread_created)
        return nullptr;
    run_flag = 1;
    gsensor_restart();
    if (pthread_create(&thread, nullptr, gsensor_thread, nullptr) != 0) {
        vlog(LOG_ERR, "Error. Create G-Sensor Check Thread~!!\n");
        return nullptr;
    }
    thread_created = true;
    vlog(LOG_INFO, "=========================================\n");
    vlog(LOG_INFO, "|     Create G-Sensor Check Thread.     |\n");
    vlog(LOG_INFO, " g_gravity= %d\n", static_cast<int>(state.gravity));
    vlog(LOG_INFO, " g_park_gravity= %d\n", static_cast<int>(state.park_gravity));
    vlog(LOG_INFO, "=========================================\n");
    return &gsensor_info;
}

int gsensor_stop(void)
{
    if (!thread_created)
        return 0;
    run_flag = 0;
    pthread_join(thread, nullptr);
    thread_created = false;
    return 0;
}

int gsensor_set_gravity(int level)
{
    const int taken = clamp_level(level, GSENSOR_DRIVING_LEVELS);
    state.gravity = taken;
    get_system_config()->Sensor.nSenseGsensor = static_cast<uint8_t>(taken);
    return taken;
}

int gsensor_set_park_gravity(int level)
{
    const int taken = clamp_level(level, GSENSOR_PARKING_LEVELS);
    state.park_gravity = taken;
    get_system_config()->Sensor.nSenseParkGsensor = static_cast<uint8_t>(taken);
    return taken;
}

void gsensor_set_mode(uint32_t mode)
{
    if (mode == SYSTEM_MODE_NORMAL) {
        run_system_command("/bin/echo 2 > /sys/devices/virtual/input/input0/bandwidth");
        run_system_command("/bin/echo 1 > /sys/devices/virtual/input/input0/gather");
    } else if (mode == SYSTEM_MODE_PARKING) {
        run_system_command("/bin/echo 1 > /sys/devices/virtual/input/input0/bandwidth");
        run_system_command("/bin/echo 0 > /sys/devices/virtual/input/input0/gather");
    }
}

int gsensor_reset(void)
{
    state.triggered = 0;
    state.trigger_ms = 0;
    gsensor_info.start_t = 0;
    gsensor_info.end_t = 0;
    return 1;
}

void gsensor_clear_trigger_time(void) { state.trigger_ms = 0; }

int gsensor_get_deltas(float *x, float *y, float *z)
{
    if (!x || !y || !z)
        return -1;
    *x = state.deltas[0];
    *y = state.deltas[1];
    *z = state.deltas[2];
    return 0;
}

const gsensor_state_t *gsensor_state(void) { return &state; }

event_info_t *gsensor_event(void) { return &gsensor_info; }
