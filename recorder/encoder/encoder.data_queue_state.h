// State shared by the data queue's source files (not for other modules).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "encoder/encoder.data_queue.h"
#include "proto/queue_ring.h"

struct pop_queue_t {
    uint8_t session;                // reader id 0..9
    uint8_t force_i[FSH_CHANNELS];  // 1 = skip this channel's video until its next I-frame
    uint32_t channel_mask;
    uint16_t pop_qid;  // last unit handed out
    uint16_t pre_buff;
    uint32_t gap;
    uint8_t reset;         // 1 = re-initialise at the next pop
    uint8_t fps_mismatch;  // outcome of this reader's last video rate check
    uint32_t backlog_events;
    // The unit of the last pop, checked again after use.
    uint8_t holding;
    uint16_t held_id;
    uint32_t held_loop;
    uint32_t held_offset;
};

struct data_queue_t {
    uint8_t *map;
    size_t map_len;
    dq_layout_t ring;
    pop_queue_t *pop[DATA_QUEUE_READERS];
    int pop_count;
    pthread_mutex_t list_lock;
    pthread_mutex_t wait_lock;
    pthread_cond_t wait_cond;
};

struct data_queue_module_t {
    data_queue_t *queue;
    int network_enable;
    int encoder_fd;
    int pre_event_sec;
    int waiters;
    std::atomic<int> gap_percent;
    std::atomic<uint32_t (*)(void)> status;
    std::atomic<int> audio_units;
    // Elapsed time since the last mode change.
    std::atomic<uint32_t> elapse_msec;
    int last_mode_parking;
    pthread_t elapse_thread;
    std::atomic<bool> elapse_run;
};

extern data_queue_module_t dq;

// The record manager's status word, 0 while it does not exist.
uint32_t dq_system_status(void);
// Copy queue set-up and release, called by init and close.
void data_queue_rtsp_init(void);
void data_queue_rtsp_close(void);
