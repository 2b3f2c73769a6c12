// SPDX-License-Identifier: GPL-2.0
/* Video layers of the two display paths. */
#include "mux_core.h"

/* Path 0: read-DMA channel 2 and mixer 0; path 1: channel 6 and mixer 1. */
static int mux_path_rdma(int path)
{
	// Any non-zero path selects channel 6, which matches how the callers here pick mixer 1.
	return path ? 6 : 2;
}

void mux_disable_path(struct mux_dev *dev, int path)
{
	dev->soc->rdma_enable(dev->soc_ctx, mux_path_rdma(path), 0);
	dev->soc->wmix_update(dev->soc_ctx, path ? 1 : 0);
}

// Sets up the layer without enabling the channel or calling wmix_update.
void mux_program_lcd(struct mux_dev *dev)
{
	const struct mux_soc_ops *s = dev->soc;
	struct mux_output *o = &dev->lcd;
	int ch = mux_path_rdma(o->path);
	// Rotations 1 and 3 are quarter turns, so the composed picture lies with its sides swapped: an
	// 800x480 LCD is programmed as 480 wide and 800 high, with the line offset taken from 480.
	int portrait = dev->mux_rotation == 1 || dev->mux_rotation == 3;

	s->wmix_set_position(dev->soc_ctx, o->path ? 1 : 0, 2, 0, 0);
	if (portrait) {
		s->rdma_set_size(dev->soc_ctx, ch, o->height, o->width);
		s->rdma_set_offset(dev->soc_ctx, ch, o->format, o->height);
	} else {
		s->rdma_set_size(dev->soc_ctx, ch, o->width, o->height);
		s->rdma_set_offset(dev->soc_ctx, ch, o->format, o->width);
		mux_log(dev, MUX_LOG_INFO,
			">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
		mux_log(dev, MUX_LOG_INFO, "lcd.width = %d\n", o->width);
		mux_log(dev, MUX_LOG_INFO, "lcd.heigth = %d\n", o->height);
	}
	s->rdma_set_format(dev->soc_ctx, ch, o->format);
	s->rdma_set_y2r(dev->soc_ctx, ch, 1);
}

// Width and height go in unswapped whatever mux_rotation says, unlike the LCD layer.
void mux_program_cvbs(struct mux_dev *dev)
{
	const struct mux_soc_ops *s = dev->soc;
	struct mux_output *o = &dev->cvbs;
	int ch = mux_path_rdma(o->path), mixer = o->path ? 1 : 0;

	s->rdma_set_y2r(dev->soc_ctx, ch, 1);
	s->rdma_set_y2r_mode(dev->soc_ctx, ch, 0);
	s->rdma_set_offset(dev->soc_ctx, ch, o->format, o->width);
	s->rdma_set_format(dev->soc_ctx, ch, o->format);
	s->wmix_set_position(dev->soc_ctx, mixer, 2, 0, 1);
	s->rdma_set_scale(dev->soc_ctx, ch, 0, 0);
	s->rdma_set_size(dev->soc_ctx, ch, o->width, o->height);
	s->rdma_set_intl(dev->soc_ctx, ch, 0);
	s->wmix_set_position(dev->soc_ctx, mixer, 2, 0, 1);
}

/* Display off: the six composed-frame buffers painted black. */
void mux_black_fill(struct mux_dev *dev)
{
	// With both outputs on, the LCD size decides how much is painted.
	struct mux_output *o = MUX_GET(dev->lcd.on) ? &dev->lcd : &dev->cvbs;
	__u32 n = (__u32)o->width * (__u32)o->height;
	int k;

	for (k = 0; k < MUX_NDISP; k++) {
		char *buf = (char *)dev->fb_scale_virt + (unsigned long)k * MUX_SCALE_BUF;

		// Black in YUV 4:2:0 is luma 0 and chroma 128. For 800x480, 384000 luma bytes are followed
		// by 192000 bytes covering both chroma planes; a size accepted by mux_output_fits stays
		// inside its buffer.
		dev->os->io_fill(dev->os_ctx, buf, 0, n);
		dev->os->io_fill(dev->os_ctx, buf + n, 128, n / 2);
	}
}
