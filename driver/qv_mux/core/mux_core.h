/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Portable core of the display mux.  Plain C that both the kernel module
 * and the user-space build compile: no libc, no floating point, no kernel
 * header.  Everything the core needs from its host comes through two
 * method tables: struct mux_os_ops (locks, sleeps, user copies, logging,
 * I/O mappings) and struct mux_soc_ops (display blocks, scaler, 2D engine,
 * vsync, reserved memory, capture notices, frame hooks).  The shells drive
 * it through step functions: ioctl and file entries, the frame hook, one
 * pass of each thread and one timer expiry.
 */
#ifndef QV_MUX_CORE_H
#define QV_MUX_CORE_H

#include "qv_mux/qv_mux_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MUX_NCH 4
#define MUX_QSLOTS 6
#define MUX_NDISP 6
#define MUX_SCALE_BUF 622080u /* 720 x 576 x 3/2 */
#define MUX_SCALE_MAP (MUX_NDISP * MUX_SCALE_BUF)
#define MUX_WINDOW_VSYNCS 62
#define MUX_KEEP_LEN 30
#define MUX_SNAP_MAX_W 1920
#define MUX_SNAP_MAX_H 1080
#define MUX_FPS_MAX MUX_WINDOW_VSYNCS
#define MUX_PLAYBACK_WAIT_MS 1000
#define MUX_FMT_SCALER_YUV420 3
#define MUX_FMT_G2D_YUV420 3
#define MUX_FMT_G2D_RGB565 18
#define MUX_FMT_DISP_YUV420 24
#define MUX_FMT_DISP_RGB565 10
#define MUX_SCALER_REQ_SIZE 96
#define MUX_G2D_REQ_SIZE 104
#define MUX_SCALER_KERNEL_REQ 16
#define MUX_G2D_COMMON 257
#define MUX_G2D_ROTATE 260

/* Linux errno values, the same on every architecture the module runs on. */
#define MUX_ENXIO 6
#define MUX_EAGAIN 11
#define MUX_ENOMEM 12
#define MUX_EFAULT 14
#define MUX_ENODEV 19
#define MUX_EINVAL 22

/* Shared plain integers: every access is one atomic load or store. */
#define MUX_GET(v) __atomic_load_n(&(v), __ATOMIC_ACQUIRE)
#define MUX_SET(v, x) __atomic_store_n(&(v), (x), __ATOMIC_RELEASE)
#define MUX_ADD(v, x) __atomic_fetch_add(&(v), (x), __ATOMIC_ACQ_REL)
#define MUX_OR(v, x) __atomic_fetch_or(&(v), (x), __ATOMIC_ACQ_REL)
#define MUX_AND(v, x) __atomic_fetch_and(&(v), (x), __ATOMIC_ACQ_REL)
#define MUX_XCHG(v, x) __atomic_exchange_n(&(v), (x), __ATOMIC_ACQ_REL)
#define MUX_CAS(v, old, x) \
	__atomic_compare_exchange_n(&(v), &(old), (x), 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)

typedef __builtin_va_list mux_va_list;

enum mux_log_level {
	MUX_LOG_ERR = 3,
	MUX_LOG_INFO = 6
};

/* Sleeping locks of the core; the capture queue has its own spinlock. */
enum mux_lock_id {
	MUX_LOCK_DISPLAY, /* display queue; the threads only ever try it */
	MUX_LOCK_COMPOSE, /* composition and the layout it reads */
	MUX_LOCK_CMD,	  /* commands that pause and restore the display */
	MUX_NLOCKS
};

