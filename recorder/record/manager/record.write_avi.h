// The two AVI writers: the normal writer (continuous Drive files split
// after about a minute, or time-lapse files of I-frames only) and the
// event writer (event clips).  Both put one or two cameras, the audio and
// every unit's FSH into one file.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "proto/fsh.h"
#include "record/avi/record.avi.h"

constexpr int AVI_SNAPSHOTS = 512;
constexpr int TIMELAPSE_FRAMES_PER_FILE = 600;
constexpr int64_t NORMAL_SPLIT_MS = 59500;
constexpr int64_t NORMAL_SPLIT_LATEST_MS = 62500;  // split even without the split frame
constexpr int64_t EVENT_MAX_MS = 35500;
constexpr int64_t TIME_JUMP_BACK_MS = -1000;
constexpr int64_t TIME_JUMP_AHEAD_MS = 2000;
constexpr int WRITE_FAILURES_TO_END = 10;  // consecutive chunk failures end the file
constexpr int REOPEN_INTERVAL_MS = 5000;

enum avi_event_kind_t { AVI_EVENT_GSENSOR = 1, AVI_EVENT_MOTION = 2, AVI_EVENT_MANUAL = 4 };

struct avi_channel_t {
    char codec[5];
    int ch;
    int fps;
    int width;
    int height;
    int first_iframe;
    int64_t first_ms;
    int64_t last_ms;
};

struct avi_writer_t {
    pthread_mutex_t lock;
    int open;
    int is_event;
    uint32_t event_bits;
    int event_kind;
    int lapse_count;
    int lapse_per_file;
    char path[128];
    avi_channel_t chan[2];
    avi_context_t *avi;
    int write_failures;
    uint32_t last_open_try_ms;
    int disk_kind;   // region of the current file (disk_kind_t)
    int card_full;   // the card refused new bytes and no removal made room
    int pause_told;  // the GUI was told that recording stopped for the full card
};

// Installs the writers into the record manager's callbacks.
void init_write_avi1(void);
void init_write_avi1_event(void);

int avi1_open(void);
int avi1_close(void);
int avi1_write_frame(const fsh_t *fsh, const uint8_t *unit);
int avi1_event_open(void);
int avi1_event_close(void);
int avi1_event_write_frame(const fsh_t *fsh, const uint8_t *unit);
void avi1_event_start_hook(uint32_t mask);
// The GUI was told that recording runs: a normal writer still waiting for
// room tells it again that recording stopped.
void avi1_ready_announced(void);

// For the tests: the writers' state.
avi_writer_t *avi1_normal_writer(void);
avi_writer_t *avi1_event_writer(void);
