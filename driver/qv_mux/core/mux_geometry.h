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

#endif /* QV_MUX_GEOMETRY_H */