struct mux_os_ops {
	void (*vlog)(void *os, int level, const char *fmt, mux_va_list ap);
	void (*msleep)(void *os, unsigned int ms);
	/* Both return the number of bytes not copied. */
	unsigned long (*copy_from_user)(void *os, void *dst, const void *usrc, unsigned long n);
	unsigned long (*copy_to_user)(void *os, void *udst, const void *src, unsigned long n);
	unsigned long (*queue_lock)(void *os);
	void (*queue_unlock)(void *os, unsigned long flags);
	void (*lock)(void *os, int which);
	int (*trylock)(void *os, int which); /* 1 when taken */
	void (*unlock)(void *os, int which);
	void *(*io_map)(void *os, __u32 phys, __u32 len);
	void (*io_unmap)(void *os, void *virt);
	void (*io_fill)(void *os, void *virt, int byte, __u32 len);
};

/* Scaler request as the core fills it; mux_pack_scaler_req() lays it out
 * for the SoC driver. */
struct mux_scale_req {
	__u32 src[3];
	int src_fmt, src_w, src_h;
	int src_l, src_t, src_r, src_b;
	__u32 dst[3];
	int dst_fmt, dst_w, dst_h;
	int dst_l, dst_t, dst_r, dst_b;
	int interlace;
};

/* 2D-engine request (common copy and the RGB565 rotate request). */
struct mux_g2d_req {
	__u32 src[3];
	int src_fmt, src_w, src_h;
	int crop_x, crop_y, crop_w, crop_h;
	__u32 dst[3];
	int dst_fmt, dst_w, dst_h;
	int dst_x, dst_y;
	int op;
};

enum mux_g2d_op {
	MUX_G2D_NONE = 0,
	MUX_G2D_MIRROR_LR = 2,
	MUX_G2D_MIRROR_UD = 3,
	MUX_G2D_MIRROR_BOTH = 4,
	MUX_G2D_ROT90 = 5,
	MUX_G2D_ROT180 = 6,
	MUX_G2D_ROT270 = 7
};

struct mux_area {
	__u32 base;
	__u32 size;
};

struct mux_dev;

struct mux_soc_ops {
	void (*rdma_set_base)(void *soc, int ch, __u32 y, __u32 cb, __u32 cr);
	void (*rdma_enable)(void *soc, int ch, int on);
	void (*rdma_set_size)(void *soc, int ch, int w, int h);
	void (*rdma_set_offset)(void *soc, int ch, int fmt, int w);
	void (*rdma_set_format)(void *soc, int ch, int fmt);
	void (*rdma_set_y2r)(void *soc, int ch, int on);
	void (*rdma_set_y2r_mode)(void *soc, int ch, int mode);
	void (*rdma_set_scale)(void *soc, int ch, int sx, int sy);
	void (*rdma_set_intl)(void *soc, int ch, int on);
	void (*wmix_set_position)(void *soc, int mixer, int layer, int x, int y);
	void (*wmix_set_chroma_key)(void *soc, int mixer, int layer, int on, int r, int g, int b,
				    int mr, int mg, int mb);
	void (*wmix_update)(void *soc, int mixer);
	void (*disp_get_size)(void *soc, int disp, int *w, int *h);
	void (*disp_turn_off)(void *soc, int disp);
	void (*vsync_wait)(void *soc, int disp);
	int (*pmap_get_info)(void *soc, const char *name, struct mux_area *out);
	int (*scaler_open)(void *soc);
	int (*scaler_run)(void *soc, const struct mux_scale_req *req);
	void (*scaler_release)(void *soc);
	int (*g2d_open)(void *soc);
	void (*g2d_run)(void *soc, int code, const struct mux_g2d_req *req);
	void (*g2d_release)(void *soc);
	void (*set_nocapture)(void *soc);
	void (*set_rcam_remove)(void *soc);
	/* dev installs the core's frame hooks, NULL sets every hook to none. */
	void (*set_frame_hooks)(void *soc, struct mux_dev *dev);
};

