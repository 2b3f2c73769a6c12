// SPDX-License-Identifier: GPL-2.0
/* Load-time set-up and tear-down of the core, queue resets, size checks. */
#include "mux_core.h"

// Turns an empty device record into a working one: it checks the panel size, fills in defaults,
// divides the reserved memory into buffers and opens the scaler and 2D engine. Setup must run
// before the other functions, because it installs the host and SoC callbacks they go through. The
// open flags and the mapping pointer record what has been acquired, and both the error path and
// teardown rely on them. The reset functions empty the display queue under the display lock and
// the capture queue under the queue lock.
#define MUX_DEFAULT_W 800
#define MUX_DEFAULT_H 480

static void mux_rect(mux_rect_t *r, int x, int y, int w, int h)
{
	r->x = (__u16)x;
	r->y = (__u16)y;
	r->width = (__u16)w;
	r->height = (__u16)h;
}

static int mux_params_fit(const struct mux_params *p)
{
	// Non-positive sizes must go first, since the product below is computed unsigned.
	if (p->lcd_width <= 0 || p->lcd_height <= 0)
		return 0;
	// Also keeps the product in 32 bits: 4096 * 4096 * 3 is 50331648.
	if (p->lcd_width > 4096 || p->lcd_height > 4096)
		return 0;
	// The OR merges the lowest bits, so one odd side is enough to refuse the size; 4:2:0 chroma
	// halves both sides.
	if ((p->lcd_width | p->lcd_height) & 1)
		return 0;
	return (__u32)p->lcd_width * (__u32)p->lcd_height * 3 / 2 <= MUX_SCALE_BUF;
}

/* An output picture must fit a composed-frame buffer, the 2D work buffer
 * and, for the LCD, the GUI buffers sized at load. */
int mux_output_fits(const struct mux_dev *dev, int w, int h)
{
	__u32 w0h0 = (__u32)dev->params.lcd_width * (__u32)dev->params.lcd_height;

	if (w <= 0 || h <= 0 || w > 4096 || h > 4096)
		return 0;
	if ((__u32)w * (__u32)h * 3 / 2 > MUX_SCALE_BUF)
		return 0;
	// The 2D work buffer has 4 * w0h0 bytes. An 800x480 panel gives 1536000, which a 1280x800
	// picture fills exactly.
	return (__u32)w * (__u32)h * 3 / 2 <= 4 * w0h0;
}

static void mux_defaults(struct mux_dev *dev)
{
	int w0 = dev->params.lcd_width, h0 = dev->params.lcd_height;

	dev->mux_rotation = 3;
	dev->mux_fps = dev->build->live_fps;
	dev->lcd.on = 1;
	// The outputs start on different paths, so each has its own read channel and mixer.
	dev->lcd.path = 0;
	dev->lcd.format = MUX_FMT_DISP_YUV420;
	dev->lcd.width = w0;
	dev->lcd.height = h0;
	dev->cvbs.on = 0;
	dev->cvbs.path = 1;
	dev->cvbs.format = MUX_FMT_DISP_YUV420;
	dev->cvbs.width = 720;
	dev->cvbs.height = dev->build->cvbs_height;
	mux_rect(&dev->mux_zoom.crop, 0, 0, w0 / 2, h0 / 2);
	mux_rect(&dev->mux_zoom.window, 0, 0, w0 / 2, h0 / 2);
	mux_rect(&dev->jpeg_snap_in, 0, 0, w0, h0);
	mux_rect(&dev->jpeg_snap_out, 0, 0, w0, h0);
	mux_rect(&dev->gui_rotate_win, 0, 0, w0, h0);
	dev->layout.mode = MUX_MODE_FULL;
	dev->layout.ch = 0;
	dev->layout.pip_ch = 1;
	// The inset starts as the lower right quarter: on 800x480 it is 400x240 at (400, 240).
	dev->layout.pip_x = w0 / 2;
	dev->layout.pip_y = h0 / 2;
	dev->layout.pip_width = w0 / 2;
	dev->layout.pip_height = h0 / 2;
	// Makes the first queueing pass copy the GUI once without being asked.
	dev->fbrefresh_once = 1;
	dev->fbrefresh_continuous = 0;
	dev->fbrefresh_size = w0 * h0 * 4;
	dev->debug_msg = 1;
}

static int mux_find_area(struct mux_dev *dev, const char *name, __u32 need, struct mux_area *area)
{
	// The size is looked at after a successful lookup; a non-zero return means there is no usable
	// area.
	if (dev->soc->pmap_get_info(dev->soc_ctx, name, area) || area->size < need) {
		mux_log(dev, MUX_LOG_ERR,
			"QV_MUX[Err] : reserved area %s missing or smaller than %u bytes\n", name,
			need);
		return -MUX_ENXIO;
	}
	return 0;
}

