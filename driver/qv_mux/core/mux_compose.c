// SPDX-License-Identifier: GPL-2.0
/* Composition of one picture (full screen, optionally with a PIP window)
 * into the composed-frame ring, and its hand-over to the display queue.
 * Callers hold the compose lock. */
#include "mux_geometry.h"

static void mux_target(struct mux_scale_req *r, __u32 base, int w, int h)
{
	__u32 planes[3];

	mux_planes(base, w, h, planes);
	mux_scale_target(r, planes, w, h);
	r->interlace = 0;
}

// Turns position and size into edges, with right and bottom one past the last pixel: x 10 and
// width 100 give 10 and 110.
static void mux_window(int *l, int *t, int *r, int *b, const mux_rect_t *w)
{
	*l = w->x;
	*t = w->y;
	*r = w->x + w->width;
	*b = w->y + w->height;
}

static void mux_scale_full(struct mux_dev *dev, mux_frame_t *full, __u32 dst, int w, int h)
{
	struct mux_zoom *z = &dev->mux_zoom;
	struct mux_scale_req r;

	mux_zero(&r, sizeof(r));
	// Must come before the lines below, which read the frame's size for the source request and the
	// crop fit.
	mux_fix_1088(full);
	mux_scale_source(&r, full);
	// The crop is fitted to the source picture, the window further down to the output. If a fit
	// fails, the edges already in the request stay.
	if (z->crop_on && mux_fit_rect(&z->crop, full->width, full->height))
		mux_window(&r.src_l, &r.src_t, &r.src_r, &r.src_b, &z->crop);
	mux_target(&r, dst, w, h);
	if (z->window_on && mux_fit_rect(&z->window, w, h))
		mux_window(&r.dst_l, &r.dst_t, &r.dst_r, &r.dst_b, &z->window);
	dev->soc->scaler_run(dev->soc_ctx, &r);
	MUX_ADD(dev->mux_pop[0], 1);
	MUX_ADD(dev->stats.composed, 1);
}

/* The PIP window, fitted to the output; 0 when it starts outside. */
static int mux_pip_window(struct mux_dev *dev, int w, int h)
{
	struct mux_disp *d = &dev->layout;

	if (d->pip_x < 0 || d->pip_y < 0 || d->pip_x >= w || d->pip_y >= h)
		return 0;
	if (d->pip_width <= 0 || d->pip_height <= 0)
		return 0;
	// Trims at the right edge: on a 720 wide output, x 600 with width 200 becomes width 120. The
	// result is stored in dev->layout itself, so later pictures start from the trimmed window.
	if (d->pip_x + d->pip_width >= w)
		d->pip_width = w - d->pip_x;
	if (d->pip_y + d->pip_height >= h)
		d->pip_height = h - d->pip_y;
	return 1;
}

static void mux_scale_pip(struct mux_dev *dev, const mux_frame_t *pip, __u32 dst, int w, int h)
{
	struct mux_disp *d = &dev->layout;
	struct mux_scale_req r;

	if (!mux_pip_window(dev, w, h)) {
		mux_dbg(dev, "MUX-DEBUG : PIP window %d,%d outside the output\n", d->pip_x,
			d->pip_y);
		return;
	}
	mux_zero(&r, sizeof(r));
	mux_scale_source(&r, pip);
	mux_target(&r, dst, w, h);
	r.dst_l = d->pip_x;
	r.dst_t = d->pip_y;
	r.dst_r = d->pip_x + d->pip_width;
	r.dst_b = d->pip_y + d->pip_height;
	if (dev->soc->scaler_run(dev->soc_ctx, &r) < 0)
		mux_log(dev, MUX_LOG_ERR,
			"Error : if(scaler_ioctl((struct file *)&scaler_filp, "
			"TCC_SCALER_IOCTRL_KERENL, &fbscaler_temp) < 0)\n");
	MUX_ADD(dev->mux_pop[1], 1);
}

static void mux_queue_display(struct mux_dev *dev, __u32 t, int w, int h)
{
	struct mux_disp_out *o = &dev->disp_out;
	__u32 p[3];

	// Never waits: if the lock is taken, this picture is not queued. push then stays put, and the
	// next composition picks the same buffer again.
	if (!dev->os->trylock(dev->os_ctx, MUX_LOCK_DISPLAY))
		return;
	mux_planes(t, w, h, p);
	o->slot[o->push].y = p[0];
	o->slot[o->push].cb = p[1];
	o->slot[o->push].cr = p[2];
	MUX_SET(o->push, (o->push + 1) % MUX_NDISP);
	MUX_SET(o->valid, o->valid + 1);
	dev->os->unlock(dev->os_ctx, MUX_LOCK_DISPLAY);
}

static int mux_output_size(struct mux_dev *dev, int *w, int *h)
{
	// The LCD sets the size when both outputs are on; CVBS counts only without it.
	if (MUX_GET(dev->lcd.on)) {
		*w = dev->lcd.width;
		*h = dev->lcd.height;
	} else if (MUX_GET(dev->cvbs.on)) {
		*w = dev->cvbs.width;
		*h = dev->cvbs.height;
	} else {
		return 0;
	}
	return 1;
}

void mux_display_image(struct mux_dev *dev, mux_frame_t *full, mux_frame_t *pip)
{
	int w, h, rotated, mirror;
	__u32 t, g, target;

	if (!MUX_GET(dev->mux_disp_on)) {
		mux_log(dev, MUX_LOG_INFO, "%s", dev->build->disp_off_text);
		return;
	}
	if (!mux_output_size(dev, &w, &h)) {
		mux_log(dev, MUX_LOG_INFO, "display off\n");
		return;
	}
	if (!mux_frame_usable(full))
		return;
	t = dev->scale_buf[MUX_GET(dev->disp_out.push)];
	g = dev->g2d_buf;
	// Rotation is left out whenever CVBS is on. Both flags are reduced to 0 or 1 so that they can
	// be compared below.
	rotated = !MUX_GET(dev->cvbs.on) && dev->mux_rotation != 0;
	mirror = dev->mux_mirror != 0;
	// The first buffer is chosen so that the result ends in t. Plain: t. Mirror only: g, flipped
	// to t. Rotation only: g, rotated to t. Both: t, flipped to g, rotated back to t.
	mux_scale_full(dev, full, rotated == mirror ? t : g, w, h);
	target = rotated ? g : t;
	if (mirror)
		mux_flip(dev, w, h, rotated ? t : g, target);
	// Drawn after the flip and before the rotation, so the PIP picture is not mirrored but does
	// turn with the screen. An unusable PIP frame only leaves the window out.
	if (mux_frame_usable(pip))
		mux_scale_pip(dev, pip, target, w, h);
	if (rotated)
		mux_rotate(dev, w, h, g, t);
	mux_queue_display(dev, t, w, h);
}