/* Constants that tell the two builds apart. */
struct mux_build {
	const char *name;
	__u32 still_size; /* one still-image buffer */
	int cvbs_height;
	int live_fps;
	int keep_table;		  /* full-channel frames thinned by the keep table */
	int gui_refresh_sleep_ms; /* after a continuous GUI refresh in live mode */
	int algo_before_takeout;  /* lane image before each take-out, any layout */
	int rcam_miss_frames;	  /* a period is a miss at this many rear frames or fewer */
	int rcam_miss_limit;	  /* misses counted before the notice */
	const char *disp_off_text;
};

extern const struct mux_build mux_build_720;
extern const struct mux_build mux_build_1080;
extern const unsigned char mux_keep_table[MUX_KEEP_LEN];

struct mux_params {
	int lcd_width;
	int lcd_height;
	int cvbs_gui;
};

struct mux_env {
	const struct mux_os_ops *os;
	void *os_ctx;
	const struct mux_soc_ops *soc;
	void *soc_ctx;
	const struct mux_build *build;
	struct mux_params params;
};

struct mux_output {
	int on;
	int path; /* 0 first display controller, 1 second */
	int format;
	int width;
	int height;
};

struct mux_zoom {
	int crop_on;
	mux_rect_t crop;
	int window_on;
	mux_rect_t window;
};

struct mux_queueing {
	mux_frame_t slot[MUX_NCH][MUX_QSLOTS];
	int push;
	int pop;
	int valid;
	unsigned int arrived;
};

struct mux_disp_slot {
	__u32 y, cb, cr;
};

struct mux_disp_out {
	struct mux_disp_slot slot[MUX_NDISP];
	int push;
	int pop;
	int valid;
};

/* Where every frame offered to the hook went; read by tests and the soak. */
struct mux_stats {
	unsigned long offered;	   /* frames of the full channel offered */
	unsigned long ignored;	   /* display off, other channel or keep table */
	unsigned long overwritten; /* an uncommitted full frame replaced */
	unsigned long dropped;	   /* committed entries dropped or reset */
	unsigned long taken;	   /* entries taken out with a full picture */
	unsigned long composed;	   /* full pictures composed */
};

struct mux_dev {
	const struct mux_os_ops *os;
	void *os_ctx;
	const struct mux_soc_ops *soc;
	void *soc_ctx;
	const struct mux_build *build;
	struct mux_params params;

	int stopping;
	int queueing_started;
	int hook_active;
	int mode_gen;

	int mux_disp_on;
	int mux_dec_mode;
	int mux_fps;
	int mux_rotation;
	int mux_mirror;
	struct mux_disp layout;
	struct mux_zoom mux_zoom;
	struct mux_output lcd;
	struct mux_output cvbs;
	mux_rect_t jpeg_snap_in;
	mux_rect_t jpeg_snap_out;
	mux_frame_t JPEG_IMAGE_BUFFER[MUX_NCH];
	unsigned int jpeg_copy_snap_mask;
	unsigned int jpeg_copy_done;
	int mux_motion1_ready;
	int mux_motion2_ready;
	int mux_algo_ready;
	mux_rect_t gui_rotate_win;
	int gui_rotate_request; /* sequence of the pending request, 0 none */
	int gui_rotate_seq;
	unsigned int mux_redraw;
	int fbrefresh_once;
	int fbrefresh_continuous;
	int fbrefresh_size;
	int fb_video_flip;
	__u32 jpeg_buf[MUX_NCH];
	int jpeg_buf_set;
	int debug_msg;

	struct mux_queueing queue;
	mux_frame_t mux_current[MUX_NCH];
	struct mux_disp_out disp_out;
	int mux_win_vsync;
	int mux_win_shown;
	int mux_cnt[2];
	int mux_pop[2];
	int mux_vsync;
	int rcam_miss_cnt;
	int mux_keep_idx;
	struct mux_stats stats;

	struct mux_area fb_video;
	struct mux_area fb_scale;
	struct mux_area fb_g2d0;
	void *fb_scale_virt;
	__u32 scale_buf[MUX_NDISP];
	__u32 g2d_buf;
	__u32 gui_buf[3];
	int scaler_open;
	int g2d_open;
};

