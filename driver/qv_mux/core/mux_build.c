// SPDX-License-Identifier: GPL-2.0
/* The two build configurations; everything not listed here is common. */
#include "mux_core.h"

const struct mux_build mux_build_720 = {
    .name = "720",
    .still_size = MUX_STILL_BUF_720,
    .cvbs_height = 576,
    .live_fps = 30,
    .keep_table = 1,
    .gui_refresh_sleep_ms = 0,
    .algo_before_takeout = 0,
    .rcam_miss_frames = 2,
    .rcam_miss_limit = 2,
    .disp_off_text = "mux display off",
};

const struct mux_build mux_build_1080 = {
    .name = "1080",
    .still_size = MUX_STILL_BUF_1080,
    .cvbs_height = 480,
    .live_fps = 20,
    .keep_table = 0,
    .gui_refresh_sleep_ms = 5,
    .algo_before_takeout = 1,
    .rcam_miss_frames = 0,
    .rcam_miss_limit = 3,
    .disp_off_text = "mux display off\n",
};

/* 25 of every 30 full-channel frames are kept in the 720 build. */
const unsigned char mux_keep_table[MUX_KEEP_LEN] = {
    0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1,
};
