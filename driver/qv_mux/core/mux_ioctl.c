// SPDX-License-Identifier: GPL-2.0
/* The request table of /dev/qv_mux.  Every argument is copied in whole
 * (an unreadable one reads as zeros), checked, applied under the lock its
 * state needs, and a value is copied out last. */
#include "mux_geometry.h"

// Dispatches control requests through a table that names, for each code, the argument size, the
// locking and the handler. mux_ioctl copies the argument into this union, runs the handler under
// the lock its entry asks for, then calls the optional follow-up with that lock released. Where
// the command and compose locks are both held, the command lock is taken first. Refused values are
// logged and still return 0; the one error handlers return is -MUX_EFAULT, from a failed copy out.
union mux_arg {
	__s32 v;
	mux_rect_t rect;
	struct mux_rect_pair pair;
	struct mux_disp disp;
	struct mux_jpeg_frames jpeg;
};

// Handlers of the last two kinds enter with the compose lock held, so they call composition code
// directly; the first kind takes it through mux_compose_locked or by itself.
enum mux_cmd_lock {
	MUX_CMD_FREE,	 /* the handler locks what it touches */
	MUX_CMD_COMPOSE, /* run under the compose lock */
	MUX_CMD_PAUSE	 /* display paused for 40 ms, then run under the compose lock */
};

struct mux_cmd {
	unsigned int code;
	// Bytes read from the caller into union mux_arg, so it must not exceed the union's size; 0
	// reads nothing and the handler sees zeros.
	unsigned short in_size;
	unsigned char lock;
	const char *pause_text; /* debug line of the pause; "!" prefix: always logged */
	long (*run)(struct mux_dev *dev, union mux_arg *a, void *uarg);
	void (*after)(struct mux_dev *dev); /* once the display flag is back */
};

static long mux_put_int(struct mux_dev *dev, void *uarg, __s32 v)
{
	if (dev->os->copy_to_user(dev->os_ctx, uarg, &v, sizeof(v)))
		return -MUX_EFAULT;
	return 0;
}

// The picture-in-picture position and size are left alone.
static void mux_set_layout_full0(struct mux_dev *dev)
{
	MUX_SET(dev->layout.mode, MUX_MODE_FULL);
	MUX_SET(dev->layout.ch, 0);
}

static long cmd_live(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)a;
	(void)uarg;
	MUX_SET(dev->mux_dec_mode, 0);
	MUX_SET(dev->mux_fps, dev->build->live_fps);
	// A decoder held in mux_playback_wait compares this counter with the value it started from and
	// leaves when it differs.
	MUX_ADD(dev->mode_gen, 1);
	mux_reset_queues(dev);
	return 0;
}

static long cmd_dec(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)a;
	(void)uarg;
	MUX_SET(dev->mux_dec_mode, 1);
	// When decoder mode was already on, the mode flag does not change, so this step is what ends a
	// wait begun before the request.
	MUX_ADD(dev->mode_gen, 1);
	mux_reset_queues(dev);
	mux_set_layout_full0(dev);
	return 0;
}

/* Still images always come from the module's own buffers. */
static void mux_still_record(struct mux_dev *dev, int ch, mux_frame_t *f)
{
	__u32 planes[3];

	// A 4:2:0 picture takes w * h * 3 / 2 bytes, 1382400 for 1280x720. The side limit of 8192 is
	// tested first and keeps the 32-bit product from overflowing.
	if (!dev->jpeg_buf_set || f->width <= 0 || f->height <= 0 || f->width > MUX_MAX_SOURCE ||
	    f->height > MUX_MAX_SOURCE ||
	    (__u32)f->width * (__u32)f->height * 3 / 2 > dev->build->still_size) {
		// A record without an address is simply a channel with no image and is cleared without a
		// message.
		if (f->y_addr)
			mux_log(dev, MUX_LOG_ERR,
				"QV_MUX[Err] : still image CH%d %dx%d does not fit its buffer\n",
				ch, f->width, f->height);
		f->y_addr = f->cb_addr = f->cr_addr = 0;
		return;
	}
	// The addresses sent by the caller are replaced; just the width and height are used.
	mux_planes(dev->jpeg_buf[ch], f->width, f->height, planes);
	f->y_addr = planes[0];
	f->cb_addr = planes[1];
	f->cr_addr = planes[2];
}

