// The video encoder unit: clock set-up on /dev/vpu_mgr, stream parameters,
// start/stop/reset, the wait for new units, mode changes and audio pushes
// on /dev/vpu_enc.  Actions return 0 or -1 (the parameter call returns the
// encoder descriptor or -1); descriptor 0 is a valid descriptor.
#pragma once

#include <cstdint>

#include "proto/vpu_abi.h"

// One row of the encoder control's parameter table (front main, rear main,
// front sub-stream, rear sub-stream).
struct encoder_param_t {
    int32_t fps;
    int32_t resolution;
    int32_t video_standard;  // 1 = PAL
    int32_t substream;       // sub-stream flag of the main rows
    int32_t bitrate;         // kbit/s
    uint16_t width;
    uint16_t height;
    int32_t gop;
    int32_t init_quant;
    int32_t min_quant;
    int32_t max_quant;
};
constexpr int ENCODER_PARAM_ROWS = 4;

int hal_encoder_open(void);
// Returns the /dev/vpu_enc descriptor, or -1.
int hal_encoder_set_params(int camera_count, const encoder_param_t table[ENCODER_PARAM_ROWS]);
// Stream blocks from the table: 1, or 0 for a camera count outside 1..2.
int get_default_encoder_parameter(int camera_count, const encoder_param_t table[ENCODER_PARAM_ROWS],
                                  vpu_enc_param_t *param);
int set_encoder_parameter(void);
int hal_encoder_set_video_mode(int standard);
int hal_encoder_start(void);
int hal_encoder_stop(void);
int hal_encoder_reset(void);
// Returns once the encoder has produced new units; -1 when the device is
// not open or the wait timed out (errno ETIMEDOUT).
int hal_encoder_wait_data(void);
int hal_encoder_change_mode(const vpu_mode_change_t *record);
int hal_encoder_set_debug(int on);
// One audio block of the size set by hal_encoder_set_audio_size; -1 at
// once while another push is in progress.
int hal_encoder_push_audio(const uint8_t *buffer);
int hal_encoder_set_audio_size(int bytes);
int hal_encoder_set_clock(int which);
// The /dev/vpu_enc descriptor, -1 while closed.
int hal_encoder_fd(void);
