// The recorder's frame stream header builders: per-channel counters and
// the fields each kind of unit carries.
#include <gtest/gtest.h>

#include "encoder/encoder.fsh.h"

namespace {

TEST(Fsh, VideoBuilderCountsPerChannel)
{
    uint8_t image[FSH_SIZE];
    fsh_t f{};
    struct timeval t {
        1700000000, 123456
    };
    // An I-frame restarts the frame counter; sequence numbers run on.
    fsh_build_video(image, 2, 1000, 1, 30, FSH_CODEC_VIDEO, 1, &t);
    fsh_decode(image, &f);
    // The starting number is read back rather than assumed, because the builder takes no counter
    // argument and so keeps its count between calls.
    uint8_t first_seq = f.seqnum;
    EXPECT_EQ(f.fc, 0);
    fsh_build_video(image, 2, 500, 1, 30, FSH_CODEC_VIDEO, 0, &t);
    fsh_decode(image, &f);
    EXPECT_EQ(f.fc, 1);
    // The sum is computed as int, so the cast brings it back to the field's eight bits: after 255
    // the expected number is 0, not 256.
    EXPECT_EQ(f.seqnum, static_cast<uint8_t>(first_seq + 1));
    fsh_build_video(image, 3, 500, 1, 30, FSH_CODEC_VIDEO, 0, &t);  // another channel's counters
    fsh_build_video(image, 2, 700, 1, 15, FSH_CODEC_VIDEO, 1, &t);
    fsh_decode(image, &f);
    EXPECT_EQ(f.startcode, FSH_STARTCODE);
    EXPECT_EQ(f.seqnum, static_cast<uint8_t>(first_seq + 2));
    EXPECT_EQ(f.fc, 0);
    EXPECT_EQ(f.ch, 2);
    EXPECT_EQ(f.res, 1);
    // The length covers the header too: 700 video bytes plus 72 header bytes.
    EXPECT_EQ(f.len, 772u);
    EXPECT_EQ(f.vl, 700u);
    EXPECT_EQ(f.al, 0u);
    EXPECT_EQ(f.fps, 15);
    EXPECT_EQ(f.vop, 1);
    EXPECT_EQ(f.codectype, FSH_CODEC_VIDEO);
    EXPECT_EQ(f.host_built, 1);
    EXPECT_EQ(f.sec, 1700000000);
    // Microseconds are cut to whole milliseconds, 123456 to 123.
    EXPECT_EQ(f.msec, 123);
}

TEST(Fsh, AudioBuilder)
{
    uint8_t image[FSH_SIZE];
    fsh_build_audio(image, 4096);
    fsh_t f{};
    fsh_decode(image, &f);
    EXPECT_EQ(f.startcode, FSH_STARTCODE);
    EXPECT_EQ(f.al, 4096u);
    EXPECT_EQ(f.vl, 0u);
    EXPECT_EQ(f.len, 4096u + FSH_SIZE);
    EXPECT_EQ(f.ch, 0);
    EXPECT_EQ(f.res, 0);
    // The audio builder is given no time, so the test can only check that the stamp is plausible.
    EXPECT_GT(f.sec, 0);
    EXPECT_LT(f.msec, 1000);
}

}  // namespace