/* Life cycle (mux_state.c). */
int mux_core_setup(struct mux_dev *dev, const struct mux_env *env);
void mux_core_teardown(struct mux_dev *dev);
void mux_core_hooks_on(struct mux_dev *dev);
void mux_core_hooks_off(struct mux_dev *dev);
void mux_core_stop(struct mux_dev *dev);
int mux_hooks_in_flight(struct mux_dev *dev);
void mux_reset_queues(struct mux_dev *dev);
int mux_try_reset_queues(struct mux_dev *dev);
void mux_reset_display_queue_locked(struct mux_dev *dev);
int mux_output_fits(const struct mux_dev *dev, int w, int h);

/* Entries of /dev/qv_mux, /dev/fbrefresh and /proc/mux_message. */
long mux_ioctl(struct mux_dev *dev, unsigned int cmd, void *uarg);
void mux_open(struct mux_dev *dev);
int mux_mmap_area(struct mux_dev *dev, unsigned long len, __u32 *phys);
long mux_fbrefresh_write(struct mux_dev *dev, unsigned long len);
long mux_fbrefresh_ioctl(struct mux_dev *dev, unsigned int cmd);
void mux_fbrefresh_open(struct mux_dev *dev);
long mux_proc_read(struct mux_dev *dev, char *ubuf, unsigned long len, long long *pos);
long mux_proc_write(struct mux_dev *dev, const char *ubuf, unsigned long len);

/* Frame hooks (mux_hook.c). */
void mux_push_queue(struct mux_dev *dev, const mux_frame_t *frame);

/* One pass of each thread and one timer expiry. */
void mux_disp_queueing_pass(struct mux_dev *dev);
void mux_disp_processing_pass(struct mux_dev *dev);
void kerneltimer_timeover(struct mux_dev *dev);
int get_mux_full_channel(struct mux_dev *dev);

/* Composition and copies, called with the compose lock held. */
void mux_display_image(struct mux_dev *dev, mux_frame_t *full, mux_frame_t *pip);
void jpeg_copy_buffer(struct mux_dev *dev, mux_frame_t *rec);
void mux_black_fill(struct mux_dev *dev);
void mux_copy_motion_image(struct mux_dev *dev, int index, const mux_frame_t *rec);
void mux_copy_algorithum_image(struct mux_dev *dev, const mux_frame_t *rec);
int mux_flip(struct mux_dev *dev, int w, int h, __u32 src, __u32 dst);
int mux_rotate(struct mux_dev *dev, int w, int h, __u32 src, __u32 dst);
int FB_G2D_Rotate(struct mux_dev *dev, int w, int h, __u32 src, __u32 dst);
int mux_rotate_offset(struct mux_dev *dev, int x, int y, int w, int h);
int mux_mmap_done(struct mux_dev *dev, int mapped);
void mux_program_lcd(struct mux_dev *dev);
void mux_program_cvbs(struct mux_dev *dev);
void mux_disable_path(struct mux_dev *dev, int path);

/* Requests in the SoC drivers' byte layouts (mux_soc_req.c). */
void mux_pack_scaler_req(const struct mux_scale_req *req, __u8 out[MUX_SCALER_REQ_SIZE]);
void mux_pack_g2d_common(const struct mux_g2d_req *req, __u8 out[MUX_G2D_REQ_SIZE]);
void mux_pack_g2d_rotate(const struct mux_g2d_req *req, __u8 out[MUX_G2D_REQ_SIZE]);

/* Logging and small helpers (mux_log.c). */
void mux_log(struct mux_dev *dev, int level, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void mux_dbg(struct mux_dev *dev, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void mux_sleep(struct mux_dev *dev, unsigned int ms);
void mux_zero(void *p, unsigned long n);
void mux_copy(void *dst, const void *src, unsigned long n);
int mux_round_even(int v);

#ifdef __cplusplus
}
#endif

#endif /* QV_MUX_CORE_H */
