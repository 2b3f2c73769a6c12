// Motion detector: adaptive background, change mask, connected regions
// and runs of changed pictures while parked.
#include "event/event.motion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qva_malloc.h"
#include "base/qva_time.h"
#include "base/system.log.h"
#include "encoder/encoder.peers.h"
#include "event/event.manager.h"
#include "event/event.record_view.h"
#include "hal/velko/hal_capture.h"
#include "platform/platform.h"
#include "qv_mux/qv_mux_abi.h"
#include "record/manager/record.manager.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "system/core/system.msgq.h"

#define LOG_MODULE "event/event.motion.c"

const int motion_region_table[MOTION_LEVELS] = {0, 25, 20, 15, 10, 5};
const int motion_frames_table[MOTION_LEVELS] = {0, 20, 10, 5, 3, 1};

namespace {

constexpr int CAMERAS = 2;
constexpr int REAR_EXTRA_FRAMES = 2;
constexpr int QUIET_TO_END_RUN = 2;  // the third quiet picture in a row ends a run
constexpr int FILL_STACK = 10000;
constexpr int SCAN_ROWS = MOTION_H - 5;  // rows 0..114
constexpr int SCAN_COLS = MOTION_W - 1;  // columns 0..158

motion_state_t *m_state = nullptr;
event_info_t motion_info = {EVENT_INFO_TAG, QV_EVENT_TYPE_MOTION, 0, 0};
volatile uint8_t sensitivity = 0;
volatile int run_flag = 0;
int front_flag = 0;
int rear_flag = 0;
pthread_t thread{};
bool thread_created = false;

struct camera_images {
    uint8_t reference[MOTION_PIXELS];
    uint8_t mask[MOTION_PIXELS];
    uint8_t counter[MOTION_PIXELS];
};
camera_images images[CAMERAS];
uint8_t current[MOTION_PIXELS];

struct run_counter {
    int run;
    int quiet;
};
run_counter runs[CAMERAS];

// The display mux of the capture layer: a ready flag per motion image, the
// pictures at the start of the two still buffers (front: motion image 2,
// rear: motion image 1).  Nothing is ready before the mux is open.
int mux_ready(int camera)
{
    const int fd = hal_capture_mux_fd();
    if (fd < 0 || !hal_capture_mux_map())
        return 0;
    int ready = 0;
    const unsigned long request =
        camera == MOTION_CAMERA_FRONT ? IOCTL_GET_MUX_MOTION2_READY : IOCTL_GET_MUX_MOTION1_READY;
    return plat_ioctl(fd, request, &ready) == 0 && ready != 0;
}

void mux_clear(int camera)
{
    plat_ioctl(hal_capture_mux_fd(),
               camera == MOTION_CAMERA_FRONT ? IOCTL_CLR_MUX_MOTION2_READY : IOCTL_CLR_MUX_MOTION1_READY,
               nullptr);
}

const uint8_t *mux_picture(int camera)
{
    return hal_capture_mux_map() + (camera == MOTION_CAMERA_FRONT ? 0 : MUX_STILL_BUF_1080);
}

const motion_image_source_t mux_source = {mux_ready, mux_clear, mux_picture};
const motion_image_source_t *source = &mux_source;

void update_background(camera_images &cam)
{
    for (int i = 0; i < MOTION_PIXELS; ++i) {
        const int d = std::abs(cam.reference[i] - current[i]);
        uint8_t &c = cam.counter[i];
        if (d <= MOTION_BACKGROUND_THRESHOLD || c > 3) {
            c = 0;
            cam.reference[i] = current[i];
        } else if (c == 0) {
            c = 1;
        } else if (cam.mask[i] != 0) {
            ++c;
        } else {
            c = 0;
            cam.reference[i] = static_cast<uint8_t>((current[i] + cam.reference[i]) / 2);
        }
    }
}

void update_mask(camera_images &cam)
{
    for (int i = 0; i < MOTION_PIXELS; ++i)
        cam.mask[i] = std::abs(cam.reference[i] - current[i]) > MOTION_PIXEL_THRESHOLD ? current[i] : 0;
}

struct seed {
    int16_t row, col;
};

struct fill_stack {
    seed items[FILL_STACK];
    int count;
    void push(int row, int col)
    {
        if (count < FILL_STACK)  // no room: the seed is dropped
            items[count++] = {static_cast<int16_t>(row), static_cast<int16_t>(col)};
    }
};

bool fillable(const uint8_t *mask, const int32_t *labels, int row, int col)
{
    const int i = row * MOTION_W + col;
    return mask[i] != 0 && labels[i] == 0;
}

// Seeds the start of every fillable run of row between left and right.
void push_runs(const uint8_t *mask, const int32_t *labels, fill_stack &stack, int row, int left, int right)
{
    if (row < 0 || row >= MOTION_H)
        return;
    bool in_run = false;
    for (int col = left; col <= right; ++col) {
        const bool open = fillable(mask, labels, row, col);
        if (open && !in_run)
            stack.push(row, col);
        in_run = open;
    }
}

// Four-connected scan-line fill from (row, col) over the whole picture;
// returns the pixels labelled.
int region_fill(const uint8_t *mask, int32_t *labels, fill_stack &stack, int row, int col, int32_t label)
{
    int filled = 0;
    stack.count = 0;
    stack.push(row, col);
    while (stack.count > 0) {
        const seed s = stack.items[--stack.count];
        if (!fillable(mask, labels, s.row, s.col))
            continue;
        int left = s.col;
        int right = left;
        while (left > 0 && fillable(mask, labels, s.row, left - 1))
            --left;
        while (right < MOTION_W - 1 && fillable(mask, labels, s.row, right + 1))
            ++right;
        for (int x = left; x <= right; ++x)
            labels[s.row * MOTION_W + x] = label;
        filled += right - left + 1;
        push_runs(mask, labels, stack, s.row - 1, left, right);
        push_runs(mask, labels, stack, s.row + 1, left, right);
    }
    return filled;
}

int count_regions(const uint8_t *mask, int minimum)
{
    static thread_local int32_t labels[MOTION_PIXELS];
    static thread_local fill_stack stack;
    memset(labels, 0, sizeof labels);
    int32_t label = 2;
    for (int row = 0; row < SCAN_ROWS; ++row)
        for (int col = 0; col < SCAN_COLS; ++col) {
            const int i = row * MOTION_W + col;
            if (mask[i] == 0)
                labels[i] = 1;
            else if (labels[i] == 0 && region_fill(mask, labels, stack, row, col, label) > minimum)
                ++label;
        }
    return label;
}

bool wait_ready(int camera)
{
    for (int waited = 0; waited < MOTION_IMAGE_WAIT_MS; waited += MOTION_IMAGE_POLL_MS) {
        if (source->ready(camera))
            return true;
        msleep_select(MOTION_IMAGE_POLL_MS);
    }
    return source->ready(camera) != 0;
}

void zero_runs(void) { memset(runs, 0, sizeof runs); }

// One camera's picture into its run; true when the run reached needed.
bool count_run(run_counter &r, int result, int needed)
{
    if (result > 2) {
        ++r.run;
        r.quiet = 0;
    } else if (++r.quiet > QUIET_TO_END_RUN) {
        r.run = 0;
        r.quiet = 0;
    }
    return r.run >= needed;
}

void send_event(int32_t id)
{
    if (msgq_send_value(MSGQ_EVENT_MANAGER, id, 0, 0) != 0)
        vlog_fn(LOG_ALERT, "[%s:%d] msgsnd error : %s\n", strerror(errno));
}

void fire(uint32_t now_ms, bool busy)
{
    vlog(LOG_INFO, COLOR_RED "Motion Triggered: Detect Channel (F:%d) (R:%d) (mode=%d)\33[0m\n", runs[0].run,
         runs[1].run, busy ? 1 : 0);
    m_state->active = 1;
    m_state->trigger_ms = now_ms;
    const int32_t now = event_now();
    motion_info.start_t = now;
    motion_info.end_t = now + config_get_gsensor_post_time();
    send_event(MSG_EVENT_MOTION_ON);
}

const char *expired_from(uint32_t kinds)
{
    if (kinds & QV_EVENT_TYPE_GSENSOR)
        return "GSENSOR";
    if (kinds & QV_EVENT_TYPE_MANUAL)
        return "MANUAL";
    if (kinds & QV_EVENT_TYPE_MOTION)
        return "MOTION";
    return "UNKNOWN";
}

void check_running_trigger(uint32_t now_ms)
{
    const uint32_t kinds = event_get_active_kinds();
    const uint32_t elapsed = get_msec_elapsed(m_state->trigger_ms, now_ms);
    if (elapsed > m_state->duration_ms) {
        vlog(LOG_INFO, COLOR_RED "Motion End: (F:%d) (R:%d)(%d)(%d)(%d)\33[0m\n", front_flag, rear_flag,
             static_cast<int>(m_state->trigger_ms), static_cast<int>(now_ms), static_cast<int>(elapsed));
        front_flag = rear_flag = 0;
        motion_reset_trigger();
        if (kinds == QV_EVENT_TYPE_MOTION) {
            send_event(MSG_EVENT_MOTION_OFF);
            return;
        }
    }
    if (kinds != QV_EVENT_TYPE_MOTION && elapsed > MOTION_EXPIRE_MS && m_state->active) {
        motion_reset_trigger();
        vlog(LOG_INFO, COLOR_RED "Motion Expired From %s\n" COLOR_END, expired_from(kinds));
    }
}

void analyse_and_count(uint32_t now_ms, int minimum)
{
    const bool busy = event_file_busy();
    const bool two_cameras = MAX_CAMERA_CHANNEL == 2;
    const int rear = two_cameras ? motion_analyse(MOTION_CAMERA_REAR, minimum) : 0;
    const int front = motion_analyse(MOTION_CAMERA_FRONT, minimum);
    if (m_state->holdoff > 0) {
        m_state->holdoff = m_state->holdoff - 1;
        zero_runs();
        return;
    }
    if (busy) {
        zero_runs();
        return;
    }
    const int needed = motion_frames_table[sensitivity];
    bool trigger = false;
    // A camera that delivered nothing leaves its run as it was.
    if (front != 0 && count_run(runs[0], front, needed)) {
        front_flag = 1;
        trigger = true;
    }
    if (two_cameras && rear != 0 && count_run(runs[1], rear, needed + REAR_EXTRA_FRAMES)) {
        rear_flag = 1;
        trigger = true;
    }
    if (trigger)
        fire(now_ms, busy);
}

void *thread_proc_detect_motion(void *)
{
    vlog_thread_start("thread_proc_detect_motion");
    while (run_flag) {
        motion_cycle(get_msec_clock());
        msleep_select(MOTION_PERIOD_MS);
    }
    return nullptr;
}

}  // namespace

