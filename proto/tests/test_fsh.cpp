// The frame stream header's byte image: every field at its offset and
// bits, and nothing spilling into a neighbour.
#include <gtest/gtest.h>

#include <cstring>

#include "proto/fsh.h"

namespace {

fsh_t sample_header()
{
    fsh_t f{};
    f.startcode = FSH_STARTCODE;
    f.seqnum = 0xA7;
    f.ch = 0x3;
    f.res = 0x5;
    f.len = 0xABCDE;  // 20 bits
    f.sec = 0x61A2B3C4;
    f.codectype = 1;
    f.vl = 0x5A5A5;  // 19 bits
    f.al = 0x1357;   // 13 bits
    f.msec = 999;
    f.vop = 1;
    f.fps = 30;
    f.client0_only = 1;
    f.fc = 0x2D;
    f.host_built = 1;
    f.i_wait = 1;
    f.gsensor = {1.5f, -0.25f, 2.0f};
    f.gps = {2, 1, 0xABC, 88.5f, 37.5f, 127.25f, 0x01020304};
    return f;
}

void put_float(uint8_t *p, float v)
{
    memcpy(p, &v, 4);  // the host is little endian, as the header
}

TEST(Fsh, EncodesEveryFieldAtItsOffset)
{
    uint8_t expected[FSH_SIZE] = {};
    const uint8_t head[] = {
        0xFF, 0x01, 0x00, 0x00,  // 0: start code
        0x0A, 0x26, 0x03,        // 4: fixed
        0xA7,                    // 7: seqnum
        0x03,                    // 8: ch
        0xE5,                    // 9: res 5, len bits 0-3 = 0xE
        0xCD,                    // 10: len bits 4-11
        0xAB,                    // 11: len bits 12-19
        0xC4, 0xB3, 0xA2, 0x61,  // 12: sec
        0x00, 0x00,              // 16
        0x20,                    // 18: codectype 1 in bits 5-6
        0x00,                    // 19
        0xA5, 0xA5,              // 20: vl bits 0-15
        0xBD,                    // 22: vl bits 16-18 = 5, al bits 0-4 = 0x17 -> 0x17 << 3 | 5
        0x9A,                    // 23: al bits 5-12
        0x00, 0x00,              // 24
        0xE7, 0x03,              // 26: msec 999
        0x79,                    // 28: vop 1, fps 30 << 2
        0xB5,                    // 29: client0_only, fc 0x2D << 2
        0x82,                    // 30: host_built bit 1, i_wait bit 7
    };
    memcpy(expected, head, sizeof head);
    put_float(expected + 40, 1.5f);
    put_float(expected + 44, -0.25f);
    put_float(expected + 48, 2.0f);
    expected[52] = 0xC6;  // dir_lati 2, dir_long 1 << 2, reserved bits 0-3 (0xC) << 4
    expected[53] = 0xAB;  // reserved bits 4-11
    put_float(expected + 56, 88.5f);
    put_float(expected + 60, 37.5f);
    put_float(expected + 64, 127.25f);
    const uint8_t time[] = {0x04, 0x03, 0x02, 0x01};
    memcpy(expected + 68, time, 4);

    fsh_t f = sample_header();
    uint8_t image[FSH_SIZE];
    fsh_encode(&f, image);
    for (uint32_t i = 0; i < FSH_SIZE; i++)
        EXPECT_EQ(image[i], expected[i]) << "byte " << i;
}

TEST(Fsh, DecodeGivesBackEveryField)
{
    fsh_t f = sample_header();
    uint8_t image[FSH_SIZE];
    fsh_encode(&f, image);
    fsh_t back{};
    fsh_decode(image, &back);
    uint8_t again[FSH_SIZE];
    fsh_encode(&back, again);
    EXPECT_EQ(0, memcmp(image, again, FSH_SIZE));
    EXPECT_EQ(back.len, 0xABCDEu);
    EXPECT_EQ(back.vl, 0x5A5A5u);
    EXPECT_EQ(back.al, 0x1357u);
    EXPECT_EQ(back.fc, 0x2D);
    EXPECT_EQ(back.gps.reserved, 0xABC);
    EXPECT_FLOAT_EQ(back.gps.longi, 127.25f);
}

// Each bit field at its widest value touches only its own bits.
TEST(Fsh, FieldsStayInTheirBits)
{
    struct bit_case {
        const char *name;
        void (*set)(fsh_t &);
        uint32_t offset;
        uint8_t mask;
    };
    const bit_case cases[] = {
        {"ch", [](fsh_t &f) { f.ch = 0xFF; }, 8, 0x0F},
        {"res", [](fsh_t &f) { f.res = 0xFF; }, 9, 0x0F},
        {"codectype", [](fsh_t &f) { f.codectype = 0xFF; }, 18, 0x60},
        {"vop", [](fsh_t &f) { f.vop = 0xFF; }, 28, 0x03},
        {"fps", [](fsh_t &f) { f.fps = 0xFF; }, 28, 0x7C},
        {"client0_only", [](fsh_t &f) { f.client0_only = 0xFF; }, 29, 0x01},
        {"fc", [](fsh_t &f) { f.fc = 0xFF; }, 29, 0xFC},
        {"host_built", [](fsh_t &f) { f.host_built = 0xFF; }, 30, 0x02},
        {"i_wait", [](fsh_t &f) { f.i_wait = 0xFF; }, 30, 0x80},
        {"dir_lati", [](fsh_t &f) { f.gps.dir_lati = 0xFF; }, 52, 0x03},
        {"dir_long", [](fsh_t &f) { f.gps.dir_long = 0xFF; }, 52, 0x0C},
    };
    for (const bit_case &c : cases) {
        fsh_t f{};
        c.set(f);
        uint8_t image[FSH_SIZE];
        fsh_encode(&f, image);
        for (uint32_t i = 0; i < FSH_SIZE; i++) {
            uint8_t fixed = i == 4 ? 0x0A : i == 5 ? 0x26 : i == 6 ? 0x03 : 0;
            uint8_t want = i == c.offset ? c.mask : fixed;
            EXPECT_EQ(image[i], want) << c.name << " byte " << i;
        }
    }
}

TEST(Fsh, WideFieldsAreMaskedToTheirWidth)
{
    fsh_t f{};
    f.len = 0xFFFFFFFF;
    f.vl = 0xFFFFFFFF;
    f.al = 0xFFFFFFFF;
    uint8_t image[FSH_SIZE];
    fsh_encode(&f, image);
    fsh_t back{};
    fsh_decode(image, &back);
    EXPECT_EQ(back.len, FSH_MAX_LEN);
    EXPECT_EQ(back.vl, FSH_MAX_VL);
    EXPECT_EQ(back.al, FSH_MAX_AL);
    EXPECT_EQ(image[9] & 0x0F, 0);  // res untouched
}

}  // namespace
