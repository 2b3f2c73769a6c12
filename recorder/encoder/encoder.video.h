// Encoder control: the per-stream parameter table built from the
// configuration, the bring-up of encoder, capture and display, the
// re-parameterisation between driving and parking, start and stop.
#pragma once

#include <cstdint>

#include "hal/velko/hal_encoder.h"
#include "system/core/system.resolution.h"

// 1 when encoding runs; 0 when the data queue cannot be set up ("ERROR:
// Init data queue."), -1 when a capture device failed (hal_capture_failed).
int EncoderInit(void);
// Returns the encoder descriptor, 0 on failure.
int EncoderVideoInit(void);
void EncoderVideoDefaultParam(encoder_param_t table[ENCODER_PARAM_ROWS]);
// 1 driving, 0 parking, anything else an all-zero change record; returns 0.
int EncoderVideoChangeMode(int mode);
int EncoderVideoStart(int channel);
int EncoderVideoStop(int channel);
void EncoderStop(void);

void EncoderGetQuant(int index, int *init_quant, int *min_quant, int *max_quant);
// kbit/s of a resolution and quality; a pair outside the table gives the
// default entry (logged).
int EncoderGetBitrate(int resolution, int quality);
int EncoderGetFrontCameraStatus(void);
// 1 while encoding runs.
int EncoderIsEncoding(void);
// 1 while the front main capture stream runs; audio is pushed only then.
int EncoderAudioGate(void);
// The change record of a mode, as EncoderVideoChangeMode sends it.
void EncoderBuildChangeRecord(int mode, vpu_mode_change_t *record);
// The table the last build produced.
encoder_param_t *EncoderGetParamTable(void);