static long cmd_jpeg(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	int ch;

	(void)uarg;
	mux_log(dev, MUX_LOG_INFO, "IOCTL_SET_MUX_JPEG\n");
	mux_set_layout_full0(dev);
	for (ch = 0; ch < MUX_NCH; ch++) {
		dev->JPEG_IMAGE_BUFFER[ch] = a->jpeg.frame[ch];
		mux_still_record(dev, ch, &dev->JPEG_IMAGE_BUFFER[ch]);
	}
	// Channel 0 is the one shown because the layout was just set to full screen on it.
	if (dev->JPEG_IMAGE_BUFFER[0].y_addr)
		mux_display_image(dev, &dev->JPEG_IMAGE_BUFFER[0], 0);
	return 0;
}

// Reports the mask of finished copies and clears it once acknowledged. With mask 5, a call passing
// 0 returns 5 and keeps it; a call passing 5 returns 5 and clears it. If a further bit is set
// between the read and the clear, the compare-and-swap fails and the mask stays for the next call.
static long cmd_jpeg_done(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	unsigned int done = MUX_GET(dev->jpeg_copy_done);
	long ret = mux_put_int(dev, uarg, (__s32)done);

	/* Cleared only when the caller has seen the mask it acknowledges. */
	if (!ret && (unsigned int)a->v == done)
		MUX_CAS(dev->jpeg_copy_done, done, 0u);
	return ret;
}

static long cmd_fps(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	int fps = a->v;

	(void)uarg;
	mux_log(dev, MUX_LOG_INFO, "IOCTL_SET_MUX_FPS = %dfps\n", a->v);
	// A rate of 0 or less would make the display pass skip every vsync, since its test compares
	// rate * vsyncs with the frames shown.
	if (fps < 1 || fps > MUX_FPS_MAX) {
		fps = fps < 1 ? 1 : MUX_FPS_MAX;
		mux_log(dev, MUX_LOG_ERR, "QV_MUX[Err] : frame rate %d out of range, using %d\n",
			a->v, fps);
	}
	MUX_SET(dev->mux_fps, fps);
	return 0;
}

static long cmd_snapshot(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)a;
	(void)uarg;
	MUX_SET(dev->jpeg_copy_snap_mask, 1u);
	return 0;
}

static long cmd_get_snapshot(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)a;
	// 0 means the snapshot request is still pending, 1 that the mask no longer holds it.
	return mux_put_int(dev, uarg, MUX_GET(dev->jpeg_copy_snap_mask) == 1u ? 0 : 1);
}

static long cmd_jpeg_snap(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)uarg;
	dev->jpeg_snap_in = a->pair.first;
	// The output's position is fixed at 0,0; only the size of the second rectangle is used.
	dev->jpeg_snap_out.x = 0;
	dev->jpeg_snap_out.y = 0;
	dev->jpeg_snap_out.width = a->pair.second.width;
	dev->jpeg_snap_out.height = a->pair.second.height;
	return 0;
}

static void mux_set_zoom(struct mux_dev *dev, const struct mux_rect_pair *p)
{
	struct mux_zoom *z = &dev->mux_zoom;

	// Four zero sizes switch the zoom off. An unreadable argument arrives as zeros and so does the
	// same.
	if (!p->first.width && !p->first.height && !p->second.width && !p->second.height) {
		mux_zero(z, sizeof(*z));
		return;
	}
	z->crop = p->first;
	// Only sizes are made even; positions are stored as given.
	z->crop.width = (__u16)mux_round_even(z->crop.width);
	z->crop.height = (__u16)mux_round_even(z->crop.height);
	z->window = p->second;
	z->window.width = (__u16)mux_round_even(z->window.width);
	z->window.height = (__u16)mux_round_even(z->window.height);
	z->crop_on = 1;
	z->window_on = 1;
}

static long cmd_zoom(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)uarg;
	mux_set_zoom(dev, &a->pair);
	return 0;
}

static long cmd_zoomout(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)a;
	(void)uarg;
	// This also drops a window set by cmd_disp_full, which lives in the same structure.
	mux_zero(&dev->mux_zoom, sizeof(dev->mux_zoom));
	return 0;
}

