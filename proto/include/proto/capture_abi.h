// Private requests and records of the camera capture drivers
// (/dev/video0..3), of /dev/fb0, /dev/overlay and /dev/composite.  Records
// are held as structs and crossed as little-endian byte images built here;
// the simulated devices decode the same images.  Records that carry a
// pointer hold it at the end in the host's pointer width (4 bytes on the
// board, which gives the drivers' 24- and 12-byte records).
#pragma once

#include <cstddef>
#include <cstdint>

#include "proto/wire.h"

constexpr int CAPTURE_STREAMS = 4;

// Capture drivers.
constexpr unsigned long CAPTURE_SET_DEBUG = 0xc00456d0;
constexpr unsigned long CAPTURE_COMMAND_D1 = 0xc00456d1;
constexpr unsigned long CAPTURE_COMMAND_DB = 0xc00456db;
constexpr unsigned long CAPTURE_SET_FRAME = 0xc00856cf;
constexpr unsigned long CAPTURE_SET_GPS = 0xc00c56cb;
constexpr unsigned long CAPTURE_SET_GSENSOR = 0xc00c56cc;
// Hands the stream's current frame to the display mux's still copy; the
// 4-byte argument carries no value.
constexpr unsigned long CAPTURE_JPEG_CAPTURE = 0xc00456c1;
constexpr unsigned long CAPTURE_OVERLAY_SLOT[4] = {0xc01856ca, 0xc01856d3, 0xc01856d5, 0xc01856d7};

// /dev/fb0.
constexpr unsigned long FB_SET_OUTPUT = 0x21;
constexpr unsigned long FB_VSYNC_ON = 0x50;
constexpr unsigned long FB_VSYNC_OFF = 0x51;
constexpr unsigned long FB_OUTPUT_START = 0x60;
constexpr unsigned long FB_OUTPUT_END = 0x61;
constexpr unsigned long FB_ALPHA_COLORKEY = 0x2100;
constexpr unsigned long FB_ALPHA_ONOFF = 0x2101;
constexpr unsigned long FB_ALPHA_LEVEL = 0x2102;
// /dev/overlay.
constexpr unsigned long OVERLAY_VSYNC = 0x3c;
constexpr unsigned long OVERLAY_SET_WINDOW = 50;
// /dev/composite.
constexpr unsigned long COMPOSITE_START = 10;
constexpr unsigned long COMPOSITE_SET_CONFIG = 20;
constexpr unsigned long COMPOSITE_END = 30;

constexpr size_t CAPTURE_PTR_SIZE = sizeof(void *);