void motion_set_image_source(const motion_image_source_t *image_source)
{
    source = image_source ? image_source : &mux_source;
}

int motion_analyse_picture(int camera, const uint8_t *picture, int minimum)
{
    camera_images &cam = images[camera == MOTION_CAMERA_REAR ? 1 : 0];
    memcpy(current, picture, sizeof current);
    update_background(cam);
    update_mask(cam);
    return count_regions(cam.mask, minimum);
}

int motion_analyse(int camera, int minimum)
{
    if (!wait_ready(camera))
        return 0;
    const int result = motion_analyse_picture(camera, source->picture(camera), minimum);
    source->clear(camera);
    return result;
}

void motion_cycle(uint32_t now_ms)
{
    const int minimum = motion_region_table[sensitivity];
    if (!(event_record_view()->system_mode() & SYSTEM_MODE_PARKING) || !m_state || minimum == 0)
        return;
    if (m_state->active) {
        check_running_trigger(now_ms);
        return;
    }
    if (event_record_view()->changemode_elapsed_ms() <= MOTION_ARM_AFTER_MODE_MS ||
        event_record_view()->is_hold())
        return;
    analyse_and_count(now_ms, minimum);
}

void motion_restart(void)
{
    memset(images, 0, sizeof images);
    zero_runs();
    front_flag = rear_flag = 0;
    sensitivity = static_cast<uint8_t>(std::clamp<int>(
        get_system_config()->Camera[0].Motion.Sensitivity.nSensitivity, 0, MOTION_LEVELS - 1));
    motion_set_holdoff(motion_reset_trigger());
}