static int mux_setup_scale(struct mux_dev *dev)
{
	int k, ret;

	ret = mux_find_area(dev, "fb_scale", MUX_SCALE_MAP, &dev->fb_scale);
	if (ret)
		return ret;
	mux_log(dev, MUX_LOG_INFO, " ++++++ fb_scaler : pbuf = %08X\n", dev->fb_scale.base);
	mux_log(dev, MUX_LOG_INFO, " ++++++ fb_scaler : size = %08X\n", dev->fb_scale.size);
	dev->fb_scale_virt = dev->os->io_map(dev->os_ctx, dev->fb_scale.base, MUX_SCALE_MAP);
	if (!dev->fb_scale_virt)
		return -MUX_ENOMEM;
	for (k = 0; k < MUX_NDISP; k++) {
		// The virtual and physical addresses advance by the same stride, so scale_buf[k] and virt
		// name the same memory for the engines and the CPU.
		void *virt = (char *)dev->fb_scale_virt + (unsigned long)k * MUX_SCALE_BUF;

		dev->scale_buf[k] = dev->fb_scale.base + k * MUX_SCALE_BUF;
		mux_dbg(dev, "MUX-DEBUG : fb_scaler_pbuf[%d] = %p\n", k,
			(void *)(unsigned long)dev->scale_buf[k]);
		mux_dbg(dev, "MUX-DEBUG : fb_scaler_vbuf[%d] = %p\n", k, virt);
		dev->os->io_fill(dev->os_ctx, virt, 0, MUX_SCALE_BUF);
	}
	return 0;
}

static int mux_setup_areas(struct mux_dev *dev)
{
	__u32 w0h0 = (__u32)dev->params.lcd_width * (__u32)dev->params.lcd_height;
	int ret;

	// Room for three GUI buffers at 2 bytes per pixel. On 800x480 each takes 768000 bytes, and
	// indices 0, 2 and 1 follow one another in memory at offsets 0, 768000 and 1536000.
	ret = mux_find_area(dev, "fb_video", 6 * w0h0, &dev->fb_video);
	if (ret)
		return ret;
	dev->gui_buf[0] = dev->fb_video.base;
	dev->gui_buf[1] = dev->fb_video.base + 4 * w0h0;
	dev->gui_buf[2] = dev->fb_video.base + 2 * w0h0;
	ret = mux_find_area(dev, "fb_g2d0", 8 * w0h0, &dev->fb_g2d0);
	if (ret)
		return ret;
	// The work buffer is the second half of the area, which leaves the 4 * w0h0 bytes that
	// mux_output_fits checks against.
	dev->g2d_buf = dev->fb_g2d0.base + 4 * w0h0;
	return mux_setup_scale(dev);
}

/* The GUI frame buffer on the composite output's GUI layer, LCD off. */
static void mux_route_gui_to_cvbs(struct mux_dev *dev)
{
	// Needs the composite size from mux_defaults and the GUI address from mux_setup_areas, so it
	// runs last in setup.
	const struct mux_soc_ops *s = dev->soc;
	void *c = dev->soc_ctx;

	s->rdma_enable(c, 2, 0);
	s->rdma_enable(c, 5, 1);
	s->wmix_set_position(c, 1, 1, 0, 1);
	s->wmix_set_chroma_key(c, 1, 1, 1, 255, 0, 255, 0xF8, 0xFC, 0xF8);
	s->rdma_set_format(c, 5, MUX_FMT_DISP_RGB565);
	s->rdma_set_offset(c, 5, MUX_FMT_DISP_RGB565, dev->cvbs.width);
	s->rdma_set_y2r(c, 5, 0);
	s->rdma_set_size(c, 5, dev->cvbs.width, dev->cvbs.height);
	// RGB565 has a single plane, so the same address serves for all three.
	s->rdma_set_base(c, 5, dev->gui_buf[0], dev->gui_buf[0], dev->gui_buf[0]);
	s->rdma_enable(c, 5, 1);
	s->wmix_update(c, 1);
	s->rdma_enable(c, 0, 0);
	s->rdma_enable(c, 1, 0);
	s->rdma_enable(c, 2, 0);
	s->disp_turn_off(c, 0);
}

