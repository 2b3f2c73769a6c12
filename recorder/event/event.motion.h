// The motion detector: while parked, watches the mux's 160x120 grey copies
// of the live cameras, keeps an adaptive background per camera and raises a
// motion event when a large enough region keeps changing for long enough.
#pragma once

#include <pthread.h>

#include <cstdint>

struct event_info_t;

constexpr int MOTION_W = 160;
constexpr int MOTION_H = 120;
constexpr int MOTION_PIXELS = MOTION_W * MOTION_H;
constexpr int MOTION_LEVELS = 6;    // sensitivity 0 = off
constexpr int MOTION_HOLDOFF = 50;  // analysis cycles after a reset
constexpr int MOTION_PERIOD_MS = 10;
constexpr int MOTION_PIXEL_THRESHOLD = 30;
constexpr int MOTION_BACKGROUND_THRESHOLD = MOTION_PIXEL_THRESHOLD * (1 + 9) / 100;
constexpr uint32_t MOTION_ARM_AFTER_MODE_MS = 4950;
constexpr uint32_t MOTION_EXPIRE_MS = 5000;
// How long one analysis waits for a camera's picture before skipping it.
constexpr int MOTION_IMAGE_WAIT_MS = 200;
constexpr int MOTION_IMAGE_POLL_MS = 5;

enum : int { MOTION_CAMERA_FRONT = 0, MOTION_CAMERA_REAR = 1 };

extern const int motion_region_table[MOTION_LEVELS];
extern const int motion_frames_table[MOTION_LEVELS];

struct motion_state_t {
    volatile int32_t active;
    volatile int32_t holdoff;
    uint32_t duration_ms;
    volatile uint32_t trigger_ms;
};

// Where the pictures come from: a ready flag per camera, cleared after
// each analysis, and the picture's luma bytes.
struct motion_image_source_t {
    int (*ready)(int camera);
    void (*clear)(int camera);
    const uint8_t *(*picture)(int camera);
};
// null: the capture layer's display mux (the default).
void motion_set_image_source(const motion_image_source_t *source);

event_info_t *init_motion(void);
int deinit_motion(void);
int start_motion_detect(void);
void stop_motion_detect(void);
int motion_init_hook(void);
int motion_start_hook(void);
// The encoder starts the detector (with its hooks) once it captures.
void motion_install_encoder_peers(void);
// Clamped to 0..5.
int motion_set_sensitivity(int sensitivity);
int motion_get_sensitivity(void);
int motion_set_active(int active);
int motion_reset_trigger(void);
int motion_set_holdoff(int pass);
void motion_clear_trigger_time(void);

// One picture of a camera: 2 + the regions larger than minimum, or 0 when
// the camera delivered nothing in time.
int motion_analyse(int camera, int minimum);
// Analysis of a picture already copied: background, mask, regions.
int motion_analyse_picture(int camera, const uint8_t *picture, int minimum);
// One 10 ms cycle of the thread; tests pass their own clock.
void motion_cycle(uint32_t now_ms);
// Background, mask, counters and runs back to zero, trigger reset and
// hold-off armed, sensitivity from p_config.
void motion_restart(void);
const motion_state_t *motion_state(void);
event_info_t *motion_event(void);
const uint8_t *motion_mask(int camera);
const uint8_t *motion_reference(int camera);
