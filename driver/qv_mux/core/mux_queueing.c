// SPDX-License-Identifier: GPL-2.0
/* One pass of the queueing thread "qv_mux_thread2": GUI requests,
 * snapshots, redraws, side images, and one capture entry composed. */
#include "mux_geometry.h"

// Serves GUI and snapshot requests first, then either redraws the current pictures when the
// capture queue is empty or takes one entry and composes it. Frames are copied from queue slots
// into mux_current under the queue lock, which is taken inside the compose lock and released
// before composing. The result of a take decides whether the pass sleeps: DONE means a new picture
// was taken, EMPTY that the entry held none for the layout, IDLE that the layout mode is neither
// full nor PIP and the queue was left alone.
enum mux_take {
	MUX_TAKE_DONE,
	MUX_TAKE_EMPTY,
	MUX_TAKE_IDLE
};

static void mux_lock_compose(struct mux_dev *dev)
{
	dev->os->lock(dev->os_ctx, MUX_LOCK_COMPOSE);
}

static void mux_unlock_compose(struct mux_dev *dev)
{
	dev->os->unlock(dev->os_ctx, MUX_LOCK_COMPOSE);
}

static void mux_gui_requests(struct mux_dev *dev)
{
	int req = MUX_GET(dev->gui_rotate_request);
	// The drawing buffer lies fbrefresh_size bytes after the shown one. With the default for
	// 800x480 that is 1536000 bytes, which is where gui_buf[1] starts.
	__u32 drawing = dev->gui_buf[0] + (__u32)dev->fbrefresh_size;

	if (req) {
		mux_lock_compose(dev);
		mux_rotate_offset(dev, dev->gui_rotate_win.x, dev->gui_rotate_win.y,
				  dev->gui_rotate_win.width, dev->gui_rotate_win.height);
		mux_unlock_compose(dev);
		/* A newer request keeps it pending. */
		MUX_CAS(dev->gui_rotate_request, req, 0);
	}
	// The exchange consumes a one-shot request, which takes precedence over continuous refresh, so
	// a pass copies the GUI at most once here.
	if (MUX_XCHG(dev->fbrefresh_once, 0) == 1) {
		mux_lock_compose(dev);
		FB_G2D_Rotate(dev, dev->params.lcd_width, dev->params.lcd_height, drawing,
			      dev->gui_buf[0]);
		mux_unlock_compose(dev);
	} else if (MUX_GET(dev->fbrefresh_continuous) == 1) {
		mux_lock_compose(dev);
		FB_G2D_Rotate(dev, dev->params.lcd_width, dev->params.lcd_height, drawing,
			      dev->gui_buf[0]);
		mux_unlock_compose(dev);
		// Sleeps after the compose lock is released, so the delay does not hold up other users of
		// that lock.
		if (dev->build->gui_refresh_sleep_ms && !MUX_GET(dev->mux_dec_mode))
			mux_sleep(dev, (unsigned int)dev->build->gui_refresh_sleep_ms);
	}
}

static void mux_snapshot_requests(struct mux_dev *dev)
{
	unsigned int mask = MUX_GET(dev->jpeg_copy_snap_mask);
	int ch;

	for (ch = 0; ch < MUX_NCH; ch++)
		if (mask & (1u << ch)) {
			// A record that never received a frame is still zero from setup and would name channel
			// 0, so the number is written before the copy. A mask of 5 copies channels 0 and 2.
			dev->mux_current[ch].channel = ch;
			jpeg_copy_buffer(dev, &dev->mux_current[ch]);
		}
}

static void mux_redraw_current(struct mux_dev *dev)
{
	mux_frame_t *full, *pip;

	// The request is consumed even if the full channel has no picture yet, in which case nothing
	// is drawn.
	if (!MUX_XCHG(dev->mux_redraw, 0))
		return;
	mux_lock_compose(dev);
	full = &dev->mux_current[dev->layout.ch & 3];
	pip = &dev->mux_current[dev->layout.pip_ch & 3];
	if (full->y_addr)
		mux_display_image(dev, full,
				  dev->layout.mode == MUX_MODE_PIP && pip->y_addr ? pip : 0);
	mux_unlock_compose(dev);
}

static void mux_side_images(struct mux_dev *dev)
{
	// Runs before the take, so these copies come from frames taken in earlier passes. Builds
	// without algo_before_takeout copy the algorithm image from the new frame in
	// mux_take_and_compose instead.
	if (dev->build->algo_before_takeout && dev->mux_current[2].y_addr)
		mux_copy_algorithum_image(dev, &dev->mux_current[2]);
	if (dev->mux_current[3].y_addr)
		mux_copy_motion_image(dev, 1, &dev->mux_current[3]);
	if (dev->mux_current[2].y_addr)
		mux_copy_motion_image(dev, 2, &dev->mux_current[2]);
}

/* Moves a slot into the channel's current record; 1 when it held a frame. */
static int mux_take_slot(struct mux_dev *dev, int ch, int pop)
{
	mux_frame_t *slot = &dev->queue.slot[ch][pop];

	// A zero y_addr marks an empty slot; the current record then keeps its older frame, which PIP
	// composition can still use.
	if (!slot->y_addr)
		return 0;
	dev->mux_current[ch] = *slot;
	mux_zero(slot, sizeof(*slot));
	return 1;
}

