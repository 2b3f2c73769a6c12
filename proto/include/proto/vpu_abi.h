// Requests and records of the video unit devices (/dev/vpu_mgr,
// /dev/vpu_enc, /dev/vpu_dec).  Records are held as structs and crossed
// as little-endian byte images built here; the simulated devices decode
// the same images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proto/wire.h"

#define VPU_MGR_DEVICE "/dev/vpu_mgr"
#define VPU_ENC_DEVICE "/dev/vpu_enc"
#define VPU_DEC_DEVICE "/dev/vpu_dec"

// /dev/vpu_mgr
constexpr unsigned long VPU_MGR_SET_CLOCK = 10;
// /dev/vpu_enc
constexpr unsigned long VPU_ENC_SET_PARAM = 10;
constexpr unsigned long VPU_ENC_WAIT_DATA = 30;
constexpr unsigned long VPU_ENC_START = 31;
constexpr unsigned long VPU_ENC_STOP = 32;
constexpr unsigned long VPU_ENC_RESET = 33;
constexpr unsigned long VPU_ENC_CHANGE_MODE = 38;
constexpr unsigned long VPU_ENC_SET_DEBUG = 39;
constexpr unsigned long VPU_ENC_PUSH_AUDIO = 40;
constexpr unsigned long VPU_ENC_SET_VIDEO_MODE = 41;
constexpr unsigned long VPU_ENC_SET_AUDIO_SIZE = 42;
// /dev/vpu_dec
constexpr unsigned long DEC_SET_CHANNEL_PARAM = 11;
// Request numbers count per device: 40 and 41 here are also VPU_ENC_PUSH_AUDIO and
// VPU_ENC_SET_VIDEO_MODE, and 10 serves both the manager and the encoder. A number means something
// only together with the device it is sent to.
constexpr unsigned long V_DECODER_BUFFER_QUARY = 40;
constexpr unsigned long V_DECODER_STREAM_PUSH = 41;
constexpr unsigned long VDEC_START = 42;
constexpr unsigned long VDEC_STOP = 43;
constexpr unsigned long VDEC_FLUSH = 44;
constexpr unsigned long VDEC_SET_DEBUG = 45;

constexpr size_t VPU_DEC_MAP_SIZE = 0x500000;
// Number of blocks in the image whatever stream_count says; changing it moves VPU_ENC_PARAM_SIZE
// and trips the static_assert on 764.
constexpr int VPU_ENC_STREAMS = 5;

// Clock record of request 10 on /dev/vpu_mgr: six int32.
struct vpu_clock_t {
    int32_t kind;  // 2 encoder, 0 decoder
    int32_t width;
    int32_t height;
    int32_t level;
    int32_t fps;
    int32_t zero;
};
// Six words of 4 bytes with no gaps, so the encoder below covers all 24 bytes and needs no memset.
constexpr size_t VPU_CLOCK_SIZE = 24;

inline void vpu_clock_encode(const vpu_clock_t *c, uint8_t out[VPU_CLOCK_SIZE])
{
    wire_put(out + 0, c->kind);    // 0: unit kind
    wire_put(out + 4, c->width);   // 4
    wire_put(out + 8, c->height);  // 8
    wire_put(out + 12, c->level);  // 12
    wire_put(out + 16, c->fps);    // 16
    wire_put(out + 20, c->zero);   // 20
}

// Reads the same offsets as vpu_clock_encode; a field moved in one has to move in the other, or
// the two sides see different values.
inline void vpu_clock_decode(const uint8_t in[VPU_CLOCK_SIZE], vpu_clock_t *c)
{
    wire_get(in + 0, c->kind);
    wire_get(in + 4, c->width);
    wire_get(in + 8, c->height);
    wire_get(in + 12, c->level);
    wire_get(in + 16, c->fps);
    wire_get(in + 20, c->zero);
}

// One stream block of the encoder context (152 bytes).
struct vpu_enc_stream_t {
    // The twelve fields take 48 bytes while the wire block takes 152, so the struct cannot be
    // copied out whole; the codec places each field.
    int32_t index;
    int32_t enable;
    int32_t init_quant;
    int32_t max_quant;
    int32_t min_quant;
    int32_t fps;
    int32_t bitrate;  // kbit/s
    int32_t gop;
    int32_t width;
    int32_t height;
    int32_t width2;
    int32_t height2;
};
constexpr size_t VPU_ENC_STREAM_SIZE = 152;

