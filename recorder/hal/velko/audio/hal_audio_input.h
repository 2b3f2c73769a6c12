// The microphone: capture stream and the "ADC PCM" capture volume.
#pragma once

#include <cstdint>

// Opens and configures capture; 1, or 0 with the failing step printed.
int hal_audio_input_open(void);
int hal_audio_input_start(void);
// Fills one block of AUDIO_BLOCK_FRAMES.  Frames the device did not give
// are silence, never samples of an earlier block.  Returns the frames
// read, or -1 after a read error (the block is then all silence).
long hal_audio_input_read_block(int16_t *block);
// Capture volume of the "ADC PCM" element; 0 or -1.
int SetAlsaADCPCMVolume(long value);
