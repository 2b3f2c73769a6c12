// What the recordings need from modules that are installed later (event
// manager, encoder control, audio capture, detectors).  Each entry has a
// working default, so recording runs before they exist; a module installs
// its own function with record_set_peers at its init.
#pragma once

#include <cstdint>

struct record_peers_t {
    uint32_t (*event_active_mask)(void);      // G-sensor 1, motion 2, manual 4
    uint32_t (*event_end_time)(void);         // FSH sec up to which an ending event is written
    void (*encoder_change_mode)(int normal);  // re-parameterise for driving (1) or parking (0)
    void (*encoder_resolution_size)(int ch, int *width, int *height);
    int (*encoder_front_camera_missing)(void);
    int (*audio_sample_rate)(void);
    int (*audio_bits)(void);
    void (*gsensor_rearm)(void);  // a continuing event starts a new clip
    void (*motion_rearm)(void);
    void (*encoder_stop)(void);  // the card was pulled
};

// Entries left null keep their default.
void record_set_peers(const record_peers_t *peers);
const record_peers_t *record_peers(void);