static void after_redraw(struct mux_dev *dev)
{
	// One bit per channel: channel 2 sets 4. The mask keeps the shift within 0 to 3.
	MUX_OR(dev->mux_redraw, 1u << (MUX_GET(dev->layout.ch) & 3));
}

static void after_jpeg_zoom(struct mux_dev *dev)
{
	mux_frame_t *f = &dev->JPEG_IMAGE_BUFFER[dev->layout.ch & 3];

	// The pause has already released the compose lock, so it is taken again for drawing.
	dev->os->lock(dev->os_ctx, MUX_LOCK_COMPOSE);
	if (f->y_addr)
		mux_display_image(dev, f, 0);
	else
		mux_log(dev, MUX_LOG_INFO, "JPEG_IMAGE_BUFFER is NULL!!!!!\n");
	dev->os->unlock(dev->os_ctx, MUX_LOCK_COMPOSE);
}

static long cmd_disp(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	struct mux_disp d = a->disp;

	(void)uarg;
	mux_dbg(dev, "MUX-DEBUG : mux_disp.mode = %s\n", d.mode == MUX_MODE_PIP ? "PIP" : "FULL");
	mux_dbg(dev, "MUX-DEBUG : mux_disp.ch = %d, %d\n", d.ch, d.pip_ch);
	mux_dbg(dev, "MUX-DEBUG : mux_disp.pip = %d,%d -> %d x %d\n", d.pip_x, d.pip_y, d.pip_width,
		d.pip_height);
	// A bad mode or channel refuses the whole request and the old layout stays in force.
	if (d.mode > MUX_MODE_PIP || d.ch >= MUX_NCH || d.pip_ch >= MUX_NCH) {
		mux_log(dev, MUX_LOG_ERR, "QV_MUX[Err] : layout mode %d ch %d pip %d refused\n",
			d.mode, d.ch, d.pip_ch);
		return 0;
	}
	d.pip_width = mux_round_even(d.pip_width);
	d.pip_height = mux_round_even(d.pip_height);
	// The frame hook reads the channels without the compose lock, hence MUX_SET here; the
	// picture-in-picture geometry below is written plainly under that lock.
	MUX_SET(dev->layout.mode, d.mode);
	MUX_SET(dev->layout.ch, d.ch);
	MUX_SET(dev->layout.pip_ch, d.pip_ch);
	dev->layout.pip_x = d.pip_x;
	dev->layout.pip_y = d.pip_y;
	dev->layout.pip_width = d.pip_width;
	dev->layout.pip_height = d.pip_height;
	// Every accepted layout puts rotation back to 90 degrees, so a different rotation must be
	// requested after the layout.
	dev->mux_rotation = 1;
	// 1 selects the left-right mirror in mux_flip, used for full-screen rear playback; other
	// layouts get 0.
	dev->mux_mirror = d.mode == MUX_MODE_FULL && d.ch == MUX_CH_PLAY_REAR;
	return 0;
}

static long cmd_disp_full(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	mux_rect_t *w = &dev->mux_zoom.window;

	(void)uarg;
	*w = a->rect;
	w->width = (__u16)mux_round_even(w->width);
	w->height = (__u16)mux_round_even(w->height);
	// Only the window half of the zoom changes; a crop set earlier stays.
	dev->mux_zoom.window_on = 1;
	mux_dbg(dev, "MUX-DEBUG : Display FULL = %d,%d -> %d x %d\n", w->x, w->y, w->width,
		w->height);
	return 0;
}

static long cmd_disp_pip(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	struct mux_disp *d = &dev->layout;

	(void)uarg;
	d->pip_x = a->rect.x;
	d->pip_y = a->rect.y;
	d->pip_width = mux_round_even(a->rect.width);
	d->pip_height = mux_round_even(a->rect.height);
	mux_dbg(dev, "MUX-DEBUG : Display PIP  = %d,%d -> %d x %d\n", d->pip_x, d->pip_y,
		d->pip_width, d->pip_height);
	return 0;
}

// Having an entry keeps this request from being logged as unsupported.
static long cmd_none(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)dev;
	(void)a;
	(void)uarg;
	return 0;
}

static long cmd_pause(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)uarg;
	// A layout pause saves the display flag and puts it back. Without this lock a change made in
	// between would be overwritten.
	dev->os->lock(dev->os_ctx, MUX_LOCK_CMD);
	MUX_SET(dev->mux_disp_on, a->v ? 0 : 1);
	dev->os->unlock(dev->os_ctx, MUX_LOCK_CMD);
	return 0;
}

