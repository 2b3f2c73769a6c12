// How the encoder context is filled from the parameter table.
#include <gtest/gtest.h>

#include "hal/velko/hal_encoder.h"

namespace {

// The bitrate and gop follow from fps and the height from the width, and the three quantisers
// differ, so a field copied from the wrong row or column shows up.
encoder_param_t row(int fps, int substream, uint16_t width)
{
    encoder_param_t r{};
    r.fps = fps;
    r.substream = substream;
    r.bitrate = fps * 100;
    r.width = width;
    r.height = static_cast<uint16_t>(width / 2);
    r.gop = fps;
    r.init_quant = 20;
    r.min_quant = 21;
    r.max_quant = 50;
    return r;
}

TEST(HalVpuRecords, StreamBlocksFromTheTable)
{
    struct block_case {
        const char *name;
        int cameras;
        int substream;
        int enabled[VPU_ENC_STREAMS];
        int fps[VPU_ENC_STREAMS];
    };
    // With two cameras, blocks 2 and 3 take the rates of rows 2 and 3 even when sub-streams are
    // off; only their enable flag changes. With one camera, block 1 carries row 1 and blocks 2 and
    // 3 stay zero. Block 4 is unused in all three.
    const block_case cases[] = {
        {"two cameras with sub-streams", 2, 1, {1, 1, 1, 1, 0}, {30, 15, 10, 5, 0}},
        {"two cameras without", 2, 0, {1, 1, 0, 0, 0}, {30, 15, 10, 5, 0}},
        {"one camera: block 1 from row 1", 1, 1, {1, 1, 0, 0, 0}, {30, 15, 0, 0, 0}},
    };
    for (const block_case &c : cases) {
        // The sub-stream flag is set in the two camera rows alone.
        encoder_param_t table[ENCODER_PARAM_ROWS] = {row(30, c.substream, 1920), row(15, c.substream, 1280),
                                                     row(10, 0, 640), row(5, 0, 320)};
        vpu_enc_param_t p{};
        ASSERT_EQ(get_default_encoder_parameter(c.cameras, table, &p), 1) << c.name;
        EXPECT_EQ(p.stream_count, 5) << c.name;
        for (int k = 0; k < VPU_ENC_STREAMS; k++) {
            EXPECT_EQ(p.stream[k].enable, c.enabled[k]) << c.name << " block " << k;
            EXPECT_EQ(p.stream[k].fps, c.fps[k]) << c.name << " block " << k;
        }
        EXPECT_EQ(p.stream[0].width2, 1920) << c.name;
        EXPECT_EQ(p.stream[0].min_quant, 21) << c.name;
    }
    // A camera count of 3 is refused with 0, where success is 1.
    encoder_param_t table[ENCODER_PARAM_ROWS] = {};
    vpu_enc_param_t p{};
    EXPECT_EQ(get_default_encoder_parameter(3, table, &p), 0);
}

}  // namespace
