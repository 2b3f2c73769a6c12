// SPDX-License-Identifier: GPL-2.0
/* 2D-engine work: mirror and rotation of composed video, GUI copies. */
#include "mux_geometry.h"

// Fills requests for the 2D engine and runs them. Video pictures go through mux_g2d_picture, with
// the operation taken from the mirror or rotation setting; GUI copies build RGB565 requests of
// their own. mux_rotate_offset also picks which of two GUI buffers to draw into and, after a
// full-screen copy, points the display channel at it.
static const int mux_mirror_ops[4] = {MUX_G2D_NONE, MUX_G2D_MIRROR_LR, MUX_G2D_MIRROR_UD,
				      MUX_G2D_MIRROR_BOTH};

// Settings 1 to 3 rely on consecutive operation numbers: 3 gives MUX_G2D_ROT90 + 2. Other values
// mean a plain copy.
static int mux_rotation_op(int rotation)
{
	if (rotation >= 1 && rotation <= 3)
		return MUX_G2D_ROT90 + rotation - 1;
	return MUX_G2D_NONE;
}

static int mux_op_turns(int op)
{
	return op == MUX_G2D_ROT90 || op == MUX_G2D_ROT270;
}

static void mux_g2d_picture(struct mux_dev *dev, int w, int h, __u32 src, __u32 dst, int op)
{
	struct mux_g2d_req r;

	mux_zero(&r, sizeof(r));
	mux_planes(src, w, h, r.src);
	r.src_fmt = MUX_FMT_G2D_YUV420;
	r.src_w = w;
	r.src_h = h;
	r.crop_w = w;
	r.crop_h = h;
	// A quarter turn swaps the sides but keeps w * h, so the plane offsets hold for both shapes.
	mux_planes(dst, w, h, r.dst);
	r.dst_fmt = MUX_FMT_G2D_YUV420;
	// A 1280x720 source turned by 90 degrees is written as 720x1280.
	r.dst_w = mux_op_turns(op) ? h : w;
	r.dst_h = mux_op_turns(op) ? w : h;
	r.op = op;
	dev->soc->g2d_run(dev->soc_ctx, MUX_G2D_COMMON, &r);
}

int mux_flip(struct mux_dev *dev, int w, int h, __u32 src, __u32 dst)
{
	int m = dev->mux_mirror;

	mux_g2d_picture(dev, w, h, src, dst, m >= 0 && m <= 3 ? mux_mirror_ops[m] : MUX_G2D_NONE);
	return 1;
}

int mux_rotate(struct mux_dev *dev, int w, int h, __u32 src, __u32 dst)
{
	mux_g2d_picture(dev, w, h, src, dst, mux_rotation_op(dev->mux_rotation));
	return 1;
}

/* The landscape GUI drawing buffer turned by 90 degrees into the shown one. */
int FB_G2D_Rotate(struct mux_dev *dev, int w, int h, __u32 src, __u32 dst)
{
	struct mux_g2d_req r;

	mux_zero(&r, sizeof(r));
	r.src[0] = src;
	r.src_fmt = MUX_FMT_G2D_RGB565;
	r.src_w = w;
	r.src_h = h;
	r.crop_w = w;
	r.crop_h = h;
	r.dst[0] = dst;
	r.dst_fmt = MUX_FMT_G2D_RGB565;
	r.dst_w = h;
	r.dst_h = w;
	r.op = MUX_G2D_ROT90;
	dev->soc->g2d_run(dev->soc_ctx, MUX_G2D_ROTATE, &r);
	return 1;
}

static void mux_gui_target(struct mux_g2d_req *r, int op, int w, int h)
{
	int x = r->crop_x, y = r->crop_y;

	r->dst_w = mux_op_turns(op) ? h : w;
	r->dst_h = mux_op_turns(op) ? w : h;
	r->dst_x = x;
	r->dst_y = y;
	// With w 800, h 480 and a 100x60 window at 100,50, a 270 degree turn puts it at 50,600 and a
	// 90 degree turn at 370,100.
	if (op == MUX_G2D_ROT270) {
		r->dst_x = y;
		r->dst_y = w - r->crop_w - x;
	} else if (op == MUX_G2D_ROT90) {
		r->dst_x = h - r->crop_h - y;
		r->dst_y = x;
	}
}

/* A window of GUI buffer 2 onto the shown GUI buffer; a large window
 * becomes the whole screen and flips the shown buffer. */
int mux_rotate_offset(struct mux_dev *dev, int x, int y, int width, int height)
{
	int w = dev->lcd.width, h = dev->lcd.height;
	int rdma = dev->lcd.path ? 4 : 0, op = mux_rotation_op(dev->mux_rotation);
	mux_rect_t win = {(__u16)x, (__u16)y, (__u16)width, (__u16)height};
	struct mux_g2d_req r;
	__u32 buf;

	if (!mux_fit_rect(&win, w, h))
		return 1;
	// On 800x480 the limit is 128000 pixels: 400x320 stays a window, 400x321 becomes the whole
	// screen.
	if ((long)win.width * win.height > (long)w * h / 3)
		win = (mux_rect_t){0, 0, (__u16)w, (__u16)h};
	// A full copy goes to the other buffer; a smaller window is drawn into the current one, which
	// holds the rest of the picture.
	if (win.width == w && win.height == h)
		dev->fb_video_flip = dev->fb_video_flip == 0 ? 1 : 0;
	buf = dev->gui_buf[dev->fb_video_flip];
	mux_zero(&r, sizeof(r));
	r.src[0] = r.src[1] = r.src[2] = dev->gui_buf[2];
	r.src_fmt = MUX_FMT_G2D_RGB565;
	r.src_w = w;
	r.src_h = h;
	r.crop_x = win.x;
	r.crop_y = win.y;
	r.crop_w = win.width;
	r.crop_h = win.height;
	r.dst[0] = r.dst[1] = r.dst[2] = buf;
	r.dst_fmt = MUX_FMT_G2D_RGB565;
	r.op = op;
	mux_gui_target(&r, op, w, h);
	dev->soc->g2d_run(dev->soc_ctx, MUX_G2D_COMMON, &r);
	if (win.width == w && win.height == h) {
		dev->soc->rdma_set_base(dev->soc_ctx, rdma, buf, buf, buf);
		dev->soc->rdma_enable(dev->soc_ctx, rdma, 1);
	}
	return 1;
}
