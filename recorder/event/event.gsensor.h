// The G-sensor detector: reads the accelerometer every 50 ms, publishes
// the samples, hands them in g to the capture layer for the frame headers
// and raises an impact event when the peak-to-peak swing of an axis over
// the last ten samples exceeds the level's threshold.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

struct event_info_t;

constexpr char GSENSOR_SYSFS_DIR[] = "/sys/devices/virtual/input/input0/";
constexpr char GSENSOR_VALUE_PATH[] = "/sys/devices/virtual/input/input0/value";
constexpr int GSENSOR_PERIOD_MS = 50;
constexpr int GSENSOR_WINDOW = 10;
constexpr int GSENSOR_WARMUP = 20;         // evaluation starts on good sample 22
constexpr int GSENSOR_DRIVING_LEVELS = 6;  // 0 = off
constexpr int GSENSOR_PARKING_LEVELS = 5;
constexpr uint32_t GSENSOR_ARM_AFTER_MODE_MS = 4950;
constexpr uint32_t GSENSOR_EXPIRE_MS = 5000;

// One sample of the value attribute: int16 x, y, z little endian, 2 bytes
// unused.
constexpr size_t GSENSOR_SAMPLE_SIZE = 8;
struct gsensor_raw_t {
    int16_t x, y, z;
};
gsensor_raw_t gsensor_decode_sample(const uint8_t bytes[GSENSOR_SAMPLE_SIZE]);

extern const int32_t gsensor_driving_table[GSENSOR_DRIVING_LEVELS];
extern const int32_t gsensor_parking_table[GSENSOR_PARKING_LEVELS];

struct gsensor_state_t {
    float deltas[3];  // last sample - reference
    volatile int32_t triggered;
    volatile uint32_t trigger_ms;
    volatile int32_t park_gravity;
    volatile int32_t gravity;
    uint32_t duration_ms;  // post-event seconds x 1000 + 5000
    int32_t threshold;
    int32_t history_index;
    int32_t reference[3];
    int32_t history[3][2];
    int32_t window[3][GSENSOR_WINDOW];
    int32_t window_index;
    int32_t warmup;
    int32_t max[3], min[3];
    int32_t swing[3];  // after the parking filter
    double filter[3];
};

event_info_t *init_gsensor(void);
int gsensor_stop(void);
// Levels are clamped to their tables (driving 0..5, parking 0..4).
int gsensor_set_gravity(int level);
int gsensor_set_park_gravity(int level);
void gsensor_set_mode(uint32_t mode);
int gsensor_reset(void);
void gsensor_clear_trigger_time(void);
int gsensor_get_deltas(float *x, float *y, float *z);

// One 50 ms cycle after the read: sample null is a failed read.  The
// thread passes get_msec_clock(); tests pass their own clock.
void gsensor_cycle(const gsensor_raw_t *sample, uint32_t now_ms);
// Back to the start state of the thread with the levels from p_config.
void gsensor_restart(void);
const gsensor_state_t *gsensor_state(void);
event_info_t *gsensor_event(void);
