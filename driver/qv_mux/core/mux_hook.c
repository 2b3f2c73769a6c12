// SPDX-License-Identifier: GPL-2.0
/* The frame hook the SoC capture and decoder drivers call for every frame. */
#include "mux_core.h"

/* 720 build: 25 of every 30 full-channel frames go on. */
static int mux_keep_next(struct mux_dev *dev)
{
	int idx = MUX_GET(dev->mux_keep_idx) + 1;

	if (idx >= MUX_KEEP_LEN)
		idx = 0;
	MUX_SET(dev->mux_keep_idx, idx);
	return mux_keep_table[idx];
}

static void mux_drop_oldest_locked(struct mux_dev *dev, int full)
{
	struct mux_queueing *q = &dev->queue;
	int c;

	if (q->slot[full][q->pop].y_addr)
		MUX_ADD(dev->stats.dropped, 1);
	for (c = 0; c < MUX_NCH; c++)
		q->slot[c][q->pop].y_addr = 0;
	q->pop = (q->pop + 1) % MUX_QSLOTS;
	MUX_SET(q->valid, q->valid - 1);
}

static void mux_store_frame(struct mux_dev *dev, const mux_frame_t *frame, int ch, int full)
{
	struct mux_queueing *q = &dev->queue;
	unsigned long flags;
	mux_frame_t *slot;

	flags = dev->os->queue_lock(dev->os_ctx);
	slot = &q->slot[ch][q->push];
	if (ch == full && slot->y_addr)
		MUX_ADD(dev->stats.overwritten, 1);
	mux_copy(slot, frame, sizeof(*slot));
	q->arrived |= 1u << ch;
	if (q->valid >= 3) {
		/* The new frame stays uncommitted; its channel's next frame replaces it. */
		mux_drop_oldest_locked(dev, full);
		q->arrived = 0;
	} else if (q->arrived & (1u << full)) {
		q->push = (q->push + 1) % MUX_QSLOTS;
		MUX_SET(q->valid, q->valid + 1);
		q->arrived = 0;
	}
	dev->os->queue_unlock(dev->os_ctx, flags);
}

/* Holds a decoder back while the display catches up; bounded, and over at
 * display off, at a mode change and at unload. */
static void mux_playback_wait(struct mux_dev *dev)
{
	int gen = MUX_GET(dev->mode_gen);
	int waited;

	for (waited = 0; waited < MUX_PLAYBACK_WAIT_MS; waited++) {
		if (MUX_GET(dev->queue.valid) <= 1)
			return;
		if (!MUX_GET(dev->mux_disp_on) || MUX_GET(dev->stopping))
			return;
		if (!MUX_GET(dev->mux_dec_mode) || MUX_GET(dev->mode_gen) != gen)
			return;
		mux_sleep(dev, 1);
	}
}

static int mux_hook_takes(struct mux_dev *dev, int ch, int full, int pip)
{
	if (ch == full)
		MUX_ADD(dev->stats.offered, 1);
	if (!MUX_GET(dev->mux_disp_on) || MUX_GET(dev->stopping))
		goto ignored;
	if (ch == full) {
		if (dev->build->keep_table && !mux_keep_next(dev))
			goto ignored;
		return 1;
	}
	return ch == pip;
ignored:
	if (ch == full)
		MUX_ADD(dev->stats.ignored, 1);
	return 0;
}

void mux_push_queue(struct mux_dev *dev, const mux_frame_t *frame)
{
	int ch = frame->channel;
	int full = MUX_GET(dev->layout.ch), pip = MUX_GET(dev->layout.pip_ch);

	MUX_ADD(dev->hook_active, 1);
	if (ch < 0 || ch >= MUX_NCH || full >= MUX_NCH || pip >= MUX_NCH)
		goto out;
	if (!mux_hook_takes(dev, ch, full, pip))
		goto out;
	mux_store_frame(dev, frame, ch, full);
	/* Only decoder frames may wait: live frames come from the capture driver. */
	if (MUX_GET(dev->mux_dec_mode) && ch <= MUX_CH_PLAY_REAR)
		mux_playback_wait(dev);
	MUX_ADD(dev->mux_cnt[ch == full ? 0 : 1], 1);
out:
	MUX_ADD(dev->hook_active, -1);
}