int mux_core_setup(struct mux_dev *dev, const struct mux_env *env)
{
	int ret;

	// Clearing comes first so that the error path sees a null mapping and closed flags for
	// whatever was not reached.
	mux_zero(dev, sizeof(*dev));
	// The callbacks must be in place before the size check, whose message is logged through
	// dev->os.
	dev->os = env->os;
	dev->os_ctx = env->os_ctx;
	dev->soc = env->soc;
	dev->soc_ctx = env->soc_ctx;
	dev->build = env->build;
	dev->params = env->params;
	if (!mux_params_fit(&dev->params)) {
		mux_log(dev, MUX_LOG_ERR,
			"QV_MUX[Err] : lcd %dx%d does not fit the display buffers, using %dx%d\n",
			dev->params.lcd_width, dev->params.lcd_height, MUX_DEFAULT_W,
			MUX_DEFAULT_H);
		dev->params.lcd_width = MUX_DEFAULT_W;
		dev->params.lcd_height = MUX_DEFAULT_H;
	}
	// Comes after the size correction, which it derives rectangles from, and before the areas,
	// whose debug lines depend on debug_msg.
	mux_defaults(dev);

	ret = mux_setup_areas(dev);
	if (ret)
		goto err_unmap;
	ret = dev->soc->scaler_open(dev->soc_ctx);
	if (ret)
		goto err_unmap;
	dev->scaler_open = 1;
	ret = dev->soc->g2d_open(dev->soc_ctx);
	if (ret)
		goto err_scaler;
	dev->g2d_open = 1;
	if (dev->params.cvbs_gui)
		mux_route_gui_to_cvbs(dev);
	return 0;

// Falls through to the unmapping, undoing the steps in reverse order.
err_scaler:
	dev->soc->scaler_release(dev->soc_ctx);
	dev->scaler_open = 0;
err_unmap:
	if (dev->fb_scale_virt)
		dev->os->io_unmap(dev->os_ctx, dev->fb_scale_virt);
	dev->fb_scale_virt = 0;
	// A positive error from a callback becomes -MUX_ENODEV, so callers can rely on a negative
	// value for failure.
	return ret < 0 ? ret : -MUX_ENODEV;
}

// Each release depends on its flag or pointer, which is cleared afterwards, so this also works
// after a failed setup or when called twice.
void mux_core_teardown(struct mux_dev *dev)
{
	if (dev->g2d_open)
		dev->soc->g2d_release(dev->soc_ctx);
	if (dev->scaler_open)
		dev->soc->scaler_release(dev->soc_ctx);
	if (dev->fb_scale_virt)
		dev->os->io_unmap(dev->os_ctx, dev->fb_scale_virt);
	dev->g2d_open = 0;
	dev->scaler_open = 0;
	dev->fb_scale_virt = 0;
}

void mux_core_hooks_on(struct mux_dev *dev)
{
	dev->soc->set_frame_hooks(dev->soc_ctx, dev);
}

void mux_core_hooks_off(struct mux_dev *dev)
{
	dev->soc->set_frame_hooks(dev->soc_ctx, 0);
}

/* From here on waits end early and the hook takes nothing more. */
void mux_core_stop(struct mux_dev *dev)
{
	MUX_SET(dev->stopping, 1);
}

int mux_hooks_in_flight(struct mux_dev *dev)
{
	return MUX_GET(dev->hook_active);
}

// The caller holds the queue lock. Drops are counted for slots of the full channel alone, as
// stats.taken counts full pictures: three waiting full frames add 3, however many insets they had.
static void mux_reset_capture_locked(struct mux_dev *dev)
{
	struct mux_queueing *q = &dev->queue;
	int full = MUX_GET(dev->layout.ch), k;

	for (k = 0; k < MUX_QSLOTS; k++)
		if (q->slot[full & 3][k].y_addr)
			MUX_ADD(dev->stats.dropped, 1);
	/* Stale slots would otherwise be taken for frames of the new entries. */
	mux_zero(q->slot, sizeof(q->slot));
	q->push = 0;
	q->pop = 0;
	MUX_SET(q->valid, 0);
	q->arrived = 0;
}

// The caller holds the display lock. Atomic stores are used because the queueing pass reads valid
// without it.
static void mux_reset_display_locked(struct mux_dev *dev)
{
	MUX_SET(dev->disp_out.push, 0);
	MUX_SET(dev->disp_out.pop, 0);
	MUX_SET(dev->disp_out.valid, 0);
}

/* Counters and both queues, as every mode and output change needs. */
void mux_reset_queues(struct mux_dev *dev)
{
	unsigned long flags;

	// The two locks are taken one after the other here, not nested, so another thread may see the
	// display queue empty before the capture queue is.
	MUX_SET(dev->mux_win_vsync, 0);
	MUX_SET(dev->mux_win_shown, 0);
	dev->os->lock(dev->os_ctx, MUX_LOCK_DISPLAY);
	mux_reset_display_locked(dev);
	dev->os->unlock(dev->os_ctx, MUX_LOCK_DISPLAY);
	flags = dev->os->queue_lock(dev->os_ctx);
	mux_reset_capture_locked(dev);
	dev->os->queue_unlock(dev->os_ctx, flags);
}

/* Used by the display thread, which only ever tries the display lock. */
int mux_try_reset_queues(struct mux_dev *dev)
{
	unsigned long flags;

	// A return of 0 means nothing was reset and the caller has to try again. On success both
	// queues are emptied while the display lock is held; the mux_win counters are left alone.
	if (!dev->os->trylock(dev->os_ctx, MUX_LOCK_DISPLAY))
		return 0;
	mux_reset_display_locked(dev);
	flags = dev->os->queue_lock(dev->os_ctx);
	mux_reset_capture_locked(dev);
	dev->os->queue_unlock(dev->os_ctx, flags);
	dev->os->unlock(dev->os_ctx, MUX_LOCK_DISPLAY);
	return 1;
}

// For callers already holding the display lock; the capture queue keeps its entries.
void mux_reset_display_queue_locked(struct mux_dev *dev)
{
	mux_reset_display_locked(dev);
}
