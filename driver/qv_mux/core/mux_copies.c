// SPDX-License-Identifier: GPL-2.0
/* Copies into the still-image area: snapshots, motion and lane images. */
#include "mux_geometry.h"

static int mux_still_fits(struct mux_dev *dev, int w, int h)
{
	// Sizes are bounded before the unsigned casts, which would turn a negative side into a huge
	// one.
	if (w <= 0 || h <= 0 || w > MUX_MAX_SOURCE || h > MUX_MAX_SOURCE)
		return 0;
	// YUV 4:2:0 takes 3/2 bytes per pixel, so 720x576 needs 622080 bytes.
	return (__u32)w * (__u32)h * 3 / 2 <= dev->build->still_size;
}

/* Snapshot crop, clipped to the picture; the whole picture when nothing
 * of it is inside. */
static void mux_snap_source(struct mux_scale_req *r, const mux_rect_t *in, const mux_frame_t *f)
{
	// Sets the whole picture first, so the early return below leaves a complete request.
	mux_scale_source(r, f);
	if (in->x >= f->width || in->y >= f->height || !in->width || !in->height)
		return;
	r->src_l = in->x;
	r->src_t = in->y;
	// Cuts at the picture's edge: x 1000 with width 400 on a 1280 wide frame ends at 1280, not
	// 1400.
	r->src_r = in->x + in->width < f->width ? in->x + in->width : f->width;
	r->src_b = in->y + in->height < f->height ? in->y + in->height : f->height;
}

/* Runs the snapshot request; 1 when the image was written. */
static int mux_snap_copy(struct mux_dev *dev, int ch, mux_frame_t *rec)
{
	struct mux_scale_req r;
	mux_rect_t out = dev->jpeg_snap_out;
	__u32 planes[3];

	if (!dev->jpeg_buf_set || !mux_frame_usable(rec)) {
		mux_log(dev, MUX_LOG_ERR,
			"QV_MUX[Err] : snapshot of CH%d has no picture or no mapped area\n", ch);
		return 0;
	}
	mux_fix_1088(rec);
	// Exceeding these limits is only logged; the buffer check that follows decides whether the
	// copy goes ahead.
	if (out.width > MUX_SNAP_MAX_W || out.height > MUX_SNAP_MAX_H)
		mux_log(dev, MUX_LOG_ERR, "JPEG_SNAP_OUT Size Error!!! - (%dx%d)\n", out.width,
			out.height);
	if (!mux_still_fits(dev, out.width, out.height)) {
		mux_log(dev, MUX_LOG_ERR,
			"QV_MUX[Err] : snapshot %dx%d does not fit the still-image buffer\n",
			out.width, out.height);
		return 0;
	}
	mux_zero(&r, sizeof(r));
	mux_snap_source(&r, &dev->jpeg_snap_in, rec);
	mux_planes(dev->jpeg_buf[ch], out.width, out.height, planes);
	mux_scale_target(&r, planes, out.width, out.height);
	dev->soc->scaler_run(dev->soc_ctx, &r);
	return 1;
}

/* Snapshot of one channel's record; an image that cannot be made leaves
 * the done bit clear, so the caller's wait times out. */
void jpeg_copy_buffer(struct mux_dev *dev, mux_frame_t *rec)
{
	// The mask keeps the index within the four entries of jpeg_buf.
	int ch = rec->channel & 3;
	int done;

	dev->os->lock(dev->os_ctx, MUX_LOCK_COMPOSE);
	done = mux_snap_copy(dev, ch, rec);
	// Released before the 100 ms sleep so that composition is not held up by it.
	dev->os->unlock(dev->os_ctx, MUX_LOCK_COMPOSE);
	if (done) {
		mux_sleep(dev, 100);
		MUX_OR(dev->jpeg_copy_done, 1u << ch);
	}
	// The request bit is cleared on failure too, so a snapshot that cannot be made does not stay
	// pending. Channel 2 clears bit value 4.
	MUX_AND(dev->jpeg_copy_snap_mask, ~(1u << ch));
}

void mux_copy_motion_image(struct mux_dev *dev, int index, const mux_frame_t *rec)
{
	int *flag = index == 1 ? &dev->mux_motion1_ready : &dev->mux_motion2_ready;
	struct mux_scale_req r;
	__u32 planes[3];

	// A set flag means the previous image has not been released yet, so it is not overwritten.
	// After a scaler error the flag stays 0 and a later call can try again.
	if (MUX_GET(*flag) || !dev->jpeg_buf_set || !mux_frame_usable(rec))
		return;
	mux_zero(&r, sizeof(r));
	mux_scale_source(&r, rec);
	planes[0] = dev->jpeg_buf[index];
	// The chroma planes sit at fixed offsets from the buffer start here and are not computed by
	// mux_planes.
	planes[1] = planes[0] + MUX_MOTION_CB;
	planes[2] = planes[0] + MUX_MOTION_CR;
	mux_scale_target(&r, planes, MUX_MOTION_W, MUX_MOTION_H);
	if (dev->soc->scaler_run(dev->soc_ctx, &r) < 0)
		mux_log(dev, MUX_LOG_ERR, "MOTION: scaler_ioctl ERROR\n");
	else
		MUX_SET(*flag, 1);
}

void mux_copy_algorithum_image(struct mux_dev *dev, const mux_frame_t *rec)
{
	// Half the LCD size each way, so a 1280x720 panel gives a 640x360 image.
	int w = dev->params.lcd_width / 2, h = dev->params.lcd_height / 2;
	struct mux_scale_req r;
	__u32 planes[3];

	if (MUX_GET(dev->mux_algo_ready) || !dev->jpeg_buf_set || !mux_frame_usable(rec))
		return;
	mux_zero(&r, sizeof(r));
	mux_scale_source(&r, rec);
	// Uses jpeg_buf[0], the same buffer a snapshot of channel 0 is written to.
	mux_planes(dev->jpeg_buf[0], w, h, planes);
	mux_scale_target(&r, planes, w, h);
	if (dev->soc->scaler_run(dev->soc_ctx, &r) < 0)
		mux_log(dev, MUX_LOG_ERR, "ALGORITHUM: scaler_ioctl ERROR\n");
	else
		MUX_SET(dev->mux_algo_ready, 1);
}
