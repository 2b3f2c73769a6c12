// What the encoder starts in a module above it: the motion detector that
// reads the capture the encoder sets up.  The event module installs it at
// start-up; until then nothing is started.
#pragma once

struct encoder_peers_t {
    void (*motion_start)(void);  // the detector's thread and its mux hooks
};

// Null puts the default back.
void encoder_set_peers(const encoder_peers_t *peers);
const encoder_peers_t *encoder_peers(void);
