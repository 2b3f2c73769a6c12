// The record manager: the status word every module reads, the control
// thread that opens, closes and switches recordings on the record
// commands, and the normal, event and network frame readers between the
// encoder data queue and the AVI writers.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "proto/fsh.h"

constexpr uint32_t RECORD_STATUS_NORMAL = 0x00000001;
constexpr uint32_t RECORD_STATUS_EVENT = 0x00000002;
constexpr uint32_t RECORD_STATUS_FLUSHING = 0x00000010;
// From send_record_close until the close is done, so a caller that polls
// record_get_status for 0 waits for the close itself.
constexpr uint32_t RECORD_STATUS_CLOSING = 0x00000100;
constexpr uint32_t SYSTEM_MODE_NORMAL = 0x10000000;
constexpr uint32_t SYSTEM_MODE_PARKING = 0x20000000;
constexpr uint32_t SYSTEM_MODE_MASK = 0x30000000;

// Bounded waits of the control thread for the event reader.
constexpr int RECORD_FLUSH_WAIT_MS = 40000;

struct record_manager_t {
    pthread_t manager_thread;
    pthread_t normal_thread;
    pthread_t event_thread;
    pthread_t net_thread;
    int normal_created;
    int event_created;
    int net_created;
    int normal_pop_id;
    int event_pop_id;
    int net_pop_id;
    volatile uint32_t status;
    volatile uint32_t event_end_time;
    int rec_mode;
    int voice;
    int substream;
    int avi;
    int (*open)(void);
    int (*close)(void);
    int (*write_frame)(const fsh_t *fsh, const uint8_t *unit);
    int (*event_open)(void);
    int (*event_close)(void);
    int (*event_write_frame)(const fsh_t *fsh, const uint8_t *unit);
    void (*event_start_hook)(uint32_t mask);
};

int init_recoding(void);

int record_manager_exists(void);
uint32_t record_get_status(void);
int record_is_active(void);
uint32_t record_get_system_mode(void);
uint32_t record_is_normal_on(void);
uint32_t record_is_event_on(void);
uint32_t record_is_event_flushing(void);
int record_get_rec_mode(void);
int record_get_voice(void);
// Pop queue of the event reader, -1 while recording is closed.
int record_get_event_pop_id(void);
void set_record_hold(int hold);
int is_record_hold(void);
void reset_system_mode(void);

int send_record_ready(void);
int send_record_event_start(void);
int send_record_event_stop(int now);
int send_record_change_mode(uint32_t mode);
int send_record_close(void);
int record_set_voice(int on);
int record_toggle_voice(void);

void fsh_print(const fsh_t *fsh, const char *label);
void fsh_print_gps(const fsh_t *fsh, const char *label = "FSH-GPS");
void fsh_print_gsensor(const fsh_t *fsh, const char *label = "FSH-GSENSOR");