inline void wire_put_ptr(uint8_t *p, const void *ptr)
{
    uint64_t v = reinterpret_cast<uintptr_t>(ptr);
    for (size_t i = 0; i < CAPTURE_PTR_SIZE; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline const uint8_t *wire_get_ptr(const uint8_t *p)
{
    uint64_t v = 0;
    for (size_t i = CAPTURE_PTR_SIZE; i-- > 0;)
        v = (v << 8) | p[i];
    return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(v));
}

// Overlay record of the four overlay slots.
struct capture_overlay_t {
    int32_t on;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    const uint8_t *picture;  // planar YUV 4:2:0, width x height
};
constexpr size_t CAPTURE_OVERLAY_SIZE = 20 + CAPTURE_PTR_SIZE;

inline void capture_overlay_encode(const capture_overlay_t *o, uint8_t out[CAPTURE_OVERLAY_SIZE])
{
    wire_put(out + 0, o->on);            // 0: 1 shows, 0 hides
    wire_put(out + 4, o->x);             // 4
    wire_put(out + 8, o->y);             // 8
    wire_put(out + 12, o->width);        // 12
    wire_put(out + 16, o->height);       // 16
    wire_put_ptr(out + 20, o->picture);  // 20: picture
}

inline void capture_overlay_decode(const uint8_t in[CAPTURE_OVERLAY_SIZE], capture_overlay_t *o)
{
    wire_get(in + 0, o->on);
    wire_get(in + 4, o->x);
    wire_get(in + 8, o->y);
    wire_get(in + 12, o->width);
    wire_get(in + 16, o->height);
    o->picture = wire_get_ptr(in + 20);
}

// Data record of the GPS and G-sensor requests: {1, payload size, payload}.
constexpr size_t CAPTURE_DATA_SIZE = 8 + CAPTURE_PTR_SIZE;

inline void capture_data_encode(int32_t size, const uint8_t *payload, uint8_t out[CAPTURE_DATA_SIZE])
{
    wire_put(out + 0, int32_t(1));   // 0: always 1
    wire_put(out + 4, size);         // 4: payload bytes
    wire_put_ptr(out + 8, payload);  // 8: payload
}

// GPS block (20 bytes) the drivers copy into every frame's FSH.
struct capture_gps_t {
    uint32_t flags;  // bits 0-1 latitude, 2-3 longitude hemisphere, 4-11 reserved byte
    float speed;     // km/h
    float lati;
    float longi;
    uint32_t time;  // seconds since the epoch
};
constexpr size_t CAPTURE_GPS_SIZE = 20;

inline void capture_gps_encode(const capture_gps_t *g, uint8_t out[CAPTURE_GPS_SIZE])
{
    wire_put(out + 0, g->flags);       // 0: flags
    wire_put_f32(out + 4, g->speed);   // 4: speed
    wire_put_f32(out + 8, g->lati);    // 8: latitude
    wire_put_f32(out + 12, g->longi);  // 12: longitude
    wire_put(out + 16, g->time);       // 16: time
}

inline void capture_gps_decode(const uint8_t in[CAPTURE_GPS_SIZE], capture_gps_t *g)
{
    wire_get(in + 0, g->flags);
    g->speed = wire_get_f32(in + 4);
    g->lati = wire_get_f32(in + 8);
    g->longi = wire_get_f32(in + 12);
    wire_get(in + 16, g->time);
}

// G-sensor block (12 bytes): x, y, z in g.
constexpr size_t CAPTURE_GSENSOR_SIZE = 12;

inline void capture_gsensor_encode(float x, float y, float z, uint8_t out[CAPTURE_GSENSOR_SIZE])
{
    wire_put_f32(out + 0, x);  // 0
    wire_put_f32(out + 4, y);  // 4
    wire_put_f32(out + 8, z);  // 8
}

// Frame rectangle of CAPTURE_SET_FRAME and the mux's rectangles: four uint16.
constexpr size_t CAPTURE_RECT_SIZE = 8;

inline void capture_rect_encode(uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                uint8_t out[CAPTURE_RECT_SIZE])
{
    wire_put(out + 0, x);  // 0
    wire_put(out + 2, y);  // 2
    wire_put(out + 4, w);  // 4
    wire_put(out + 6, h);  // 6
}

// Overlay window of /dev/overlay request 50: x, y, width, height, format.
constexpr size_t OVERLAY_WINDOW_SIZE = 20;

inline void overlay_window_encode(const int32_t window[5], uint8_t out[OVERLAY_WINDOW_SIZE])
{
    for (int i = 0; i < 5; i++)
        wire_put(out + 4 * i, window[i]);  // 0 x, 4 y, 8 width, 12 height, 16 format
}

// Composite configuration of /dev/composite request 20: 17 int32.
constexpr int COMPOSITE_CONFIG_WORDS = 17;
constexpr size_t COMPOSITE_CONFIG_SIZE = 4 * COMPOSITE_CONFIG_WORDS;

inline void composite_config_encode(int32_t lines, uint8_t out[COMPOSITE_CONFIG_SIZE])
{
    const int32_t words[COMPOSITE_CONFIG_WORDS] = {2, 1, 720, lines, 720, lines, 0, 0,  0,
                                                   0, 0, 24,  0,     0,   lines, 0, 720};
    for (int i = 0; i < COMPOSITE_CONFIG_WORDS; i++)
        wire_put(out + 4 * i, words[i]);
}

// Output record of /dev/fb0 requests 0x21 and 0x60: int32 mode, then 0s.
constexpr size_t FB_OUTPUT_SIZE = 16;
