// SPDX-License-Identifier: GPL-2.0
/* One pass of the display thread "qv_mux_thread": wait for the vertical
 * sync of the active output and show queued frames at the target rate.
 * The display lock is only ever tried here. */
#include "mux_core.h"

// Paces the output and takes frames off the display ring. Each pass with the display flag on waits
// for a vsync, counts it, and compares the frames shown so far with the target rate; when one is
// due it picks the active output and programs the oldest ring slot into that output's video
// channel. The ring's pop and valid change only under the display lock, so a failed trylock leaves
// the work to a later pass.
static void mux_wait_vsync(struct mux_dev *dev)
{
	dev->soc->vsync_wait(dev->soc_ctx, MUX_GET(dev->cvbs.on) ? 1 : 0);
}

static void mux_clear_window(struct mux_dev *dev)
{
	MUX_SET(dev->mux_win_vsync, 0);
	MUX_SET(dev->mux_win_shown, 0);
}

// Entries with equal indexes, or a negative count, are broken; valid 0 with push == pop is just an
// empty ring.
static int mux_inconsistent(int push, int pop, int valid)
{
	return valid < 0 || (valid > 0 && push == pop);
}

static int mux_queues_inconsistent(struct mux_dev *dev)
{
	struct mux_disp_out *o = &dev->disp_out;
	unsigned long flags;
	int bad;

	if (mux_inconsistent(MUX_GET(o->push), MUX_GET(o->pop), MUX_GET(o->valid)))
		return 1;
	flags = dev->os->queue_lock(dev->os_ctx);
	bad = mux_inconsistent(dev->queue.push, dev->queue.pop, dev->queue.valid);
	dev->os->queue_unlock(dev->os_ctx, flags);
	return bad;
}

/* Live mode, once per window of 62 vsyncs: trim and repair. */
static void mux_window_end(struct mux_dev *dev)
{
	struct mux_disp_out *o = &dev->disp_out;

	// The first test runs without the lock, so the count is tested again once the lock is held.
	if (MUX_GET(o->valid) > 3 && dev->os->trylock(dev->os_ctx, MUX_LOCK_DISPLAY)) {
		if (o->valid > 3) {
			MUX_SET(o->pop, (o->pop + 1) % MUX_NDISP);
			MUX_SET(o->valid, o->valid - 1);
		}
		dev->os->unlock(dev->os_ctx, MUX_LOCK_DISPLAY);
	}
	if (!mux_queues_inconsistent(dev))
		return;
	// With the flag at 0 the frame hook refuses new frames, so none arrive during the reset and
	// the 100 ms after it.
	MUX_SET(dev->mux_disp_on, 0);
	mux_try_reset_queues(dev);
	mux_sleep(dev, 100);
	MUX_SET(dev->mux_disp_on, 1);
}

static void mux_show_next(struct mux_dev *dev, int path)
{
	struct mux_disp_out *o = &dev->disp_out;
	int ch = path ? 6 : 2;

	if (!dev->os->trylock(dev->os_ctx, MUX_LOCK_DISPLAY))
		return;
	// The caller looked at valid without the lock; it may have dropped to 0 since.
	if (o->valid == 0) {
		mux_log(dev, MUX_LOG_ERR, "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n");
	} else {
		const struct mux_disp_slot *s = &o->slot[o->pop];

		dev->soc->rdma_set_base(dev->soc_ctx, ch, s->y, s->cb, s->cr);
		dev->soc->rdma_enable(dev->soc_ctx, ch, 1);
		dev->soc->wmix_update(dev->soc_ctx, path ? 1 : 0);
		MUX_SET(o->pop, (o->pop + 1) % MUX_NDISP);
		MUX_SET(o->valid, o->valid - 1);
	}
	dev->os->unlock(dev->os_ctx, MUX_LOCK_DISPLAY);
}

static void mux_check_overflow(struct mux_dev *dev)
{
	struct mux_disp_out *o = &dev->disp_out;

	if (MUX_GET(o->valid) <= 5)
		return;
	mux_log(dev, MUX_LOG_ERR,
		"**************************************************************\n");
	mux_log(dev, MUX_LOG_ERR, "mux_disp_out.push = %d\n", MUX_GET(o->push));
	mux_log(dev, MUX_LOG_ERR, "mux_disp_out.pop = %d\n", MUX_GET(o->pop));
	mux_log(dev, MUX_LOG_ERR, "mux_disp_out.valid = %d\n", MUX_GET(o->valid));
	mux_log(dev, MUX_LOG_ERR,
		"**************************************************************\n");
	if (dev->os->trylock(dev->os_ctx, MUX_LOCK_DISPLAY)) {
		mux_reset_display_queue_locked(dev);
		dev->os->unlock(dev->os_ctx, MUX_LOCK_DISPLAY);
	}
}

// The LCD wins when both outputs are on; -1 means neither is.
static int mux_active_path(struct mux_dev *dev)
{
	if (MUX_GET(dev->lcd.on))
		return MUX_GET(dev->lcd.path);
	if (MUX_GET(dev->cvbs.on))
		return MUX_GET(dev->cvbs.path);
	return -1;
}

void mux_disp_processing_pass(struct mux_dev *dev)
{
	int vs, path;

	if (!MUX_GET(dev->mux_disp_on)) {
		mux_clear_window(dev);
		mux_sleep(dev, 2);
		return;
	}
	MUX_ADD(dev->mux_vsync, 1);
	mux_wait_vsync(dev);
	vs = MUX_ADD(dev->mux_win_vsync, 1) + 1;
	if (vs > MUX_WINDOW_VSYNCS - 1) {
		mux_clear_window(dev);
		vs = 0;
		if (!MUX_GET(dev->mux_dec_mode))
			mux_window_end(dev);
	}
	// At 30 fps, vsync 1 gives 30 > 0 and shows, vsync 2 gives 60 <= 62 and skips, vsync 3 gives
	// 90 > 62 and shows. After a wrap vs is 0, so that pass ends here.
	if (MUX_GET(dev->mux_fps) * vs <= MUX_WINDOW_VSYNCS * MUX_GET(dev->mux_win_shown))
		return;
	MUX_ADD(dev->mux_win_shown, 1);
	path = mux_active_path(dev);
	if (path < 0) {
		mux_wait_vsync(dev);
		if (dev->os->trylock(dev->os_ctx, MUX_LOCK_DISPLAY)) {
			mux_clear_window(dev);
			mux_reset_display_queue_locked(dev);
			dev->os->unlock(dev->os_ctx, MUX_LOCK_DISPLAY);
		}
		return;
	}
	if (MUX_GET(dev->disp_out.valid) == 0) {
		dev->soc->set_nocapture(dev->soc_ctx);
		return;
	}
	mux_show_next(dev, path);
	mux_check_overflow(dev);
}
