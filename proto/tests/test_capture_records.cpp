// Byte images of the capture, frame buffer, overlay and composite records.
#include <gtest/gtest.h>

#include "proto/capture_abi.h"

namespace {

TEST(CaptureRecords, OverlayDataAndBlocksPinEveryOffset)
{
    // Only its address matters: the records carry the pointer itself, and the test never reads the
    // bytes.
    static const uint8_t picture[4] = {};
    capture_overlay_t o{1, 60, 680, 1280, 30, picture};
    uint8_t rec[CAPTURE_OVERLAY_SIZE];
    capture_overlay_encode(&o, rec);
    EXPECT_EQ(wire_get_u32(rec + 0), 1u);
    EXPECT_EQ(wire_get_u32(rec + 4), 60u);
    EXPECT_EQ(wire_get_u32(rec + 8), 680u);
    EXPECT_EQ(wire_get_u32(rec + 12), 1280u);
    EXPECT_EQ(wire_get_u32(rec + 16), 30u);
    EXPECT_EQ(wire_get_ptr(rec + 20), picture);
    // The record ends in a pointer, so its size follows the build: 24 bytes with 4-byte pointers,
    // 28 with 8-byte ones.
    EXPECT_EQ(CAPTURE_OVERLAY_SIZE, 20 + sizeof(void *));

    uint8_t data[CAPTURE_DATA_SIZE];
    // Word 0 comes out as 1 though no argument supplies it; the 20 goes to byte 4 and the pointer
    // to byte 8.
    capture_data_encode(20, picture, data);
    EXPECT_EQ(wire_get_u32(data + 0), 1u);
    EXPECT_EQ(wire_get_u32(data + 4), 20u);
    EXPECT_EQ(wire_get_ptr(data + 8), picture);

    // The packed first word: 0x7F << 4 is 0x7F0, and with 5 in the low bits 0x7F5.
    capture_gps_t g{0x0005u | (0x7Fu << 4), 88.5f, 37.25f, 127.5f, 1394878830u};
    uint8_t gps[CAPTURE_GPS_SIZE];
    capture_gps_encode(&g, gps);
    EXPECT_EQ(wire_get_u32(gps + 0), 0x7F5u);
    EXPECT_FLOAT_EQ(wire_get_f32(gps + 4), 88.5f);
    EXPECT_FLOAT_EQ(wire_get_f32(gps + 8), 37.25f);
    EXPECT_FLOAT_EQ(wire_get_f32(gps + 12), 127.5f);
    EXPECT_EQ(wire_get_u32(gps + 16), 1394878830u);

    uint8_t gs[CAPTURE_GSENSOR_SIZE];
    capture_gsensor_encode(0.5f, -1.0f, 2.25f, gs);
    EXPECT_FLOAT_EQ(wire_get_f32(gs + 0), 0.5f);
    EXPECT_FLOAT_EQ(wire_get_f32(gs + 4), -1.0f);
    EXPECT_FLOAT_EQ(wire_get_f32(gs + 8), 2.25f);

    uint8_t rect[CAPTURE_RECT_SIZE];
    capture_rect_encode(1, 2, 1280, 720, rect);
    EXPECT_EQ(wire_get_u16(rect + 0), 1);
    EXPECT_EQ(wire_get_u16(rect + 2), 2);
    EXPECT_EQ(wire_get_u16(rect + 4), 1280);
    EXPECT_EQ(wire_get_u16(rect + 6), 720);

    uint8_t config[COMPOSITE_CONFIG_SIZE];
    composite_config_encode(576, config);
    // The 576 passed in is expected at words 3, 5 and 14, and 720 at 2, 4 and 16, which no
    // argument supplies.
    const uint32_t expected[COMPOSITE_CONFIG_WORDS] = {2, 1, 720, 576, 720, 576, 0, 0,  0,
                                                       0, 0, 24,  0,   0,   576, 0, 720};
    for (int i = 0; i < COMPOSITE_CONFIG_WORDS; i++)
        EXPECT_EQ(wire_get_u32(config + 4 * i), expected[i]) << "word " << i;
}

}  // namespace

// Pins the request number as a literal, so a change in how the constant is built shows up here.
TEST(CaptureRequests, StillCaptureNumber) { EXPECT_EQ(CAPTURE_JPEG_CAPTURE, 0xc00456c1ul); }