static void mux_compose_locked(struct mux_dev *dev, void (*fn)(struct mux_dev *dev))
{
	dev->os->lock(dev->os_ctx, MUX_LOCK_COMPOSE);
	fn(dev);
	dev->os->unlock(dev->os_ctx, MUX_LOCK_COMPOSE);
}

// Gives mux_disable_path the one-argument form that mux_compose_locked expects.
static void mux_disable_lcd_path(struct mux_dev *dev)
{
	mux_disable_path(dev, dev->lcd.path);
}

static long cmd_lcd_onoff(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)uarg;
	if (!a->v) {
		// The flag goes first, so that new display passes stop choosing this output; the 50 ms let
		// a running one finish before the path is disabled.
		MUX_SET(dev->lcd.on, 0);
		mux_sleep(dev, 50);
		mux_compose_locked(dev, mux_disable_lcd_path);
		mux_dbg(dev, "MUX-DEBUG : IOCTL_SET_MUX_LCD_ONOFF - LCD OFF\n");
		return 0;
	}
	// Both outputs go down before the LCD is programmed, and composite stays off afterwards.
	MUX_SET(dev->lcd.on, 0);
	MUX_SET(dev->cvbs.on, 0);
	mux_sleep(dev, 50);
	mux_compose_locked(dev, mux_program_lcd);
	// Raised only after programming, because the display pass uses the output as soon as it sees
	// the flag.
	MUX_SET(dev->lcd.on, 1);
	mux_reset_queues(dev);
	mux_dbg(dev, "MUX-DEBUG : IOCTL_SET_MUX_LCD_ONOFF - LCD ON\n");
	return 0;
}

static void mux_cvbs_on_locked(struct mux_dev *dev)
{
	int w = 0, h = 0;

	mux_disable_path(dev, dev->lcd.path);
	dev->soc->disp_get_size(dev->soc_ctx, dev->cvbs.path, &w, &h);
	// A reported size that does not fit keeps the previous one, and the output is programmed
	// either way.
	if (mux_output_fits(dev, w, h)) {
		dev->cvbs.width = w;
		dev->cvbs.height = h;
	} else {
		mux_log(dev, MUX_LOG_ERR,
			"QV_MUX[Err] : composite size %dx%d refused, keeping %dx%d\n", w, h,
			dev->cvbs.width, dev->cvbs.height);
	}
	mux_program_cvbs(dev);
}

static long cmd_cvbs_onoff(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)uarg;
	if (!a->v) {
		// Switching off clears the flag and leaves the path itself as programmed.
		MUX_SET(dev->cvbs.on, 0);
		return 0;
	}
	MUX_SET(dev->cvbs.on, 0);
	MUX_SET(dev->lcd.on, 0);
	mux_sleep(dev, 50);
	mux_compose_locked(dev, mux_cvbs_on_locked);
	MUX_SET(dev->cvbs.on, 1);
	mux_reset_queues(dev);
	mux_dbg(dev, "MUX-DEBUG : IOCTL_SET_MUX_CVBS_ONOFF - CVBS ON\n");
	return 0;
}

static long cmd_disp_onoff(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)uarg;
	// Held through the wait and the clearing, so no layout pause can change the display flag
	// meanwhile.
	dev->os->lock(dev->os_ctx, MUX_LOCK_CMD);
	MUX_SET(dev->mux_disp_on, a->v);
	mux_sleep(dev, 50);
	if (a->v) {
		mux_log(dev, MUX_LOG_INFO, "IOCTL_SET_MUX_DISP_ONOFF - DISP ON\n");
	} else {
		mux_log(dev, MUX_LOG_INFO, "IOCTL_SET_MUX_DISP_ONOFF - DISP OFF\n");
		// The buffers are blacked after the flag has been 0 for 50 ms; the queues are then emptied
		// so old frames do not return at display on.
		mux_compose_locked(dev, mux_black_fill);
		mux_log(dev, MUX_LOG_INFO, "-> VIDEO BUFFER CLEAR.\n");
		mux_reset_queues(dev);
	}
	dev->os->unlock(dev->os_ctx, MUX_LOCK_CMD);
	return 0;
}