// The caller holds the queue lock. The slots of all channels at the read index are given up,
// including channels the layout does not show.
static void mux_advance_locked(struct mux_dev *dev)
{
	struct mux_queueing *q = &dev->queue;
	int c;

	// The pass checks valid without the queue lock, so a reset can empty the queue before the take
	// gets here.
	if (q->valid == 0) {
		mux_log(dev, MUX_LOG_ERR, "MUX Queueing Error!!!!!!!!!!!\n");
		return;
	}
	for (c = 0; c < MUX_NCH; c++)
		q->slot[c][q->pop].y_addr = 0;
	q->pop = (q->pop + 1) % MUX_QSLOTS;
	MUX_SET(q->valid, q->valid - 1);
	// Tested after the decrement: a count of 7 becomes 6 and restarts the indices, while 6 becomes
	// 5 and does not.
	if (q->valid > 5) {
		mux_log(dev, MUX_LOG_ERR,
			"##############################################################\n");
		mux_log(dev, MUX_LOG_ERR, "mux_queueing_push = %d\n", q->push);
		mux_log(dev, MUX_LOG_ERR, "mux_queueing_pop = %d\n", q->pop);
		mux_log(dev, MUX_LOG_ERR, "mux_queueing_valid = %d\n", q->valid);
		q->push = 0;
		q->pop = 0;
		MUX_SET(q->valid, 0);
	}
}

/* Takes the entry at the read index out of the capture queue. */
static int mux_take_entry(struct mux_dev *dev, int mode, int ch, int pip, int *got_full)
{
	struct mux_queueing *q = &dev->queue;
	unsigned long flags;
	int got_pip = 0;

	flags = dev->os->queue_lock(dev->os_ctx);
	*got_full = mux_take_slot(dev, ch, q->pop);
	if (mode == MUX_MODE_PIP && pip != ch)
		got_pip = mux_take_slot(dev, pip, q->pop);
	mux_advance_locked(dev);
	if (mode == MUX_MODE_PIP && got_pip && dev->mux_current[ch].y_addr == 0)
		mux_log(dev, MUX_LOG_ERR, "X POP CH%d(%02X) : I%d, P%d, V%d\n", 0, q->arrived,
			q->push, q->pop, q->valid);
	dev->os->queue_unlock(dev->os_ctx, flags);
	if (*got_full)
		MUX_ADD(dev->stats.taken, 1);
	// EMPTY still means the entry was consumed, since the read index has already moved on.
	return *got_full || got_pip ? MUX_TAKE_DONE : MUX_TAKE_EMPTY;
}

static int mux_take_and_compose(struct mux_dev *dev)
{
	int mode = dev->layout.mode, ch = dev->layout.ch & 3, pip = dev->layout.pip_ch & 3;
	mux_frame_t *full = &dev->mux_current[ch];
	int got_full, ret;

	if (mode != MUX_MODE_FULL && mode != MUX_MODE_PIP)
		return MUX_TAKE_IDLE;
	ret = mux_take_entry(dev, mode, ch, pip, &got_full);
	if (ret == MUX_TAKE_EMPTY) {
		if (mode == MUX_MODE_PIP)
			mux_log(dev, MUX_LOG_ERR, "MUX Error Capture Null!!!!\n");
		else
			mux_dbg(dev, "MUX-DEBUG : MUX Error Capture Null!!!!\n");
		return ret;
	}
	if (!dev->build->algo_before_takeout && ch == MUX_CH_LIVE_FRONT &&
	    MUX_GET(dev->mux_disp_on) && full->y_addr)
		mux_copy_algorithum_image(dev, full);
	// In full mode a successful take guarantees a picture. In PIP mode the inset alone may be new,
	// so the full picture can be an older one or absent and needs the check.
	if (mode == MUX_MODE_FULL)
		mux_display_image(dev, full, 0);
	else if (full->y_addr)
		mux_display_image(dev, full,
				  dev->mux_current[pip].y_addr ? &dev->mux_current[pip] : 0);
	return MUX_TAKE_DONE;
}

void mux_disp_queueing_pass(struct mux_dev *dev)
{
	int limit, ret;

	if (!dev->queueing_started) {
		dev->queueing_started = 1;
		mux_dbg(dev, "MUX-DEBUG : Display Image Process & Queueing Loop - START!!\n");
	}
	mux_gui_requests(dev);
	mux_snapshot_requests(dev);
	if (MUX_GET(dev->queue.valid) == 0) {
		mux_redraw_current(dev);
		mux_sleep(dev, 2);
		return;
	}
	// Holds composition back while the display queue is full enough: normally 2 waiting pictures
	// let it go on and 3 stop it, one more in decode mode. Captured entries stay queued meanwhile.
	limit = MUX_GET(dev->mux_dec_mode) ? 3 : 2;
	if (!MUX_GET(dev->mux_disp_on) || MUX_GET(dev->disp_out.valid) > limit) {
		mux_sleep(dev, 2);
		return;
	}
	mux_lock_compose(dev);
	mux_side_images(dev);
	ret = mux_take_and_compose(dev);
	mux_unlock_compose(dev);
	// Keeps the thread from spinning, above all on IDLE, where the entry stays in the queue and
	// the next pass would find it again.
	if (ret != MUX_TAKE_DONE)
		mux_sleep(dev, 2);
}