// Encoder context: stream count, then five stream blocks (764 bytes).
struct vpu_enc_param_t {
    // Copied as it is, without a range check; five blocks cross even when this is smaller, so the
    // unused ones need defined contents too.
    int32_t stream_count;
    vpu_enc_stream_t stream[VPU_ENC_STREAMS];
};
constexpr size_t VPU_ENC_PARAM_SIZE = 4 + VPU_ENC_STREAMS * VPU_ENC_STREAM_SIZE;
static_assert(VPU_ENC_PARAM_SIZE == 764);

inline void vpu_enc_stream_encode(const vpu_enc_stream_t *s, uint8_t out[VPU_ENC_STREAM_SIZE])
{
    // Has to come before the puts: it clears the gaps, which would otherwise carry whatever the
    // caller's buffer held.
    memset(out, 0, VPU_ENC_STREAM_SIZE);  // 8-19 and 60-151 stay 0
    wire_put(out + 0, s->index);          // 0: stream index
    wire_put(out + 4, s->enable);         // 4: enable
    wire_put(out + 20, s->init_quant);    // 20
    wire_put(out + 24, s->max_quant);     // 24
    wire_put(out + 28, s->min_quant);     // 28
    wire_put(out + 32, s->fps);           // 32
    wire_put(out + 36, s->bitrate);       // 36: kbit/s
    wire_put(out + 40, s->gop);           // 40
    wire_put(out + 44, s->width);         // 44
    wire_put(out + 48, s->height);        // 48
    wire_put(out + 52, s->width2);        // 52: second width
    wire_put(out + 56, s->height2);       // 56: second height
}

// Skips the gaps, so nonzero bytes at 8-19 or 60-151 are dropped and come back as 0 after a new
// encode.
inline void vpu_enc_stream_decode(const uint8_t in[VPU_ENC_STREAM_SIZE], vpu_enc_stream_t *s)
{
    wire_get(in + 0, s->index);
    wire_get(in + 4, s->enable);
    wire_get(in + 20, s->init_quant);
    wire_get(in + 24, s->max_quant);
    wire_get(in + 28, s->min_quant);
    wire_get(in + 32, s->fps);
    wire_get(in + 36, s->bitrate);
    wire_get(in + 40, s->gop);
    wire_get(in + 44, s->width);
    wire_get(in + 48, s->height);
    wire_get(in + 52, s->width2);
    wire_get(in + 56, s->height2);
}

inline void vpu_enc_param_encode(const vpu_enc_param_t *p, uint8_t out[VPU_ENC_PARAM_SIZE])
{
    wire_put(out + 0, p->stream_count);  // 0: stream count
    // Block 0 starts at 4 and block 4 at 4 + 4 * 152 = 612, ending at 764, the end of the record.
    for (int k = 0; k < VPU_ENC_STREAMS; k++)
        vpu_enc_stream_encode(&p->stream[k], out + 4 + k * VPU_ENC_STREAM_SIZE);  // 4 + k * 152
}

inline void vpu_enc_param_decode(const uint8_t in[VPU_ENC_PARAM_SIZE], vpu_enc_param_t *p)
{
    wire_get(in + 0, p->stream_count);
    // Fills all five blocks, not just the first stream_count of them; a caller has to apply the
    // count itself.
    for (int k = 0; k < VPU_ENC_STREAMS; k++)
        vpu_enc_stream_decode(in + 4 + k * VPU_ENC_STREAM_SIZE, &p->stream[k]);
}

// Mode-change record of request 38 (100 bytes): word 0, then six arrays
// of four int32, one entry per channel.
struct vpu_mode_change_t {
    int32_t word0;
    // Four entries, where vpu_enc_param_t has five stream blocks: a loop bounded by
    // VPU_ENC_STREAMS would run past the end of these arrays.
    int32_t enable[4];
    int32_t fps[4];
    int32_t gop[4];
    int32_t bitrate[4];
    int32_t max_quant[4];
    int32_t min_quant[4];
};
constexpr size_t VPU_MODE_CHANGE_SIZE = 100;

