// Defaults of the peers of the recordings.
#include "record/peers/record.peers.h"

#include <mutex>

#include "system/core/system.device.h"

namespace {

// Serves both as event_active_mask and as event_end_time: no event bit is set, and the end time is
// 0.
uint32_t no_events(void) { return 0; }

void encoder_mode_unchanged(int) {}

void size_from_device(int ch, int *width, int *height) { device_info_get_size(ch, width, height); }

int camera_present(void) { return 0; }

int default_sample_rate(void) { return 22050; }

int default_bits(void) { return 16; }

void nothing_to_rearm(void) {}

void encoder_left_running(void) {}

// The entries are positional, so their order must follow record_peers_t. Swapping two of the same
// signature, such as default_sample_rate and default_bits, would still compile.
const record_peers_t defaults = {
    no_events,           no_events,    encoder_mode_unchanged, size_from_device, camera_present,
    default_sample_rate, default_bits, nothing_to_rearm,       nothing_to_rearm, encoder_left_running,
};

// Held for a whole install, so two calls of record_set_peers cannot interleave their entries.
std::mutex peers_lock;
record_peers_t current = defaults;

template <class F>
void take(F &into, F from, F fallback)
{
    // A null entry takes the default, not what an earlier call installed, so a call with a table
    // sets all ten entries anew.
    into = from ? from : fallback;
}

}  // namespace

void record_set_peers(const record_peers_t *peers)
{
    std::lock_guard<std::mutex> hold(peers_lock);
    if (!peers) {
        current = defaults;
        return;
    }
    take(current.event_active_mask, peers->event_active_mask, defaults.event_active_mask);
    take(current.event_end_time, peers->event_end_time, defaults.event_end_time);
    take(current.encoder_change_mode, peers->encoder_change_mode, defaults.encoder_change_mode);
    take(current.encoder_resolution_size, peers->encoder_resolution_size, defaults.encoder_resolution_size);
    take(current.encoder_front_camera_missing, peers->encoder_front_camera_missing,
         defaults.encoder_front_camera_missing);
    take(current.audio_sample_rate, peers->audio_sample_rate, defaults.audio_sample_rate);
    take(current.audio_bits, peers->audio_bits, defaults.audio_bits);
    take(current.gsensor_rearm, peers->gsensor_rearm, defaults.gsensor_rearm);
    take(current.motion_rearm, peers->motion_rearm, defaults.motion_rearm);
    take(current.encoder_stop, peers->encoder_stop, defaults.encoder_stop);
}

// Points at the one live table, so a pointer fetched earlier also shows what later calls install.
const record_peers_t *record_peers(void) { return &current; }
