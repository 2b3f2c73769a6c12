// The frame stream header (FSH): 72 little-endian bytes in front of every
// encoded unit, in the data queue, in recordings and in raw stream files.
// fsh_encode / fsh_decode are the one place the bit fields are packed, for
// the recorder and the simulated encoder device alike.
#pragma once

#include <cstdint>
#include <cstring>

#include "proto/wire.h"

constexpr uint32_t FSH_SIZE = 72;
constexpr uint32_t FSH_STARTCODE = 0x000001FF;
constexpr uint32_t FSH_MAX_LEN = (1u << 20) - 1;  // len: 20 bits
constexpr uint32_t FSH_MAX_VL = (1u << 19) - 1;   // vl: 19 bits
constexpr uint32_t FSH_MAX_AL = (1u << 13) - 1;   // al: 13 bits
constexpr int FSH_CHANNELS = 16;                  // ch: 4 bits
constexpr int FSH_CODEC_VIDEO = 1;
constexpr int FSH_VOP_I = 1;

struct fsh_gsensor_t {
    float x;  // g
    float y;
    float z;
};

struct fsh_gps_t {
    uint8_t dir_lati;   // 2 bits
    uint8_t dir_long;   // 2 bits
    uint16_t reserved;  // 12 bits
    float speed;        // km/h
    float lati;
    float longi;
    uint32_t time;  // seconds
};

struct fsh_t {
    uint32_t startcode;
    uint8_t seqnum;
    uint8_t ch;    // 4 bits
    uint8_t res;   // 4 bits
    uint32_t len;  // 20 bits: whole unit including the header
    int32_t sec;
    uint8_t codectype;  // 2 bits
    uint32_t vl;        // 19 bits
    uint32_t al;        // 13 bits
    uint16_t msec;
    uint8_t vop;  // 2 bits
    uint8_t fps;  // 5 bits
    uint8_t client0_only;
    uint8_t fc;  // 6 bits
    uint8_t host_built;
    uint8_t i_wait;
    fsh_gsensor_t gsensor;
    fsh_gps_t gps;
};

inline void fsh_encode(const fsh_t *f, uint8_t out[FSH_SIZE])
{
    memset(out, 0, FSH_SIZE);
    wire_put_u32(out + 0, f->startcode);  // 0: start code
    out[4] = 0x0A;                        // 4-6: fixed
    out[5] = 0x26;
    out[6] = 0x03;
    out[7] = f->seqnum;                                                              // 7: seqnum
    out[8] = f->ch & 0x0F;                                                           // 8: ch
    out[9] = static_cast<uint8_t>((f->res & 0x0F) | ((f->len & 0x0F) << 4));         // 9: res, len 0-3
    out[10] = static_cast<uint8_t>(f->len >> 4);                                     // 10: len 4-11
    out[11] = static_cast<uint8_t>(f->len >> 12);                                    // 11: len 12-19
    wire_put_u32(out + 12, static_cast<uint32_t>(f->sec));                           // 12: sec
    out[18] = static_cast<uint8_t>((f->codectype & 0x03) << 5);                      // 18: codectype bits 5-6
    wire_put_u16(out + 20, static_cast<uint16_t>(f->vl));                            // 20: vl 0-15
    out[22] = static_cast<uint8_t>(((f->vl >> 16) & 0x07) | ((f->al & 0x1F) << 3));  // 22: vl 16-18, al 0-4
    out[23] = static_cast<uint8_t>(f->al >> 5);                                      // 23: al 5-12
    wire_put_u16(out + 26, f->msec);                                                 // 26: msec
    out[28] = static_cast<uint8_t>((f->vop & 0x03) | ((f->fps & 0x1F) << 2));        // 28: vop, fps
    out[29] = static_cast<uint8_t>((f->client0_only & 1) | ((f->fc & 0x3F) << 2));   // 29: client0_only, fc
    out[30] =
        static_cast<uint8_t>(((f->host_built & 1) << 1) | ((f->i_wait & 1) << 7));  // 30: host_built, i_wait
    wire_put_f32(out + 40, f->gsensor.x);                                           // 40: gsensor x
    wire_put_f32(out + 44, f->gsensor.y);                                           // 44: y
    wire_put_f32(out + 48, f->gsensor.z);                                           // 48: z
    out[52] = static_cast<uint8_t>((f->gps.dir_lati & 3) | ((f->gps.dir_long & 3) << 2) |
                                   ((f->gps.reserved & 0x0F) << 4));  // 52: dirs, reserved 0-3
    out[53] = static_cast<uint8_t>(f->gps.reserved >> 4);             // 53: reserved 4-11
    wire_put_f32(out + 56, f->gps.speed);                             // 56: speed
    wire_put_f32(out + 60, f->gps.lati);                              // 60: lati
    wire_put_f32(out + 64, f->gps.longi);                             // 64: longi
    wire_put_u32(out + 68, f->gps.time);                              // 68: time
}

inline void fsh_decode(const uint8_t in[FSH_SIZE], fsh_t *f)
{
    f->startcode = wire_get_u32(in + 0);
    f->seqnum = in[7];
    f->ch = in[8] & 0x0F;
    f->res = in[9] & 0x0F;
    f->len = static_cast<uint32_t>(in[9] >> 4) | static_cast<uint32_t>(in[10]) << 4 |
             static_cast<uint32_t>(in[11]) << 12;
    f->sec = static_cast<int32_t>(wire_get_u32(in + 12));
    f->codectype = (in[18] >> 5) & 0x03;
    f->vl = wire_get_u16(in + 20) | static_cast<uint32_t>(in[22] & 0x07) << 16;
    f->al = static_cast<uint32_t>(in[22] >> 3) | static_cast<uint32_t>(in[23]) << 5;
    f->msec = wire_get_u16(in + 26);
    f->vop = in[28] & 0x03;
    f->fps = (in[28] >> 2) & 0x1F;
    f->client0_only = in[29] & 1;
    f->fc = in[29] >> 2;
    f->host_built = (in[30] >> 1) & 1;
    f->i_wait = in[30] >> 7;
    f->gsensor.x = wire_get_f32(in + 40);
    f->gsensor.y = wire_get_f32(in + 44);
    f->gsensor.z = wire_get_f32(in + 48);
    f->gps.dir_lati = in[52] & 3;
    f->gps.dir_long = (in[52] >> 2) & 3;
    f->gps.reserved = static_cast<uint16_t>((in[52] >> 4) | in[53] << 4);
    f->gps.speed = wire_get_f32(in + 56);
    f->gps.lati = wire_get_f32(in + 60);
    f->gps.longi = wire_get_f32(in + 64);
    f->gps.time = wire_get_u32(in + 68);
}

// A reader marks an audio unit it delivers while the channel waits for
// an I-frame.
inline void fsh_set_i_wait(uint8_t *header) { header[30] |= 0x80; }
