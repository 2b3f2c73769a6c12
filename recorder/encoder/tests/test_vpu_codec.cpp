// Real H.264 from the simulated encoder, popped from the queue and played
// through the recorder's decoder calls into the simulated decoder.
#include "data_queue_fixture.h"
#include "hal/velko/hal_decoder.h"

#include <cstdlib>
#include <cstring>

namespace {

encoder_param_t small_row()
{
    encoder_param_t r{};
    r.fps = 30;
    r.bitrate = 512;
    r.width = 320;
    r.height = 240;
    r.gop = 30;
    return r;
}

TEST_F(DataQueueTest, EncodedH264DecodesFrameForFrame)
{
    // Payload mode yields fixed units that are not a real stream. It is switched off here for the
    // decoder's sake and on again at the end, since the setting outlasts the test.
    sim_vpu_set_payload_mode(false);
    encoder_param_t table[ENCODER_PARAM_ROWS] = {small_row(), small_row(), small_row(), small_row()};
    ASSERT_GE(hal_encoder_set_params(2, table), 0);
    ASSERT_EQ(hal_encoder_start(), 0);
    ASSERT_EQ(hal_decoder_start(), 0);
    ASSERT_EQ(hal_decoder_start(), 0);  // already open: only started again
    hal_decoder_flush();
    unsigned long frames_before = sim_vpu_decoder_frames();
    int r = data_queue_pop_open(1);
    int pushed = 0;
    int keys = 0;
    for (int i = 0; i < 45; i++) {
        fsh_t f{};
        uint8_t *unit = nullptr;
        ASSERT_TRUE(pop(r, &f, &unit));
        // An audio unit still uses up one of the 45 turns, so pushed counts video units only.
        if (f.al != 0)
            continue;
        const uint8_t *video = unit + FSH_SIZE;
        if (pushed == 0) {
            EXPECT_EQ(f.vop, FSH_VOP_I) << "the reader starts at an I-frame";
        }
        if (f.vop == FSH_VOP_I) {
            keys++;
            // Bytes 0 to 3 are the start code, so byte 4 is the NAL header.
            EXPECT_EQ(video[4], 0x67) << "SPS first in an I-frame unit";
            EXPECT_EQ(f.fc, 0);
        } else {
            // The low five bits are the NAL type; 1 is a slice of a non-IDR picture.
            EXPECT_EQ(video[4] & 0x1F, 1) << "a P slice";
        }
        EXPECT_EQ(f.res, 0) << "320x240 is not in the resolution table";
        ASSERT_EQ(hal_decoder_push_stream(video, static_cast<int>(f.vl)), 1);
        pushed++;
    }
    hal_encoder_stop();
    hal_decoder_stop();
    sim_vpu_set_payload_mode(true);
    // With a gop of 30, I-frames fall on video units 0 and 30, and 45 turns cannot reach a third
    // at 60.
    EXPECT_EQ(keys, 2);
    // Up to two pushed frames may still be uncounted when the decoder stops.
    EXPECT_GE(sim_vpu_decoder_frames() - frames_before, static_cast<unsigned long>(pushed - 2));
}

TEST_F(DataQueueTest, EnvironmentSwitchPutsTheEncoderInPayloadMode)
{
    sim_vpu_set_payload_mode(false);
    // The variable is set before the encoder starts and against the call above, so payload units
    // can only come from the environment.
    setenv("SIM_VPU", "payload", 1);
    encoder_param_t table[ENCODER_PARAM_ROWS] = {small_row(), small_row(), small_row(), small_row()};
    ASSERT_GE(hal_encoder_set_params(2, table), 0);
    ASSERT_EQ(hal_encoder_start(), 0);
    int r = data_queue_pop_open(1);
    fsh_t f{};
    uint8_t *unit = nullptr;
    do {
        ASSERT_TRUE(pop(r, &f, &unit));
    } while (f.al != 0);
    hal_encoder_stop();
    unsetenv("SIM_VPU");
    sim_vpu_set_payload_mode(true);
    // The fixed units: SPS, PPS and an IDR slice header back to back, then filler.
    const uint8_t *video = unit + FSH_SIZE;
    const uint8_t idr_after_pps[] = {0, 0, 0, 1, 0x65, 0x88, 0x84};
    ASSERT_GT(f.vl, 40u);
    // The SPS unit fills bytes 0 to 11 and the PPS start code 12 to 15. The PPS ends at byte 19,
    // which puts the IDR start code at 20.
    EXPECT_EQ(video[16], 0x68);
    EXPECT_EQ(memcmp(video + 20, idr_after_pps, sizeof idr_after_pps), 0);
}

}  // namespace
