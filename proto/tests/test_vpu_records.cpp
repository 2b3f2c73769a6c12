// Byte images of the records crossing the video unit's ioctl boundary.
#include <gtest/gtest.h>

#include <cstring>

#include "proto/vpu_abi.h"

namespace {

// Compares the encoded video unit records with tables of expected 32-bit words. word_at reads one
// word of an image, and expect_words walks a whole image so that words without a table entry must
// be zero. The tests fill a struct, encode it and check the image; only the stream block is also
// decoded again. Values differ between neighbouring fields wherever possible, so that swapped
// fields show up.
int32_t word_at(const uint8_t *image, size_t offset)
{
    return static_cast<int32_t>(wire_get_u32(image + offset));
}

// Every int32 word of a record: which offsets carry which value; every
// other word must be 0.
void expect_words(const uint8_t *image, size_t size, const std::pair<size_t, int32_t> *words, size_t count,
                  const char *record)
{
    // Walks the image rather than the table, so stray values in reserved words are caught too. The
    // size must be a multiple of four, as a whole word is read at each step.
    for (size_t offset = 0; offset < size; offset += 4) {
        int32_t want = 0;
        for (size_t i = 0; i < count; i++)
            if (words[i].first == offset)
                want = words[i].second;
        EXPECT_EQ(word_at(image, offset), want) << record << " offset " << offset;
    }
}

TEST(HalVpuRecords, StreamBlockOffsets)
{
    vpu_enc_stream_t s{3, 1, 21, 51, 19, 15, 5120, 15, 1280, 720, 1281, 721};
    uint8_t image[VPU_ENC_STREAM_SIZE];
    memset(image, 0xEE, sizeof image);
    vpu_enc_stream_encode(&s, image);
    // Offsets 8, 12 and 16 are not listed, so they must read 0; the 0xEE fill above makes sure the
    // encoder really writes them.
    const std::pair<size_t, int32_t> words[] = {{0, 3},     {4, 1},    {20, 21},   {24, 51},
                                                {28, 19},   {32, 15},  {36, 5120}, {40, 15},
                                                {44, 1280}, {48, 720}, {52, 1281}, {56, 721}};
    expect_words(image, sizeof image, words, std::size(words), "vpu_enc_stream_t");
    vpu_enc_stream_t back{};
    vpu_enc_stream_decode(image, &back);
    // Comparing raw bytes covers every member at once, including any that the word table might
    // have missed.
    EXPECT_EQ(0, memcmp(&back, &s, sizeof s));
}

TEST(HalVpuRecords, EncoderContextIs764BytesOfFiveBlocks)
{
    vpu_enc_param_t p{};
    p.stream_count = 5;
    // Each block gets its own number, so blocks written in the wrong place or order are noticed.
    for (int k = 0; k < VPU_ENC_STREAMS; k++)
        p.stream[k] = {k, k % 2, 0, 0, 0, 10 + k, 0, 0, 0, 0, 0, 0};
    uint8_t image[VPU_ENC_PARAM_SIZE];
    vpu_enc_param_encode(&p, image);
    EXPECT_EQ(word_at(image, 0), 5);
    for (int k = 0; k < VPU_ENC_STREAMS; k++) {
        // Blocks follow the leading count word at a stride of 152 bytes. Block 4 starts at 4 + 4 *
        // 152 = 612 and ends at 764, the size of the record.
        EXPECT_EQ(word_at(image, 4 + k * 152 + 0), k) << "block " << k;
        EXPECT_EQ(word_at(image, 4 + k * 152 + 4), k % 2) << "block " << k;
        EXPECT_EQ(word_at(image, 4 + k * 152 + 32), 10 + k) << "block " << k;
    }
    EXPECT_EQ(sizeof image, 764u);
}

TEST(HalVpuRecords, ClockModeChangeAndDecoderRecords)
{
    uint8_t clock[VPU_CLOCK_SIZE];
    vpu_clock_t c{2, 1920, 1080, 0x18000, 30, 0};
    vpu_clock_encode(&c, clock);
    // The sixth member of c is 0 and needs no entry, because expect_words wants 0 wherever nothing
    // is listed.
    const std::pair<size_t, int32_t> clock_words[] = {{0, 2}, {4, 1920}, {8, 1080}, {12, 0x18000}, {16, 30}};
    expect_words(clock, sizeof clock, clock_words, std::size(clock_words), "clock");

    vpu_mode_change_t m{};
    // Each array has its own range of ten and each channel its own step, so both a swapped array
    // and a swapped channel change a checked word. For example gop[2] is 22 and belongs at 36 + 4
    // * 2 = 44.
    for (int ch = 0; ch < 4; ch++) {
        m.enable[ch] = 1 + ch;
        m.fps[ch] = 10 + ch;
        m.gop[ch] = 20 + ch;
        m.bitrate[ch] = 30 + ch;
        m.max_quant[ch] = 40 + ch;
        m.min_quant[ch] = 50 + ch;
    }
    uint8_t mode[VPU_MODE_CHANGE_SIZE];
    vpu_mode_change_encode(&m, mode);
    EXPECT_EQ(word_at(mode, 0), 0);
    for (int ch = 0; ch < 4; ch++) {
        EXPECT_EQ(word_at(mode, 4 + 4 * ch), 1 + ch);
        EXPECT_EQ(word_at(mode, 20 + 4 * ch), 10 + ch);
        EXPECT_EQ(word_at(mode, 36 + 4 * ch), 20 + ch);
        EXPECT_EQ(word_at(mode, 52 + 4 * ch), 30 + ch);
        EXPECT_EQ(word_at(mode, 68 + 4 * ch), 40 + ch);
        EXPECT_EQ(word_at(mode, 84 + 4 * ch), 50 + ch);
    }

    uint8_t channel[VPU_DEC_CHANNEL_SIZE];
    vpu_dec_channel_encode(0, channel);
    // The caller passes only the channel number; the 5s at 8, 20 and 24 are supplied by the
    // encoder.
    const std::pair<size_t, int32_t> channel_words[] = {{4, 0}, {8, 5}, {20, 5}, {24, 5}};
    expect_words(channel, sizeof channel, channel_words, std::size(channel_words), "channel");

    vpu_dec_start_t s{640, 360, {0, 0, 640, 360}, 30, {0, 0, 720, 480}};
    uint8_t start[VPU_DEC_START_SIZE];
    vpu_dec_start_encode(&s, start);
    // The 1 at offset 52 has no counterpart in s, and 30 is expected at both 24 and 56 although s
    // holds it once.
    const std::pair<size_t, int32_t> start_words[] = {{0, 640},  {4, 360},  {16, 640}, {20, 360}, {24, 30},
                                                      {44, 720}, {48, 480}, {52, 1},   {56, 30}};
    expect_words(start, sizeof start, start_words, std::size(start_words), "VDEC_START");
}

}  // namespace