static long cmd_rotate(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	static const char *const names[4] = {"ROTATE 0\n", "ROTATE 90\n", "ROTATE 180\n",
					     "ROTATE 270\n"};

	(void)uarg;
	// Stored unchecked: mux_rotation_op treats values outside 1 to 3 as no rotation. The range
	// test below only guards the name table.
	dev->mux_rotation = a->v;
	mux_log(dev, MUX_LOG_INFO, "IOCTL_SET_MUX_ROTATE = %d\n", a->v);
	if (a->v >= 0 && a->v <= 3)
		mux_log(dev, MUX_LOG_INFO, "%s", names[a->v]);
	return 0;
}

static long cmd_cvbs_res(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	int w = a->rect.width, h = a->rect.height;

	(void)uarg;
	mux_log(dev, MUX_LOG_INFO, "IOCTL_SET_MUX_CVBS_RES = %dx%d\n", w, h);
	if (!mux_output_fits(dev, w, h)) {
		mux_log(dev, MUX_LOG_ERR, "QV_MUX[Err] : composite size %dx%d refused\n", w, h);
		return 0;
	}
	dev->cvbs.width = w;
	dev->cvbs.height = h;
	// 576 lines is the 25 Hz PAL format; other heights take the build's live rate.
	MUX_SET(dev->mux_fps, h == 576 ? 25 : dev->build->live_fps);
	return 0;
}

// The area is compared, not each side: with 800x480 at load, 480x800 passes that part of the test.
static long cmd_lcd_res(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	int w = a->rect.width, h = a->rect.height;

	(void)uarg;
	mux_log(dev, MUX_LOG_INFO, "####################IOCTL_SET_MUX_LCD_RES lcd.width = %d\n", w);
	mux_log(dev, MUX_LOG_INFO, "####################IOCTL_SET_MUX_LCD_RES lcd.height = %d\n",
		h);
	/* The GUI buffers were sized for the LCD at load. */
	if (!mux_output_fits(dev, w, h) ||
	    (long)w * h > (long)dev->params.lcd_width * dev->params.lcd_height) {
		mux_log(dev, MUX_LOG_ERR, "QV_MUX[Err] : LCD size %dx%d refused\n", w, h);
		return 0;
	}
	dev->lcd.width = w;
	dev->lcd.height = h;
	return 0;
}

static long cmd_gui_rotate(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	int n;

	(void)uarg;
	dev->os->lock(dev->os_ctx, MUX_LOCK_COMPOSE);
	dev->gui_rotate_win = a->rect;
	// Runs from 1 to 0x7fffffff and then back to 1, skipping 0 because a request of 0 means done.
	dev->gui_rotate_seq = dev->gui_rotate_seq % 0x7fffffff + 1;
	MUX_SET(dev->gui_rotate_request, dev->gui_rotate_seq);
	// Released before the wait, so code that needs the compose lock can run meanwhile.
	dev->os->unlock(dev->os_ctx, MUX_LOCK_COMPOSE);
	// 60 rounds of 5 ms give the 300 ms limit. On timeout the request stays set and the call still
	// returns 0.
	for (n = 0; n < 60; n++) {
		mux_sleep(dev, 5);
		if (!MUX_GET(dev->gui_rotate_request) || MUX_GET(dev->stopping))
			return 0;
	}
	mux_log(dev, MUX_LOG_INFO, "IOCTL_SET_MUX_GUI_ROTATE Time out!!!!! 300ms over!!!\n");
	return 0;
}

static long cmd_debug(struct mux_dev *dev, union mux_arg *a, void *uarg)
{
	(void)uarg;
	MUX_SET(dev->debug_msg, a->v);
	mux_log(dev, MUX_LOG_INFO, "IOCTL_SET_MUX_DEBUG_MSG = %s\n", a->v ? "ON" : "OFF");
	return 0;
}

#define MUX_FLAG_CMDS(X) \
	X(algo, mux_algo_ready) X(motion2, mux_motion2_ready) X(motion1, mux_motion1_ready)
