// The encoder data queue: the ring of encoded units mapped from the encoder
// device, read without copying by up to ten pop queues, the copy for the
// streaming server in shared memory 1234, and the time since the last
// change between normal and parking mode.
//
// Returns are 1 for success and 0 for failure unless stated.
#pragma once

#include <sys/ipc.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "proto/fsh.h"

constexpr int DATA_QUEUE_READERS = 10;
constexpr key_t RTSP_QUEUE_SHM_KEY = 1234;
constexpr size_t RTSP_QUEUE_SHM_SIZE = 21171544;
constexpr uint32_t RTSP_RING_START = 0x500000;
constexpr uint32_t RTSP_END_OFFSET = 0x1300000;
constexpr uint32_t RTSP_HEADER_OFFSET = 0x1400000;
constexpr uint32_t RTSP_QUNIT_OFFSET = 0x1400018;

// System mode bits of the record manager's status word.
constexpr uint32_t DQ_SYSTEM_MODE_NORMAL = 0x10000000;
constexpr uint32_t DQ_SYSTEM_MODE_PARKING = 0x20000000;

int data_queue_init(int network_enable, int encoder_fd, int pre_event_sec);
void *data_queue_shm_attach(key_t key, size_t size);
void data_queue_close(void);

// Returns the reader id 0..9, or -1.
int data_queue_pop_open(uint32_t channel_mask);
int data_queue_pop_close(int id);
// Returns the unit's size and points *header at its FSH inside the ring,
// or 0 when nothing was delivered.  The unit stays in the ring.
uint32_t data_queue_pop(int id, uint8_t **header);
// After using the unit of the last pop: 1 while it is still intact, 0
// when the producer has overwritten it meanwhile (what was made of it must
// be dropped); the reader then restarts at its pre-buffer.
int data_queue_pop_still_valid(int id);
int data_queue_pop_reset(int id);
uint16_t data_queue_get_pop_id(int id);
int data_queue_get_gap_percent(void);
// sec of the next I-frame the reader would receive, 0 when none yet.
int32_t data_queue_peek_iframe_time(int id);
// Blocks until the encoder reports new units, at most about 100 ms.
void data_queue_wait(void);

int data_queue_push_rtsp(const uint8_t *payload, uint32_t length, int ch, int codectype, int vop, int res,
                         int fps, const struct timeval *time);
int data_queue_push_hls(const uint8_t *payload, uint32_t length, int ch, int codectype, int vop, int res,
                        int fps, const struct timeval *time);

// Starts the elapsed-time thread: every 800 ms one data_queue_elapse_step
// with the record manager's status, while the record manager exists.
void ThreadProcCheckElapseTime(void);
// A mode other than the last one restarts the count at 0, else 800 ms
// are added, up to 50000.
void data_queue_elapse_step(uint32_t status);
uint32_t after_changemode_get_elapse_msec(void);
int __after_changemode_get_elapse_time(void);

// Sources the queue reads from other modules: the record manager's status
// word (null: neither mode) and the audio units per second (0: no audio).
void data_queue_set_status_source(uint32_t (*status)(void));
void data_queue_set_audio_units(int units_per_sec);
// sample rate x (bits / 8) / block bytes / 2, integer division.
int data_queue_audio_units_per_sec(int sample_rate, int bits, int block_bytes);
