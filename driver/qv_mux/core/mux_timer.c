// SPDX-License-Identifier: GPL-2.0
/* Timer expiry: statistics line and the rear camera watchdog.  Runs in
 * timer context: no sleeping, no locks. */
#include "mux_core.h"

int get_mux_full_channel(struct mux_dev *dev)
{
	return MUX_GET(dev->layout.ch);
}

static void mux_rear_watchdog(struct mux_dev *dev, int full, int cnt_full, int cnt_pip)
{
	const struct mux_build *b = dev->build;
	int n;

	if (full != MUX_CH_LIVE_FRONT && full != MUX_CH_LIVE_REAR) {
		dev->rcam_miss_cnt = 0;
		return;
	}
	n = full == MUX_CH_LIVE_FRONT ? cnt_pip : cnt_full;
	if (n > b->rcam_miss_frames) {
		dev->rcam_miss_cnt = 0;
	} else if (dev->rcam_miss_cnt <= b->rcam_miss_limit) {
		dev->rcam_miss_cnt++;
	} else {
		dev->soc->set_rcam_remove(dev->soc_ctx);
		dev->rcam_miss_cnt = 0;
	}
}

void kerneltimer_timeover(struct mux_dev *dev)
{
	int full = get_mux_full_channel(dev);
	/* Read and cleared in one step, so no count falls between. */
	int c0 = MUX_XCHG(dev->mux_cnt[0], 0), c1 = MUX_XCHG(dev->mux_cnt[1], 0);
	int p0 = MUX_XCHG(dev->mux_pop[0], 0), p1 = MUX_XCHG(dev->mux_pop[1], 0);
	int vs = MUX_XCHG(dev->mux_vsync, 0);

	mux_dbg(dev, "MUX : CH(%d) C[%2d][%2d], P[%2d][%2d], V[%2d]\n", full, c0, c1, p0, p1, vs);
	mux_rear_watchdog(dev, full, c0, c1);
}
