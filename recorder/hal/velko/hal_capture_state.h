// State of the capture, mux and display layer, shared by its units
// (hal_capture, v4l2, rsc, hal_display).
#pragma once

#include <linux/fb.h>
#include <linux/videodev2.h>
#include <pthread.h>

#include <cstdint>

#include "proto/capture_abi.h"
#include "hal/velko/hal_encoder.h"
#include "proto/mux_still.h"

constexpr int CAPTURE_BUFFERS = 14;
constexpr int DISPLAY_MODE_LCD_ON = 0;
constexpr int DISPLAY_MODE_CVBS_ON = 1;
constexpr int DISPLAY_MODE_NONE = 255;

enum capture_state_t { CAPTURE_IDLE = 0, CAPTURE_STREAMING = 1, CAPTURE_STOPPED = 2 };

struct capture_dev_t {
    int fd;
    int width;
    int height;
    int state;
    struct v4l2_format vid_fmt;
    struct v4l2_requestbuffers req;
    int fb_fd;
    int overlay_fd;
    int32_t overlay_window[5];  // x, y, width, height, format
    int id;
    int viqe_fd;
    int composite_fd;
    int mux_fd;
};

struct capture_layer_t {
    capture_dev_t dev[CAPTURE_STREAMS];
    int qv_mux_fd;
    uint8_t *qv_mux_map;
    int mapped;
    int display_mode;
    struct mux_disp disp;
    encoder_param_t params[ENCODER_PARAM_ROWS];
    int camera_count;
    int initialised;
    // Set by a failure the recorder cannot run without (hal_capture_failed).
    int failed;
    int composite_pal;
    struct fb_fix_screeninfo fix_info;
    struct fb_var_screeninfo var_info;
    pthread_mutex_t info_lock;
};

capture_layer_t &capture_layer(void);
// Back to the state at load, descriptors forgotten (tests).
void capture_layer_reset(void);