// Generates a clear and a get handler for each name in the list above; a new flag also needs its
// two rows in mux_cmds.
#define MUX_FLAG_FNS(name, field) \
	static long cmd_clr_##name(struct mux_dev *dev, union mux_arg *a, void *uarg) \
	{ \
		(void)a; \
		(void)uarg; \
		MUX_SET(dev->field, 0); \
		return 0; \
	} \
	static long cmd_get_##name(struct mux_dev *dev, union mux_arg *a, void *uarg) \
	{ \
		(void)a; \
		return mux_put_int(dev, uarg, MUX_GET(dev->field)); \
	}
MUX_FLAG_CMDS(MUX_FLAG_FNS)

#define R4 sizeof(__s32)
#define RR sizeof(struct mux_rect_pair)
#define RECT sizeof(mux_rect_t)

static const struct mux_cmd mux_cmds[] = {
    {IOCTL_SET_MUX_LIVE, 0, MUX_CMD_PAUSE, "MUX-DEBUG : IOCTL_SET_MUX_LIVE\n", cmd_live, 0},
    {IOCTL_SET_MUX_DEC, 0, MUX_CMD_PAUSE, "!IOCTL_SET_MUX_DEC\n", cmd_dec, 0},
    {IOCTL_SET_MUX_JPEG, sizeof(struct mux_jpeg_frames), MUX_CMD_COMPOSE, 0, cmd_jpeg, 0},
    {IOCTL_GET_MUX_JPEG_DONE, R4, MUX_CMD_FREE, 0, cmd_jpeg_done, 0},
    {IOCTL_SET_MUX_FPS, R4, MUX_CMD_FREE, 0, cmd_fps, 0},
    {IOCTL_SET_MUX_SNAPSHOT, R4, MUX_CMD_FREE, 0, cmd_snapshot, 0},
    {IOCTL_GET_MUX_SNAPSHOT, 0, MUX_CMD_FREE, 0, cmd_get_snapshot, 0},
    {IOCTL_SET_MUX_JPEG_SNAP, RR, MUX_CMD_COMPOSE, 0, cmd_jpeg_snap, 0},
    {IOCTL_SET_MUX_JPEG_ZOOM, RR, MUX_CMD_PAUSE, "MUX-DEBUG : IOCTL_SET_MUX_JPEG_ZOOM\n", cmd_zoom,
     after_jpeg_zoom},
    {IOCTL_SET_MUX_DISP, sizeof(struct mux_disp), MUX_CMD_PAUSE, "MUX-DEBUG : IOCTL_SET_MUX_DISP\n",
     cmd_disp, 0},
    {IOCTL_SET_MUX_DISP_FULL, RECT, MUX_CMD_PAUSE, "MUX-DEBUG : IOCTL_SET_MUX_DISP_FULL\n",
     cmd_disp_full, 0},
    {IOCTL_SET_MUX_DISP_PIP, RECT, MUX_CMD_PAUSE, 0, cmd_disp_pip, 0},
    {IOCTL_SET_MUX_DISP_NONE, 0, MUX_CMD_FREE, 0, cmd_none, 0},
    {IOCTL_SET_MUX_ZOOM, RR, MUX_CMD_PAUSE, "MUX-DEBUG : IOCTL_SET_MUX_ZOOM\n", cmd_zoom,
     after_redraw},
    {IOCTL_SET_MUX_PAUSE, R4, MUX_CMD_FREE, 0, cmd_pause, 0},
    {IOCTL_SET_MUX_ZOOMOUT, 0, MUX_CMD_PAUSE, "MUX-DEBUG : IOCTL_SET_MUX_ZOOMOUT\n", cmd_zoomout,
     after_redraw},
    {IOCTL_SET_MUX_LCD_ONOFF, R4, MUX_CMD_FREE, 0, cmd_lcd_onoff, 0},
    {IOCTL_SET_MUX_CVBS_ONOFF, R4, MUX_CMD_FREE, 0, cmd_cvbs_onoff, 0},
    {IOCTL_SET_MUX_DISP_ONOFF, R4, MUX_CMD_FREE, 0, cmd_disp_onoff, 0},
    {IOCTL_SET_MUX_ROTATE, R4, MUX_CMD_COMPOSE, 0, cmd_rotate, 0},
    {IOCTL_SET_MUX_CVBS_RES, RECT, MUX_CMD_COMPOSE, 0, cmd_cvbs_res, 0},
    {IOCTL_SET_MUX_LCD_RES, RECT, MUX_CMD_COMPOSE, 0, cmd_lcd_res, 0},
    {IOCTL_SET_MUX_GUI_ROTATE, RECT, MUX_CMD_FREE, 0, cmd_gui_rotate, 0},
    {IOCTL_SET_MUX_DEBUG_MSG, R4, MUX_CMD_FREE, 0, cmd_debug, 0},
    {IOCTL_CLR_MUX_ALGO_READY, 0, MUX_CMD_FREE, 0, cmd_clr_algo, 0},
    {IOCTL_GET_MUX_ALGO_READY, 0, MUX_CMD_FREE, 0, cmd_get_algo, 0},
    {IOCTL_CLR_MUX_MOTION2_READY, 0, MUX_CMD_FREE, 0, cmd_clr_motion2, 0},
    {IOCTL_GET_MUX_MOTION2_READY, 0, MUX_CMD_FREE, 0, cmd_get_motion2, 0},
    {IOCTL_CLR_MUX_MOTION1_READY, 0, MUX_CMD_FREE, 0, cmd_clr_motion1, 0},
    {IOCTL_GET_MUX_MOTION1_READY, 0, MUX_CMD_FREE, 0, cmd_get_motion1, 0},
};

