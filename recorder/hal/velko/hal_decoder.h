// The video decoder unit on /dev/vpu_dec: channel set-up, the 5 MiB stream
// mapping, start/stop/flush and stream pushes.  Returns 0 or -1 unless
// stated.
#pragma once

#include <cstdint>

// Opens and configures the decoder: returns the descriptor and sets *map,
// or -1 with everything released.
int _set_decoder_parameter(int channel, uint8_t **map);
int vrx_playback_start(int fd, int channel, int in_width, int in_height, int out_width, int out_height);
int hal_decoder_start(void);
int hal_decoder_stop(void);
int hal_decoder_flush(void);
int hal_decoder_set_debug(int on);
// Copies one frame into the decoder's buffer and queues it: 1, or -1.
int hal_decoder_push_stream(const uint8_t *frame, int size);
