/* SPDX-License-Identifier: GPL-2.0 */
/* Rectangle and picture checks shared by composition and the copies. */
#ifndef QV_MUX_GEOMETRY_H
#define QV_MUX_GEOMETRY_H

#include "mux_core.h"

#define MUX_MAX_SOURCE 8192

/* A record points at a picture the scaler can read. */
static inline int mux_frame_usable(const mux_frame_t *f)
{
	return f && f->y_addr && f->width > 0 && f->height > 0 && f->width <= MUX_MAX_SOURCE &&
	       f->height <= MUX_MAX_SOURCE;
}

static inline void mux_fix_1088(mux_frame_t *f)
{
	if (f->height == 1088)
		f->height = 1080;
}

/* Fits r into a w x h picture in place; 0 when nothing of it is inside. */
static inline int mux_fit_rect(mux_rect_t *r, int w, int h)
{
	if (r->x >= w || r->y >= h || !r->width || !r->height)
		return 0;
	if (r->x + r->width >= w)
		r->width = (__u16)(w - r->x);
	if (r->y + r->height >= h)
		r->height = (__u16)(h - r->y);
	return 1;
}

static inline void mux_planes(__u32 base, int w, int h, __u32 p[3])
{
	__u32 n = (__u32)w * (__u32)h;

	p[0] = base;
	p[1] = base + n;
	p[2] = base + n + n / 4;
}

/* A scale request that reads the whole of a picture. */
static inline void mux_scale_source(struct mux_scale_req *r, const mux_frame_t *f)
{
	r->src[0] = f->y_addr;
	r->src[1] = f->cb_addr;
	r->src[2] = f->cr_addr;
	r->src_fmt = MUX_FMT_SCALER_YUV420;
	r->src_w = f->width;
	r->src_h = f->height;
	r->src_l = 0;
	r->src_t = 0;
	r->src_r = f->width;
	r->src_b = f->height;
}

/* ... and writes the whole of a w x h YUV 4:2:0 picture at its planes. */
static inline void mux_scale_target(struct mux_scale_req *r, const __u32 planes[3], int w, int h)
{
	r->dst[0] = planes[0];
	r->dst[1] = planes[1];
	r->dst[2] = planes[2];
	r->dst_fmt = MUX_FMT_SCALER_YUV420;
	r->dst_w = w;
	r->dst_h = h;
	r->dst_l = 0;
	r->dst_t = 0;
	r->dst_r = w;
	r->dst_b = h;
}

#endif /* QV_MUX_GEOMETRY_H */