inline void vpu_mode_change_encode(const vpu_mode_change_t *m, uint8_t out[VPU_MODE_CHANGE_SIZE])
{
    wire_put(out + 0, m->word0);       // 0
    // An array member selects the array overload of wire_put, which writes its int32 in a row:
    // enable[3] lands at 4 + 3 * 4 = 16 and ends where fps begins. No byte is left out, so this
    // record needs no memset.
    wire_put(out + 4, m->enable);      // 4: enable[4]
    wire_put(out + 20, m->fps);        // 20: fps[4]
    wire_put(out + 36, m->gop);        // 36: gop[4]
    wire_put(out + 52, m->bitrate);    // 52: bitrate[4]
    wire_put(out + 68, m->max_quant);  // 68: max_quant[4]
    wire_put(out + 84, m->min_quant);  // 84: min_quant[4]
}

inline void vpu_mode_change_decode(const uint8_t in[VPU_MODE_CHANGE_SIZE], vpu_mode_change_t *m)
{
    wire_get(in + 0, m->word0);
    // The element count comes from the member's type, so resizing an array would make it overlap
    // its neighbour or leave a gap without a compile error here.
    wire_get(in + 4, m->enable);
    wire_get(in + 20, m->fps);
    wire_get(in + 36, m->gop);
    wire_get(in + 52, m->bitrate);
    wire_get(in + 68, m->max_quant);
    wire_get(in + 84, m->min_quant);
}

// Decoder channel record of DEC_SET_CHANNEL_PARAM: 24 int32 words, zero
// but words 1, 2, 5 and 6.
constexpr size_t VPU_DEC_CHANNEL_SIZE = 96;

// Builds the record from the channel alone; the other three nonzero words are constants. Word n
// sits at byte 4n, so word 6 is at 24.
inline void vpu_dec_channel_encode(int32_t channel, uint8_t out[VPU_DEC_CHANNEL_SIZE])
{
    memset(out, 0, VPU_DEC_CHANNEL_SIZE);
    wire_put(out + 4, channel);      // word 1: decoder channel
    wire_put(out + 8, int32_t(5));   // word 2
    wire_put(out + 20, int32_t(5));  // word 5
    wire_put(out + 24, int32_t(5));  // word 6
}

// Decoder start record of VDEC_START: 17 int32.
struct vpu_rect_t {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

struct vpu_dec_start_t {
    // Eleven int32 here against 17 on the wire: the encoder adds a constant 1, a second copy of
    // fps and four zero words.
    int32_t in_width;
    int32_t in_height;
    vpu_rect_t in_rect;
    int32_t fps;
    vpu_rect_t out_rect;
};
constexpr size_t VPU_DEC_START_SIZE = 68;

inline void vpu_dec_start_encode(const vpu_dec_start_t *s, uint8_t out[VPU_DEC_START_SIZE])
{
    memset(out, 0, VPU_DEC_START_SIZE);
    wire_put(out + 0, s->in_width);          // 0
    wire_put(out + 4, s->in_height);         // 4
    wire_put(out + 8, s->in_rect.x);         // 8: input rectangle
    wire_put(out + 12, s->in_rect.y);        // 12
    wire_put(out + 16, s->in_rect.width);    // 16
    wire_put(out + 20, s->in_rect.height);   // 20
    wire_put(out + 24, s->fps);              // 24: frame rate; 28, 32 stay 0
    wire_put(out + 36, s->out_rect.x);       // 36: output rectangle
    wire_put(out + 40, s->out_rect.y);       // 40
    wire_put(out + 44, s->out_rect.width);   // 44
    wire_put(out + 48, s->out_rect.height);  // 48
    wire_put(out + 52, int32_t(1));          // 52
    // Takes its value from fps like byte 24, so an fps of 25 puts 25 in both places.
    wire_put(out + 56, s->fps);              // 56: 30 again; 60, 64 stay 0
}

// Takes fps from byte 24 alone and ignores 52 and 56, so an image whose two rates differ decodes
// without notice.
inline void vpu_dec_start_decode(const uint8_t in[VPU_DEC_START_SIZE], vpu_dec_start_t *s)
{
    wire_get(in + 0, s->in_width);
    wire_get(in + 4, s->in_height);
    wire_get(in + 8, s->in_rect.x);
    wire_get(in + 12, s->in_rect.y);
    wire_get(in + 16, s->in_rect.width);
    wire_get(in + 20, s->in_rect.height);
    wire_get(in + 24, s->fps);
    wire_get(in + 36, s->out_rect.x);
    wire_get(in + 40, s->out_rect.y);
    wire_get(in + 44, s->out_rect.width);
    wire_get(in + 48, s->out_rect.height);
}
