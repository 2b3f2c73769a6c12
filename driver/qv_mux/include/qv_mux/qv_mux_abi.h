/* SPDX-License-Identifier: GPL-2.0 */
/*
 * User interface of the display mux: device numbers, request numbers and
 * the records passed by ioctl.  Shared by the module, its user-space build
 * and the recorder; every field has a fixed width and a fixed offset.
 */
#ifndef QV_MUX_ABI_H
#define QV_MUX_ABI_H

#include <linux/types.h>

#define QV_MUX_MAJOR 217
#define QV_MUX_MINOR 1
#define QV_MUX_NAME "qv_mux"
#define QV_MUX_DEV_PATH "/dev/qv_mux"
#define QV_MUX_FBREFRESH_PATH "/dev/fbrefresh"
#define QV_MUX_PROC_PATH "/proc/mux_message"

/* Request numbers are plain integers, no direction or size encoding. */
#define QV_MUX_IOCTLS(X) \
    X(IOCTL_SET_MUX_LIVE, 0x100) \
    X(IOCTL_SET_MUX_DEC, 0x101) \
    X(IOCTL_SET_MUX_JPEG, 0x102) \
    X(IOCTL_GET_MUX_JPEG_DONE, 0x103) \
    X(IOCTL_SET_MUX_FPS, 0x104) \
    X(IOCTL_SET_MUX_SNAPSHOT, 0x105) \
    X(IOCTL_GET_MUX_SNAPSHOT, 0x106) \
    X(IOCTL_SET_MUX_JPEG_SNAP, 0x107) \
    X(IOCTL_SET_MUX_JPEG_ZOOM, 0x108) \
    X(IOCTL_SET_MUX_DISP, 0x200) \
    X(IOCTL_SET_MUX_DISP_FULL, 0x201) \
    X(IOCTL_SET_MUX_DISP_PIP, 0x202) \
    X(IOCTL_SET_MUX_DISP_NONE, 0x203) \
    X(IOCTL_SET_MUX_ZOOM, 0x300) \
    X(IOCTL_SET_MUX_PAUSE, 0x301) \
    X(IOCTL_SET_MUX_ZOOMOUT, 0x302) \
    X(IOCTL_SET_MUX_LCD_ONOFF, 0x400) \
    X(IOCTL_SET_MUX_CVBS_ONOFF, 0x401) \
    X(IOCTL_SET_MUX_DISP_ONOFF, 0x403) \
    X(IOCTL_SET_MUX_ROTATE, 0x500) \
    X(IOCTL_SET_MUX_CVBS_RES, 0x600) \
    X(IOCTL_SET_MUX_LCD_RES, 0x601) \
    X(IOCTL_SET_MUX_GUI_ROTATE, 0x700) \
    X(IOCTL_SET_MUX_DEBUG_MSG, 0x800) \
    X(IOCTL_CLR_MUX_ALGO_READY, 0x911) \
    X(IOCTL_GET_MUX_ALGO_READY, 0x912) \
    X(IOCTL_CLR_MUX_MOTION2_READY, 0x915) \
    X(IOCTL_GET_MUX_MOTION2_READY, 0x916) \
    X(IOCTL_CLR_MUX_MOTION1_READY, 0x917) \
    X(IOCTL_GET_MUX_MOTION1_READY, 0x918)

#define QV_MUX_IOCTL_ENUM(name, code) name = code,
enum qv_mux_ioctl { QV_MUX_IOCTLS(QV_MUX_IOCTL_ENUM) };
#undef QV_MUX_IOCTL_ENUM

/* Requests of /dev/fbrefresh (no argument). */
#define IOCTL_SET_FBREFRESH_OFF 0xA01
#define IOCTL_SET_FBREFRESH_ON 0xA02

/* Mux channels. */
#define MUX_CH_PLAY_FRONT 0
#define MUX_CH_PLAY_REAR 1
#define MUX_CH_LIVE_FRONT 2
#define MUX_CH_LIVE_REAR 3

/* Layout modes of struct mux_disp. */
#define MUX_MODE_FULL 0
#define MUX_MODE_PIP 1

/* One frame of one channel; bytes the module does not read belong to the
 * SoC capture and decoder drivers and are carried unchanged. */
typedef struct mux_frame {
    __s32 channel;      /* 0 */
    __u8 soc_head[8];   /* 4 */
    __u32 y_addr;       /* 12: physical Y plane, 0 = no picture */
    __u32 cb_addr;      /* 16 */
    __u32 cr_addr;      /* 20 */
    __s32 width;        /* 24 */
    __s32 height;       /* 28: 1088 is taken as 1080 */
    __u8 soc_tail[116]; /* 32 */
} mux_frame_t;          /* 148 */

typedef struct mux_rect {
    __u16 x;      /* 0 */
    __u16 y;      /* 2 */
    __u16 width;  /* 4 */
    __u16 height; /* 6 */
} mux_rect_t;     /* 8 */

struct mux_disp {
    __u8 mode;        /* 0: MUX_MODE_FULL or MUX_MODE_PIP */
    __u8 ch;          /* 1 */
    __u8 pip_ch;      /* 2 */
    __u8 pad;         /* 3 */
    __s32 pip_x;      /* 4 */
    __s32 pip_y;      /* 8 */
    __s32 pip_width;  /* 12 */
    __s32 pip_height; /* 16 */
};                    /* 20 */

/* Argument of IOCTL_SET_MUX_JPEG_SNAP, _JPEG_ZOOM and _ZOOM. */
struct mux_rect_pair {
    mux_rect_t first;  /* 0: crop */
    mux_rect_t second; /* 8: output size or window */
};                     /* 16 */

/* Argument of IOCTL_SET_MUX_JPEG, indexed by channel. */
struct mux_jpeg_frames {
    mux_frame_t frame[4]; /* 0, 148, 296, 444 */
};                        /* 592 */

/* Mapped still-image area as the recorder addresses it (the build with
 * 1920x1080 buffers). */
#define MUX_STILL_BUF_1080 4147200u
#define MUX_STILL_BUF_720 1843200u
#define MUX_STILL_OFFSET(ch) (((ch) % 2) * MUX_STILL_BUF_1080)
#define MUX_MOTION_W 160
#define MUX_MOTION_H 120
#define MUX_MOTION_CB 19200u
#define MUX_MOTION_CR 24000u

#endif /* QV_MUX_ABI_H */
