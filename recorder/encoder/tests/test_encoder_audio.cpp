// Microphone capture: block reads from the simulated microphone, the gain
// messages, and audio pairs entering the data queue.
#include <cmath>
#include <cstring>

#include "data_queue_fixture.h"
#include "encoder/encoder.audio.h"
#include "platform/platform_audio.h"
#include "hal/velko/audio/audio.output.h"
#include "hal/velko/audio/hal_audio_input.h"
#include "sim/audio_device.h"
#include "system/core/system.msgq.h"

namespace {

// Exercises microphone block reads, gain messages, the pairing of audio blocks in the data queue
// and clip playback against simulated devices. The microphone tests measure loudness as the
// largest absolute sample: near the tone's peak for real sound, zero for silence. Blocks are
// filled with a loud value before the reads that may fall short, so samples left untouched cannot
// pass for silence. The pairing test runs the encoder with its capture streams off and switches
// them on again at the end.
int peak(const int16_t *block, long frames)
{
    int p = 0;
    // Samples are widened to int, so the lowest one, -32768, has the absolute value 32768 without
    // overflow.
    for (long i = 0; i < frames; i++)
        p = std::max(p, std::abs(static_cast<int>(block[i])));
    return p;
}

class Microphone : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform_select("sim");
        ASSERT_EQ(hal_audio_input_open(), 1);
        ASSERT_EQ(hal_audio_input_start(), 0);
        // Tests here leave the simulated volume at different values, so each one begins with the
        // gain on.
        ASSERT_EQ(SetAlsaADCPCMVolume(AUDIO_GAIN_ON), 0);
    }
};

TEST_F(Microphone, BlockCarriesTheToneAndMutingGivesSilence)
{
    int16_t block[AUDIO_BLOCK_FRAMES];
    EXPECT_EQ(hal_audio_input_read_block(block), AUDIO_BLOCK_FRAMES);
    // Nine tenths of the peak are enough, because the samples need not hit the crest of the tone
    // exactly.
    EXPECT_GT(peak(block, AUDIO_BLOCK_FRAMES), SIM_AUDIO_TONE_PEAK * 9 / 10);
    ASSERT_EQ(SetAlsaADCPCMVolume(0), 0);
    EXPECT_EQ(sim_audio_mic_volume(), 0);
    EXPECT_EQ(hal_audio_input_read_block(block), AUDIO_BLOCK_FRAMES);
    EXPECT_EQ(peak(block, AUDIO_BLOCK_FRAMES), 0);
}

TEST_F(Microphone, StalledReadIsCompletedWithSilenceNotStaleSamples)
{
    int16_t block[AUDIO_BLOCK_FRAMES];
    for (int16_t &s : block)
        s = 0x7777;
    // Two reads of 100 frames and then no more: the call returns 200, the real frames, and has to
    // fill the rest of the block with zeros.
    sim_audio_mic_short_reads(100, 2);
    EXPECT_EQ(hal_audio_input_read_block(block), 200);
    EXPECT_GT(peak(block, 200), 0);
    EXPECT_EQ(peak(block + 200, AUDIO_BLOCK_FRAMES - 200), 0);
}

TEST_F(Microphone, ReadErrorGivesAWholeSilentBlock)
{
    int16_t block[AUDIO_BLOCK_FRAMES];
    for (int16_t &s : block)
        s = 0x7777;
    sim_audio_mic_short_reads(300, 1);
    sim_audio_mic_fail_reads(0);
    // Takes the one short read armed above, so it cannot mix with the failure tested next. Its
    // result is of no interest here.
    hal_audio_input_read_block(block);
    sim_audio_mic_fail_reads(1);
    // Loud values again, so the zeros found below must come from the failing call itself.
    for (int16_t &s : block)
        s = 0x7777;
    EXPECT_EQ(hal_audio_input_read_block(block), -1);
    EXPECT_EQ(peak(block, AUDIO_BLOCK_FRAMES), 0);
}

