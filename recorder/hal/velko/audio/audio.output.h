// Speaker output on the platform's sound device ("plug:tcc" on the board).
#pragma once

#include <cstdint>

// Opens the device for playback (S16_LE, 1 channel, 22050 Hz, ~256 ms
// buffer, ~64 ms period) and leaves it stopped until the first write.
// Returns 1, or 0 at the first failing step (with its error line).
int audio_output_open(void);
// Writes the frames under the playback lock; an underrun, a suspend, a
// second stall or another error ends the write.  Returns 0.
int audio_output_write(const int16_t *frames, long count);
// Plays whole blocks of 1024 frames; a shorter remainder is not played.
int audio_output_play_clip(const uint8_t *buffer, long bytes);
int audio_output_drain(void);