// Returns null for an unknown code, which mux_ioctl logs.
static const struct mux_cmd *mux_find_cmd(unsigned int code)
{
	unsigned int k;

	for (k = 0; k < sizeof(mux_cmds) / sizeof(mux_cmds[0]); k++)
		if (mux_cmds[k].code == code)
			return &mux_cmds[k];
	return 0;
}

static void mux_pause_line(struct mux_dev *dev, const char *text)
{
	if (!text)
		return;
	if (text[0] == '!')
		mux_log(dev, MUX_LOG_INFO, "%s", text + 1);
	else
		mux_dbg(dev, "%s", text);
}

/* Layout pause: composition stops for 40 ms, the change is made under the
 * compose lock, and the display flag is put back. */
static long mux_run_paused(struct mux_dev *dev, const struct mux_cmd *c, union mux_arg *a,
			   void *uarg)
{
	int saved;
	long ret;

	dev->os->lock(dev->os_ctx, MUX_LOCK_CMD);
	// The exchange stores 0 and keeps the old value, so a display that was off is still off after
	// the change.
	saved = MUX_XCHG(dev->mux_disp_on, 0);
	mux_pause_line(dev, c->pause_text);
	// Lets a composition or display pass that began before the flag was cleared run out.
	mux_sleep(dev, 40);
	dev->os->lock(dev->os_ctx, MUX_LOCK_COMPOSE);
	ret = c->run(dev, a, uarg);
	dev->os->unlock(dev->os_ctx, MUX_LOCK_COMPOSE);
	// Restored before the command lock is released, so a waiting cmd_pause or cmd_disp_onoff
	// applies its own value afterwards.
	MUX_SET(dev->mux_disp_on, saved);
	dev->os->unlock(dev->os_ctx, MUX_LOCK_CMD);
	return ret;
}

long mux_ioctl(struct mux_dev *dev, unsigned int code, void *uarg)
{
	const struct mux_cmd *c = mux_find_cmd(code);
	union mux_arg a;
	long ret;

	if (!c) {
		mux_log(dev, MUX_LOG_ERR, "QV_MUX[Err] : Unsupported ioctl[%d]!!!\n", (int)code);
		return 0;
	}
	mux_zero(&a, sizeof(a));
	// A failed copy may have filled part of the union, so it is zeroed again and the handler never
	// sees half an argument.
	if (c->in_size && dev->os->copy_from_user(dev->os_ctx, &a, uarg, c->in_size))
		mux_zero(&a, sizeof(a));
	if (c->lock == MUX_CMD_PAUSE) {
		ret = mux_run_paused(dev, c, &a, uarg);
	} else if (c->lock == MUX_CMD_COMPOSE) {
		dev->os->lock(dev->os_ctx, MUX_LOCK_COMPOSE);
		ret = c->run(dev, &a, uarg);
		dev->os->unlock(dev->os_ctx, MUX_LOCK_COMPOSE);
	} else {
		ret = c->run(dev, &a, uarg);
	}
	// Runs whatever the handler returned, and with both locks free.
	if (c->after)
		c->after(dev);
	return ret;
}