event_info_t *init_motion(void)
{
    if (m_state)
        return nullptr;
    m_state = static_cast<motion_state_t *>(QVA_MALLOC(sizeof(motion_state_t)));
    m_state->duration_ms = static_cast<uint32_t>(config_get_motion_post_time(0)) * 1000 + 5000;
    motion_restart();
    return &motion_info;
}

int deinit_motion(void)
{
    if (!m_state)
        return 0;
    stop_motion_detect();
    QVA_FREE(m_state);
    m_state = nullptr;
    return 1;
}

int start_motion_detect(void)
{
    if (thread_created)
        return 0;
    run_flag = 1;
    thread_created = pthread_create(&thread, nullptr, thread_proc_detect_motion, nullptr) == 0;
    if (!thread_created)
        vlog_fn(LOG_ERR, "[%s:%d] motion thread not created\n");
    return 0;
}

void stop_motion_detect(void)
{
    run_flag = 0;
    if (thread_created) {
        pthread_join(thread, nullptr);
        thread_created = false;
    }
}

int motion_init_hook(void) { return 0; }

int motion_start_hook(void) { return 0; }

void motion_install_encoder_peers(void)
{
    static const encoder_peers_t peers = {[] {
        start_motion_detect();
        motion_init_hook();
        motion_start_hook();
    }};
    encoder_set_peers(&peers);
}

int motion_set_sensitivity(int level)
{
    const int taken = std::clamp(level, 0, MOTION_LEVELS - 1);
    sensitivity = static_cast<uint8_t>(taken);
    for (int ch = 0; ch < MAX_CAMERA_CHANNEL; ++ch)
        config_set_motion_sensitivity(ch, taken);
    return taken;
}

int motion_get_sensitivity(void) { return sensitivity; }

int motion_set_active(int) { return m_state ? 1 : 0; }

int motion_reset_trigger(void)
{
    motion_info.start_t = 0;
    motion_info.end_t = 0;
    if (m_state) {
        m_state->trigger_ms = 0;
        m_state->active = 0;
    }
    return 1;
}

int motion_set_holdoff(int pass)
{
    if (m_state)
        m_state->holdoff = MOTION_HOLDOFF;
    return pass;
}

void motion_clear_trigger_time(void)
{
    if (m_state)
        m_state->trigger_ms = 0;
}

const motion_state_t *motion_state(void) { return m_state; }

event_info_t *motion_event(void) { return &motion_info; }

const uint8_t *motion_mask(int camera) { return images[camera == MOTION_CAMERA_REAR ? 1 : 0].mask; }

const uint8_t *motion_reference(int camera) { return images[camera == MOTION_CAMERA_REAR ? 1 : 0].reference; }
