// The playback module's state, shared by its control thread, its two
// readers and the operations the control loop calls.  Flags that one side
// writes and the other polls are atomics; a reader's file handles are
// used only under its file lock, so a handle is never closed or moved
// while the reader is inside a read.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "playback/playback.format.h"
#include "playback/playback.stream_file.h"
#include "record/avi/record.avi.h"

constexpr size_t PLAY_BUFFER_BYTES = 524296;
constexpr size_t PLAY_FRAME_OFFSET = 8;  // the frame area begins 8 bytes into a reader's buffer
constexpr size_t PLAY_FRAME_AREA = PLAY_BUFFER_BYTES - PLAY_FRAME_OFFSET;
constexpr int PLAY_PATH_BYTES = 256;
// Longest wait of a handshake with a reader; the call then carries on.
// Above the audio reader's own 1 s settle time before it pauses.
constexpr int PLAY_HANDSHAKE_MS = 1200;
constexpr int PLAY_POLL_MS = 100;

// An AVI play file: its format, the parsed header and the two read handles.
struct play_file_t {
    format_context_t format;
    FILE *fpv;
    FILE *fpa;
    char path[PLAY_PATH_BYTES];
};

// One reader's pause handshake.  The requester raises hold and waits for
// paused; the reader waits while hold stays raised (or until stop), so a
// release can never be lost.
struct play_reader_t {
    const char *name;  // "video", "audio"
    std::mutex file_lock;
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<int> hold{0};
    std::atomic<int> paused{0};
    std::atomic<int> idle{0};
};

struct play_manager_t {
    int32_t create_result;
    std::atomic<int32_t> open;
    std::atomic<int32_t> state;
    int32_t avi;
    std::atomic<int32_t> channel;
    int32_t file_count;
    std::atomic<int32_t> channel_count;
    std::atomic<int32_t> key_found[2];
    uint16_t width[2];
    uint16_t height[2];
    std::atomic<int32_t> running;
    pthread_t control_thread;
    pthread_t video_thread;
    pthread_t audio_thread;
    bool video_created;
    bool audio_created;
    uint8_t *video_buffer;
    uint8_t *audio_buffer;
    avi_context_t *avi_context;
    play_file_t files[2];
    play_stream_t streams[2];
};

struct play_module_t {
    std::mutex play_mutex;
    std::mutex start_lock;                      // orders the control thread's first play state against a stop
    std::atomic<play_manager_t *> pm{nullptr};  // the one playback, or none
    std::atomic<float> frame_msec[2] = {0.0f, 0.0f};
    std::atomic<float> video_start[2] = {-1.0f, -1.0f};
    std::atomic<int> resolution_flag{-1};
    std::atomic<int> audio_status{0};
    std::atomic<int> front_fps{-1};
    std::atomic<int> rear_fps{-1};
    int front_res = 0;
    int rear_res = 0;
    int applied_front_fps = 0;
    int applied_rear_fps = 0;
    play_reader_t video{"video"};
    play_reader_t audio{"audio"};
    std::atomic<int> switching{0};
    std::atomic<int> announced_channel{0};
    std::atomic<int> skip_pacing{0};
    uint32_t last_push_clock = 0;
    int64_t resync_offset = 0;
    avi_index_entry_t *keyframe_index = nullptr;
    uint32_t keyframe_count = 0;
    char video_tag[2][5] = {};
    char audio_tag[5] = {};
    char text_tag[2][5] = {};
    int has_audio = 0;  // the open AVI file declares an audio stream
    int start_count = 0;
};

play_module_t &play_module(void);

// Notices to the GUI; a failed send is printed.
void play_notify(int32_t id, int32_t value);

// Opening and closing play files (record 0), the display rate.
int play_open_file(play_manager_t *pm, const char *path);
void play_close_video(play_manager_t *pm);
void play_close_audio(play_manager_t *pm);
void play_close_files(play_manager_t *pm);
void play_set_display_fps(play_manager_t *pm);
// 1 when the reader's handle of record 0 is open (call under its file lock).
bool play_video_open(const play_manager_t *pm);
bool play_audio_open(const play_manager_t *pm);

// The pause handshake: the requester's side (1 once the reader paused, 0
// after the time-out), the reader's side, and the release.
int play_request_pause(play_reader_t &r);
void play_pause_here(play_reader_t &r, const play_manager_t *pm);
void play_release(play_reader_t &r);
// Moves the audio handle to the video handle's position and releases a
// paused audio reader (call under the video file lock).
void play_resync_audio(play_manager_t *pm);
// Sleeps ms in short steps; false when the playback stopped meanwhile.
bool play_sleep(const play_manager_t *pm, int ms);

// A reader thread's loop until the stop state: allocates its buffer, idles
// while paused or without a file, else runs one pass at a time.
void play_run_reader(play_manager_t *pm, play_reader_t &r, uint8_t *&buffer,
                     bool (*file_open)(const play_manager_t *), void (*pass)(play_manager_t *));

void *t_proc_playback_read_video(void *arg);
void *t_proc_playback_read_audio(void *arg);