TEST_F(Microphone, RecordMessagesSwitchTheGainOnce)
{
    ASSERT_EQ(EncoderAudioContextInit(), 1);
    // The steps build on each other. The first stop finds no recording and leaves the gain alone,
    // while the stop after a start sets it to 0. A repeated start changes nothing, 502 ends the
    // recording but keeps the gain, and 999 alters neither.
    struct {
        int32_t id;
        int recording, mic_volume;
    } steps[] = {{MSG_AUDIO_REC_STOP, 0, AUDIO_GAIN_ON},
                 {MSG_AUDIO_REC_START, 1, AUDIO_GAIN_ON},
                 {MSG_AUDIO_REC_STOP, 0, 0},
                 {MSG_AUDIO_REC_START, 1, AUDIO_GAIN_ON},
                 {MSG_AUDIO_REC_START, 1, AUDIO_GAIN_ON},
                 {502, 0, AUDIO_GAIN_ON},
                 {999, 0, AUDIO_GAIN_ON}};
    int n = 0;
    for (const auto &s : steps) {
        EncoderAudioHandleMessage(s.id);
        EXPECT_EQ(EncoderAudioIsRecording(), s.recording) << "step " << n;
        EXPECT_EQ(sim_audio_mic_volume(), s.mic_volume) << "step " << n;
        n++;
    }
    EXPECT_EQ(EncoderAudioGetBits(), 16);
    EXPECT_EQ(EncoderAudioGetSampleRate(), 22050);
}

TEST_F(DataQueueTest, PairsOfBlocksBecomeOneAudioUnit)
{
    encoder_param_t table[ENCODER_PARAM_ROWS]{};
    for (encoder_param_t &r : table) {
        r.fps = 30;
        r.width = 320;
        r.height = 240;
        r.bitrate = 512;
        r.gop = 30;
    }
    // Only audio: no capture stream feeds the encoder.
    for (int ch = 0; ch < 4; ch++)
        sim_vpu_set_capture_streaming(ch, false);
    ASSERT_EQ(hal_encoder_set_params(1, table), hal_encoder_fd());
    // 4096 bytes are two audio blocks, so one block alone does not fill a unit.
    ASSERT_EQ(hal_encoder_set_audio_size(4096), 0);
    ASSERT_EQ(hal_encoder_start(), 0);
    int reader = data_queue_pop_open(1);
    ASSERT_GE(reader, 0);
    uint8_t first[AUDIO_BLOCK_BYTES], second[AUDIO_BLOCK_BYTES];
    for (int i = 0; i < AUDIO_BLOCK_BYTES; i++) {
        // The two patterns run in opposite directions with different steps, so swapped blocks or
        // one block stored twice would fail the comparison.
        first[i] = static_cast<uint8_t>(i * 7);
        second[i] = static_cast<uint8_t>(255 - i);
    }
    // Both pushes report 1, also the first, which still waits for its partner.
    EXPECT_EQ(data_queue_push_audio(first, AUDIO_BLOCK_BYTES), 1);
    EXPECT_EQ(data_queue_push_audio(second, AUDIO_BLOCK_BYTES), 1);
    fsh_t f{};
    uint8_t *unit = nullptr;
    bool got = false;
    // Units without audio are skipped. The limit of 200 tries ends the test if the pair never
    // arrives.
    for (int tries = 0; tries < 200 && !got; tries++) {
        data_queue_wait();
        got = pop(reader, &f, &unit) && f.al != 0;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(f.al, 4096u);
    // Audio lies behind the header and the f.vl video bytes, with the block pushed first in front.
    EXPECT_EQ(0, memcmp(unit + FSH_SIZE + f.vl, first, AUDIO_BLOCK_BYTES));
    EXPECT_EQ(0, memcmp(unit + FSH_SIZE + f.vl + AUDIO_BLOCK_BYTES, second, AUDIO_BLOCK_BYTES));
    hal_encoder_stop();
    for (int ch = 0; ch < 4; ch++)
        sim_vpu_set_capture_streaming(ch, true);
}

TEST(Speaker, ClipPlaysWholeBlocksOnly)
{
    platform_select("sim");
    ASSERT_EQ(audio_output_open(), 1);
    // The simulator's frame counter is compared before and after, so frames from earlier playback
    // do not matter.
    long before = sim_audio_speaker_frames();
    std::vector<uint8_t> clip(5000, 0x11);
    audio_output_play_clip(clip.data(), static_cast<long>(clip.size()));
    // 2048 frames of 16 bits are 4096 bytes. The last 904 of the 5000 bytes do not fill a block
    // and are not played.
    EXPECT_EQ(sim_audio_speaker_frames() - before, 2048);
    audio_output_drain();
}

}  // namespace
