// The header in front of the scan: every segment at its offset, with the
// tables of the baseline standard (checked against libjpeg's own) and the
// picture's quantisers.
#include <cstdio>

#include <jpeglib.h>

#include "jpu_fixture.h"

namespace {

// Builds the expected JPEG header byte by byte and compares it with what the library writes,
// either in an encode or by a direct call of jpu_make_header. The Huffman tables come from
// libjpeg, the quantisers from the two arrays here, so neither is taken from the library under
// test. Later tests check the header's options by length and by single bytes at computed offsets,
// all of which follow from the order of segments in expected_header.
const uint8_t LUMA_Q[64] = {6,  4,  4,  4,  5,  4,  6,  5,  5,  6,  9,  6,  5,  6,  9,  11,
                            8,  6,  6,  8,  11, 12, 10, 10, 11, 10, 10, 12, 16, 12, 12, 12,
                            12, 12, 12, 16, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
                            12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12};
// Both arrays stand in the zigzag order in which a DQT segment stores its table, so they are
// compared without reordering. The first entry is the DC quantiser, 6 for luma and 7 for chroma.
const uint8_t CHROMA_Q[64] = {7,  7,  7,  13, 12, 13, 24, 16, 16, 24, 20, 14, 14, 14, 20, 20,
                              14, 14, 14, 14, 20, 17, 12, 12, 12, 12, 12, 17, 17, 12, 12, 12,
                              12, 12, 12, 17, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
                              12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12};

using bytes = std::vector<uint8_t>;

// Joins the fixed leading bytes, marker, length and table id, to an optional table body. Without a
// body the length of 0 makes the insert add nothing.
bytes segment(std::initializer_list<uint8_t> head, const uint8_t *body = nullptr, size_t body_len = 0)
{
    bytes b(head);
    b.insert(b.end(), body, body + body_len);
    return b;
}

// DHT segment of one table, from libjpeg's standard tables.
bytes std_dht(uint8_t class_id, const JHUFF_TBL *t)
{
    // The entries 1 to 16 of libjpeg's bits hold the number of codes of each length; entry 0 is
    // unused. Their sum is the number of symbols.
    int count = 0;
    for (int i = 1; i <= 16; i++)
        count += t->bits[i];
    // The length counts its own 2 bytes, the id byte, 16 counts and the symbols, but not the
    // marker. A DC table of 12 symbols gives 31, an AC table of 162 gives 181, so the high byte
    // stays 0.
    bytes b = {0xFF, 0xC4, 0x00, static_cast<uint8_t>(2 + 17 + count), class_id};
    b.insert(b.end(), t->bits + 1, t->bits + 17);
    b.insert(b.end(), t->huffval, t->huffval + count);
    return b;
}

// Holds a libjpeg compressor only for the default Huffman tables it sets up. The tables belong to
// the compressor, so they may be read only while this object lives, and c.err points into the same
// object, so it must not be copied.
struct std_tables {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    std_tables()
    {
        // The error manager has to be in place before the create call, which may already report
        // through it.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        // jpeg_set_defaults picks its settings from the input colour space, so this must be set
        // first.
        c.in_color_space = JCS_YCbCr;
        c.input_components = 3;
        jpeg_set_defaults(&c);
    }
    ~std_tables() { jpeg_destroy_compress(&c); }
};

// Puts the segments together in the order SOI, APP9 with the counter, DQT, DHT and SOF0. Grey
// leaves out the chroma tables and has one component instead of three.
bytes expected_header(bool grey, uint16_t counter, int width, int height)
{
    std_tables std;
    bytes h = {0xFF,
               0xD8,
               0xFF,
               0xE9,
               0x00,
               0x04,
               static_cast<uint8_t>(counter >> 8),
               static_cast<uint8_t>(counter)};
    auto add = [&h](const bytes &b) { h.insert(h.end(), b.begin(), b.end()); };
    add(segment({0xFF, 0xDB, 0x00, 0x43, 0x00}, LUMA_Q, 64));
    if (!grey)
        add(segment({0xFF, 0xDB, 0x00, 0x43, 0x01}, CHROMA_Q, 64));
    add(std_dht(0x00, std.c.dc_huff_tbl_ptrs[0]));
    add(std_dht(0x10, std.c.ac_huff_tbl_ptrs[0]));
    if (!grey) {
        add(std_dht(0x01, std.c.dc_huff_tbl_ptrs[1]));
        add(std_dht(0x11, std.c.ac_huff_tbl_ptrs[1]));
    }
    const uint8_t comps = grey ? 1 : 3;
    // The segment length is 17 for three components and 11 for one. After the sample precision of
    // 8 bits come height, then width, high byte first.
    add({0xFF, 0xC0, 0x00, static_cast<uint8_t>(8 + 3 * comps), 8, static_cast<uint8_t>(height >> 8),
         static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), comps});
    add(grey ? bytes{1, 0x11, 0} : bytes{1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    return h;
}

// Compares the sizes first, so that the loop cannot run past the shorter header, and stops at the
// first byte that differs.
void expect_same(const bytes &got, const bytes &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        ASSERT_EQ(got[i], want[i]) << "header byte " << i;
}

}  // namespace

TEST_F(JpuPlain, HeaderOfEachFormatHasEverySegmentAtItsOffset)
{
    // For 4:2:0 the sum is 2 for SOI, 6 for APP9, 2 * 69 for DQT, 2 * (33 + 183) for DHT and 19
    // for SOF0, together 597. Grey has 2 + 6 + 69 + 216 + 13 = 306. The frame header comes last,
    // hence 597 - 19 = 578 and 306 - 13 = 293.
    struct {
        const char *name;
        int format;
        bool grey;
        size_t length;
        size_t sof0;  // offset of the frame header
    } cases[] = {
        {"4:2:0", JPU_FORMAT_420, false, 597, 578},
        {"grey", JPU_FORMAT_GREY, true, 306, 293},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(init(params(c.format, 1280, 720)), 0);
        bytes got = header_of_encode();
        expect_same(got, expected_header(c.grey, 0, 1280, 720));
        EXPECT_EQ(got.size(), c.length);
        EXPECT_EQ(got[c.sof0], 0xFF);
        EXPECT_EQ(got[c.sof0 + 1], 0xC0);
        EXPECT_EQ(QV_JPU_ENC(JPU_ENC_CLOSE, &handle, nullptr, nullptr), 0);
    }
}

TEST_F(JpuPlain, SecondHeaderOfAnInstanceCountsOneInItsApp9)
{
    ASSERT_EQ(init(params(JPU_FORMAT_420, 320, 240)), 0);
    header_of_encode();
    bytes second = header_of_encode();
    expect_same(second, expected_header(false, 1, 320, 240));
    EXPECT_EQ(second[6], 0x00);
    EXPECT_EQ(second[7], 0x01);
}

TEST_F(JpuPlain, QuarterTurnsSwapTheFrameHeadersSize)
{
    // Rotation by 90 or 270 is only taken before the instance is prepared.
    ASSERT_EQ(init(params(JPU_FORMAT_420, 640, 360)), 0);
    // Init has already prepared this instance, so the angle is refused here.
    int angle = 90;
    EXPECT_EQ(jpu_set_option(handle->inst, JPU_OPT_ROTATION_ANGLE, &angle), JPU_RET_INVALID_PARAM);
    // Taken as a copy, because the loop closes the pool's instance and opens it again from these
    // parameters.
    const jpu_enc_open_t open = handle->inst->open;
    for (int turn : {90, 270, 180}) {
        SCOPED_TRACE(turn);
        jpu_inst_t *inst = nullptr;
        ASSERT_EQ(jpu_close_encoder(&jpu_codecInstPool.inst), 0);
        ASSERT_EQ(jpu_open_encoder(&inst, &open), 0);
        ASSERT_EQ(jpu_set_option(inst, JPU_OPT_ROTATION_ANGLE, &turn), 0);
        ASSERT_EQ(jpu_prepare_encoder(inst, &open), 0);
        jpu_header_param_t hp{0, out, sizeof out, 0, 0, 0, 0, 0};
        ASSERT_EQ(jpu_make_header(inst, &hp), 0);
        const bool turned = turn != 180;
        // Marker, length and precision take 5 bytes, so the height lies at 583 and the width at
        // 585. Only 90 and 270 degrees exchange them.
        EXPECT_EQ(out[578 + 5] << 8 | out[578 + 6], turned ? 640 : 360) << "height field";
        EXPECT_EQ(out[578 + 7] << 8 | out[578 + 8], turned ? 360 : 640) << "width field";
    }
}

TEST_F(JpuPlain, HeaderVariantsOfTheHeaderCommand)
{
    ASSERT_EQ(init(params(JPU_FORMAT_420, 64, 48)), 0);
    jpu_inst_t *inst = handle->inst;
    // One shared DQT needs 4 + 2 * 65 = 134 bytes instead of 138, one shared DHT 4 + 2 * (29 +
    // 179) = 420 instead of 432. Dropping APP9 saves 6 bytes and a restart interval adds 6.
    struct {
        const char *name;
        int one_dqt, one_dht, no_app9, pad;
        int restart;
        uint32_t length;
    } cases[] = {
        {"separate", 0, 0, 0, 0, 0, 597},
        {"one DQT and one DHT", 1, 1, 0, 0, 0, 2 + 6 + 134 + 420 + 19},
        {"no APP9", 0, 0, 1, 0, 0, 591},
        {"padded", 0, 0, 0, 1, 0, 600},
        {"restart interval", 0, 0, 0, 0, 4, 603},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        inst->restart_interval = c.restart;
        memset(out, 0xAA, sizeof out);
        jpu_header_param_t hp{0, out, sizeof out, 0, c.one_dqt, c.one_dht, c.no_app9, c.pad};
        ASSERT_EQ(jpu_make_header(inst, &hp), 0);
        EXPECT_EQ(hp.size, c.length);
        EXPECT_EQ(out[c.length], 0xAA) << "nothing written past the header";
        if (c.one_dqt) {
            // DQT starts at 8, after SOI and APP9, and its length is 2 + 2 * 65 = 132, or 0x84.
            // DHT follows at 8 + 134 = 142 with the length 2 + 416 = 418, or 0x1A2.
            EXPECT_EQ(out[10], 0x00);
            EXPECT_EQ(out[11], 0x84) << "DQT length";
            EXPECT_EQ(out[8 + 4 + 65], 0x01) << "second table's id inside the segment";
            EXPECT_EQ(out[142 + 2], 0x01);
            EXPECT_EQ(out[142 + 3], 0xA2) << "DHT length";
        }
        if (c.restart) {
            const uint8_t dri[6] = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x04};
            EXPECT_EQ(memcmp(out + 8, dri, 6), 0);
        }
    }
}

TEST_F(JpuPlain, HeaderThatDoesNotFitFailsButTheUnitStillStarts)
{
    ASSERT_EQ(init(params()), 0);
    // 100 bytes cannot hold the 597 of this header. On failure the size field keeps the caller's
    // value instead of a header length.
    jpu_header_param_t hp{0, out, 100, 0, 0, 0, 0, 0};
    EXPECT_EQ(jpu_make_header(handle->inst, &hp), JPU_RET_INVALID_PARAM);
    EXPECT_EQ(hp.size, 100u);
    uint8_t small[100];
    jpu_output_t result{};
    EXPECT_EQ(encode(&result, small, sizeof small), 0);
    EXPECT_EQ(reg(JPU_REG_START), 1u);
    EXPECT_EQ(result.size, JPU_HEADER_SPACE);
}
