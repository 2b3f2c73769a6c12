// SPDX-License-Identifier: GPL-2.0
/* Scaler and 2D-engine requests in the byte layout the SoC drivers read. */
#include "mux_core.h"

// Writes requests into byte arrays at fixed offsets, so the result does not depend on the host's
// structure padding or byte order. Each packer clears its array first and then stores words
// through put32, low byte first: 0x12345678 becomes 78 56 34 12. Bytes that no store reaches
// therefore stay zero.
static void put32(__u8 *out, int off, __u32 v)
{
	out[off] = (__u8)v;
	out[off + 1] = (__u8)(v >> 8);
	out[off + 2] = (__u8)(v >> 16);
	out[off + 3] = (__u8)(v >> 24);
}

void mux_pack_scaler_req(const struct mux_scale_req *req, __u8 out[MUX_SCALER_REQ_SIZE])
{
	mux_zero(out, MUX_SCALER_REQ_SIZE);
	put32(out, 0, 0); /* response type: wait */
	put32(out, 4, req->src[0]);
	put32(out, 8, req->src[1]);
	put32(out, 12, req->src[2]);
	put32(out, 16, (__u32)req->src_fmt);
	// The casts keep the bit pattern, so a negative value such as -1 is stored as four FF bytes.
	put32(out, 20, (__u32)req->src_w);
	put32(out, 24, (__u32)req->src_h);
	put32(out, 28, (__u32)req->src_l);
	put32(out, 32, (__u32)req->src_t);
	put32(out, 36, (__u32)req->src_r);
	put32(out, 40, (__u32)req->src_b);
	put32(out, 44, req->dst[0]);
	put32(out, 48, req->dst[1]);
	put32(out, 52, req->dst[2]);
	put32(out, 56, (__u32)req->dst_fmt);
	put32(out, 60, (__u32)req->dst_w);
	put32(out, 64, (__u32)req->dst_h);
	put32(out, 68, (__u32)req->dst_l);
	put32(out, 72, (__u32)req->dst_t);
	put32(out, 76, (__u32)req->dst_r);
	put32(out, 80, (__u32)req->dst_b);
	put32(out, 84, 0);
	// One byte rather than a word; its neighbours at 88 to 92 and from 94 on keep the zeros of the
	// initial clear.
	out[93] = (__u8)req->interlace;
}

// The gaps at 0, 20 to 27, 36 and 72 to 79 are part of the layout and stay zero.
void mux_pack_g2d_common(const struct mux_g2d_req *req, __u8 out[MUX_G2D_REQ_SIZE])
{
	mux_zero(out, MUX_G2D_REQ_SIZE);
	put32(out, 4, req->src[0]);
	put32(out, 8, req->src[1]);
	put32(out, 12, req->src[2]);
	put32(out, 16, (__u32)req->src_fmt);
	put32(out, 28, (__u32)req->src_w);
	put32(out, 32, (__u32)req->src_h);
	put32(out, 40, (__u32)req->crop_x);
	put32(out, 44, (__u32)req->crop_y);
	put32(out, 48, (__u32)req->crop_w);
	put32(out, 52, (__u32)req->crop_h);
	put32(out, 56, req->dst[0]);
	put32(out, 60, req->dst[1]);
	put32(out, 64, req->dst[2]);
	put32(out, 68, (__u32)req->dst_fmt);
	put32(out, 80, (__u32)req->dst_w);
	put32(out, 84, (__u32)req->dst_h);
	put32(out, 88, (__u32)req->dst_x);
	put32(out, 92, (__u32)req->dst_y);
	put32(out, 96, (__u32)req->op);
}

// Matches the common layout up to src_h at 32; from crop_x on, each field sits 4 bytes earlier,
// for example dst[0] at 52 instead of 56. The two packers are therefore not interchangeable. Just
// the first plane address of source and destination is passed.
void mux_pack_g2d_rotate(const struct mux_g2d_req *req, __u8 out[MUX_G2D_REQ_SIZE])
{
	mux_zero(out, MUX_G2D_REQ_SIZE);
	put32(out, 4, req->src[0]);
	put32(out, 16, (__u32)req->src_fmt);
	put32(out, 28, (__u32)req->src_w);
	put32(out, 32, (__u32)req->src_h);
	put32(out, 36, (__u32)req->crop_x);
	put32(out, 40, (__u32)req->crop_y);
	put32(out, 44, (__u32)req->crop_w);
	put32(out, 48, (__u32)req->crop_h);
	put32(out, 52, req->dst[0]);
	put32(out, 64, (__u32)req->dst_fmt);
	put32(out, 76, (__u32)req->dst_w);
	put32(out, 80, (__u32)req->dst_h);
	put32(out, 84, (__u32)req->dst_x);
	put32(out, 88, (__u32)req->dst_y);
	put32(out, 92, (__u32)req->op);
	put32(out, 100, 255);
}
