// Speaker output on the platform's ALSA device "plug:tcc".
#pragma once

// Opens the device for playback (S16_LE, 1 channel, 22050 Hz, ~256 ms
// buffer, ~64 ms period) and leaves it stopped until the first write.
// Returns 1, or 0 at the first failing step (with its error line).
int audio_output_open(void);
