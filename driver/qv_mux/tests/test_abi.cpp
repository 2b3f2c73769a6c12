// Byte layouts shared with user space and with the SoC drivers.
#include "mux_core.h"
#include "qv_mux/qv_mux_abi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Pins the byte layouts and request numbers that other code depends on. Plain records are checked
// through tables of name, actual offset and literal expected offset, which expect_offsets() walks.
// Packed scaler and 2D requests are filled with known values, written to a byte buffer by the pack
// functions and read back with word(). The expected numbers are literals, so an accidental change
// in the headers fails here instead of moving both sides of the comparison.
struct Offset {
    const char *name;
    size_t actual, expected;
};

void expect_offsets(std::initializer_list<Offset> table)
{
    for (const Offset &o : table)
        EXPECT_EQ(o.actual, o.expected) << o.name;
}

// A macro because offsetof needs the type and field as tokens; the same tokens are stringized, so
// a mismatch prints a label such as "mux_disp.pip_x".
#define OFF(type, field, at) \
    Offset { #type "." #field, offsetof(type, field), at }

TEST(MuxAbi, FrameRecordOffsets)
{
    // soc_tail starts at 32, so it and whatever follows fill the remaining 116 bytes; the size
    // check catches growth there that the offsets cannot show.
    EXPECT_EQ(sizeof(mux_frame_t), 148u);
    expect_offsets({OFF(mux_frame_t, channel, 0), OFF(mux_frame_t, soc_head, 4), OFF(mux_frame_t, y_addr, 12),
                    OFF(mux_frame_t, cb_addr, 16), OFF(mux_frame_t, cr_addr, 20), OFF(mux_frame_t, width, 24),
                    OFF(mux_frame_t, height, 28), OFF(mux_frame_t, soc_tail, 32)});
}

TEST(MuxAbi, RectDispAndArgumentRecords)
{
    EXPECT_EQ(sizeof(mux_rect_t), 8u);
    EXPECT_EQ(sizeof(mux_disp), 20u);
    EXPECT_EQ(sizeof(mux_rect_pair), 16u);
    // Four frame records of 148 bytes with no padding between them: 4 * 148 = 592.
    EXPECT_EQ(sizeof(mux_jpeg_frames), 592u);
    expect_offsets({OFF(mux_rect_t, x, 0), OFF(mux_rect_t, y, 2), OFF(mux_rect_t, width, 4),
                    OFF(mux_rect_t, height, 6), OFF(mux_disp, mode, 0), OFF(mux_disp, ch, 1),
                    OFF(mux_disp, pip_ch, 2), OFF(mux_disp, pad, 3), OFF(mux_disp, pip_x, 4),
                    OFF(mux_disp, pip_y, 8), OFF(mux_disp, pip_width, 12), OFF(mux_disp, pip_height, 16),
                    OFF(mux_rect_pair, first, 0), OFF(mux_rect_pair, second, 8),
                    Offset{"frame[1]", offsetof(mux_jpeg_frames, frame) + sizeof(mux_frame_t), 148},
                    Offset{"frame[3]", offsetof(mux_jpeg_frames, frame) + 3 * sizeof(mux_frame_t), 444}});
}

TEST(MuxAbi, RequestNumbers)
{
    // QV_MUX_IOCTLS expands ROW once per entry, pairing the constant of that name with the number
    // written in the list. The two fbrefresh requests are added by hand.
    struct {
        const char *name;
        unsigned code, expected;
    } table[] = {
#define ROW(name, code) {#name, name, code},
        QV_MUX_IOCTLS(ROW)
#undef ROW
            {"IOCTL_SET_FBREFRESH_OFF", IOCTL_SET_FBREFRESH_OFF, 0xA01},
        {"IOCTL_SET_FBREFRESH_ON", IOCTL_SET_FBREFRESH_ON, 0xA02},
    };
    // The list itself is the table of the interface; spot-check a few by value.
    EXPECT_EQ(sizeof(table) / sizeof(table[0]), 32u);
    for (auto &r : table)
        EXPECT_EQ(r.code, r.expected) << r.name;
    EXPECT_EQ(IOCTL_SET_MUX_DISP_ONOFF, 0x403u);
    EXPECT_EQ(IOCTL_GET_MUX_MOTION1_READY, 0x918u);
    EXPECT_EQ(MUX_STILL_OFFSET(3), 4147200u);
}

// Builds the value from single bytes, lowest first, so the result depends on neither host byte
// order nor alignment. It reads b[off] to b[off + 3], so off may be at most the buffer size minus
// 4.
uint32_t word(const uint8_t *b, int off)
{
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
           uint32_t(b[off + 3]) << 24;
}

// Every field gets a distinct value so a swapped offset shows.
TEST(MuxAbi, ScalerRequestLayout)
{
    mux_scale_req r = {
        {0x11, 0x12, 0x13}, 3, 21, 22, 31, 32, 33, 34, {0x41, 0x42, 0x43}, 3, 51, 52, 61, 62, 63, 64, 1};
    uint8_t b[MUX_SCALER_REQ_SIZE];
    // The non-zero fill exposes bytes the packer leaves unwritten, since the expected zeros would
    // then read as 0xAA.
    std::memset(b, 0xAA, sizeof(b));
    mux_pack_scaler_req(&r, b);
    struct {
        int off;
        uint32_t v;
    } t[] = {{0, 0},   {4, 0x11}, {8, 0x12}, {12, 0x13}, {16, 3},    {20, 21},   {24, 22}, {28, 31},
             {32, 32}, {36, 33},  {40, 34},  {44, 0x41}, {48, 0x42}, {52, 0x43}, {56, 3},  {60, 51},
             {64, 52}, {68, 61},  {72, 62},  {76, 63},   {80, 64},   {84, 0}};
    for (auto &e : t)
        EXPECT_EQ(word(b, e.off), e.v) << "offset " << e.off;
    EXPECT_EQ(b[93], 1);
    // The words above cover bytes 0 to 87. The rest is checked bytewise because the last field of
    // the request is a single byte at 93, off any word boundary.
    for (int i = 88; i < MUX_SCALER_REQ_SIZE; i++) {
        EXPECT_EQ(b[i], i == 93 ? 1 : 0) << "byte " << i;
    }
}

TEST(MuxAbi, G2dRequestLayouts)
{
    // Many values equal their own offset in the common layout, for example 28 at 28 and 80 at 80,
    // which makes a shifted field easy to recognise.
    mux_g2d_req r = {{0x11, 0x12, 0x13}, 3,  28, 32, 40, 44, 48, 52,
                     {0x56, 0x60, 0x64}, 18, 80, 84, 88, 92, 7};
    uint8_t c[MUX_G2D_REQ_SIZE], q[MUX_G2D_REQ_SIZE];
    mux_pack_g2d_common(&r, c);
    mux_pack_g2d_rotate(&r, q);
    struct {
        int off;
        uint32_t v;
    } common[] = {{0, 0},   {4, 0x11}, {8, 0x12}, {12, 0x13}, {16, 3},    {20, 0},    {28, 28},   {32, 32},
                  {40, 40}, {44, 44},  {48, 48},  {52, 52},   {56, 0x56}, {60, 0x60}, {64, 0x64}, {68, 18},
                  {72, 0},  {80, 80},  {84, 84},  {88, 88},   {92, 92},   {96, 7},    {100, 0}};
    for (auto &e : common)
        EXPECT_EQ(word(c, e.off), e.v) << "common offset " << e.off;
    // The rotate form takes only the first address of each picture, and later fields move down by
    // 4: the value 40 sits at 36 and 80 at 76. The operation 7 moves from 96 to 92, and offset 100
    // holds 255 instead of 0.
    struct {
        int off;
        uint32_t v;
    } rotate[] = {{0, 0},   {4, 0x11}, {8, 0},   {16, 3},    {28, 28},  {32, 32}, {36, 40},
                  {40, 44}, {44, 48},  {48, 52}, {52, 0x56}, {56, 0},   {64, 18}, {76, 80},
                  {80, 84}, {84, 88},  {88, 92}, {92, 7},    {100, 255}};
    for (auto &e : rotate)
        EXPECT_EQ(word(q, e.off), e.v) << "rotate offset " << e.off;
}

}  // namespace
