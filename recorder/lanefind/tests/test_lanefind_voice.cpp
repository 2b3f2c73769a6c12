// The warning-sound player: its three clips, what each request plays on
// the speaker, and the thread serving requests in order until its quit.
#include <cstring>

#include "lane_world.h"
#include "lanefind/lanefind.voice.h"
#include "lanefind/lanefind.voice_clips.h"
#include "proto/wire.h"

namespace {

constexpr long BLOCK_BYTES = 2048;  // 1024 mono 16-bit frames

// Tone frequency from the rising zero crossings in the clip's first beep.
double tone_hz(const voice_clip_t &clip)
{
    // At 22050 Hz, 2000 samples last about 91 ms. A 1000 Hz tone gives about 91 rising crossings
    // there, and one crossing more or less shifts the result by 11 Hz, well inside the 5% the test
    // allows even at 660 Hz.
    const long samples = 2000;  // inside the first beep of every clip
    int rising = 0;
    for (long i = 1; i < samples; i++)
        rising += static_cast<int16_t>(wire_get_u16(clip.data + 2 * (i - 1))) < 0 &&
                  static_cast<int16_t>(wire_get_u16(clip.data + 2 * i)) >= 0;
    return rising * 22050.0 / samples;
}

TEST(VoiceClips, LengthsBlocksAndDistinctTones)
{
    struct {
        voice_clip_id_t id;
        long bytes;
        // Integer division drops a partial last block: 65084 / 2048 gives 31 with 1596 bytes left
        // over, while 75776 is exactly 37 blocks.
        long whole_blocks;
        double hz;
    } const cases[] = {
        {VOICE_CLIP_WARNING, 65084, 31, 1000},
        {VOICE_CLIP_WARNING_SECOND, 75776, 37, 1500},
        {VOICE_CLIP_PROMPT, 69212, 33, 660},
    };
    for (const auto &c : cases) {
        const voice_clip_t clip = voice_clip(c.id);
        ASSERT_NE(clip.data, nullptr) << c.id;
        EXPECT_EQ(clip.bytes, c.bytes) << c.id;
        EXPECT_EQ(clip.bytes / BLOCK_BYTES, c.whole_blocks) << c.id;
        EXPECT_NEAR(tone_hz(clip), c.hz, c.hz * 0.05) << c.id;
        EXPECT_EQ(wire_get_u16(clip.data), 0) << "starts silent, no click: " << c.id;
    }
    // The count value itself must yield null data instead of a clip.
    EXPECT_EQ(voice_clip(VOICE_CLIPS).data, nullptr);
}

class VoicePlayer : public LaneWorld {
protected:
    // The clips' whole blocks, one after the other, as the speaker gets them.
    static std::vector<uint8_t> played(std::initializer_list<voice_clip_id_t> ids)
    {
        std::vector<uint8_t> out;
        for (voice_clip_id_t id : ids) {
            const voice_clip_t clip = voice_clip(id);
            // Dividing before multiplying rounds down to a block boundary, so a clip's tail
            // shorter than 2048 bytes is left out of the expected sound.
            out.insert(out.end(), clip.data, clip.data + clip.bytes / BLOCK_BYTES * BLOCK_BYTES);
        }
        return out;
    }

    // Counts messages of every type in the queue, not just the player's. A failed msgctl also
    // gives 0, so only a nonzero count proves anything.
    static msgqnum_t queued()
    {
        msqid_ds state{};
        return msgctl(plat_msgget(MSGQ_KEY, 0), IPC_STAT, &state) == 0 ? state.msg_qnum : 0;
    }
};

TEST_F(VoicePlayer, EachRequestPlaysItsClipsInWholeBlocks)
{
    // Value 1 plays both clips, 0 and 2 one each. Values outside 0 to 2 and unknown ids are silent
    // but must still return 1; only the quit returns 0.
    struct {
        const char *name;
        int32_t id;
        int32_t value;
        int keeps_running;
        std::vector<uint8_t> sound;
    } const cases[] = {
        {"warning 0", MSG_AUDIO_PLAY_WARNING, 0, 1, played({VOICE_CLIP_WARNING})},
        {"warning 1", MSG_AUDIO_PLAY_WARNING, 1, 1, played({VOICE_CLIP_WARNING, VOICE_CLIP_WARNING_SECOND})},
        {"warning 2", MSG_AUDIO_PLAY_WARNING, 2, 1, played({VOICE_CLIP_WARNING_SECOND})},
        {"warning 3", MSG_AUDIO_PLAY_WARNING, 3, 1, {}},
        {"warning -1", MSG_AUDIO_PLAY_WARNING, -1, 1, {}},
        {"clip", MSG_AUDIO_PLAY_CLIP, 7, 1, played({VOICE_CLIP_PROMPT})},
        {"unknown id", MSG_AUDIO_PLAY_WARNING + 2, 0, 1, {}},
        {"quit", MSG_AUDIO_PLAY_QUIT, 0, 0, {}},
    };
    for (const auto &c : cases) {
        // Each case starts without earlier output, otherwise the silent cases would be compared
        // with the previous case's sound.
        std::filesystem::remove(root + "/sim/speaker.raw");
        msgq_msg_t msg{};
        msg.mtype = MSGQ_VOICE_PLAY;
        msg.id = c.id;
        msg.value = c.value;
        EXPECT_EQ(play_audio_request(&msg), c.keeps_running) << c.name;
        EXPECT_TRUE(speaker_bytes() == c.sound)
            << c.name << ": " << speaker_bytes().size() << " bytes played";
    }
}

TEST_F(VoicePlayer, ThreadPlaysQueuedRequestsInOrderAndLeavesWhatFollowsItsQuit)
{
    // Everything is queued before the thread starts, so the order is fixed. Value 3 plays nothing
    // and shows that a silent request does not stop the ones behind it.
    for (int32_t value : {0, 2, 3})
        ASSERT_EQ(msgq_send_value(MSGQ_VOICE_PLAY, MSG_AUDIO_PLAY_WARNING, value, 0), 0);
    ASSERT_EQ(send_play_audio_close(), 1);
    ASSERT_EQ(msgq_send_value(MSGQ_VOICE_PLAY, MSG_AUDIO_PLAY_WARNING, 0, 0), 0);
    ASSERT_EQ(init_play_audio_manager(), 1);

    const std::vector<uint8_t> expected = played({VOICE_CLIP_WARNING, VOICE_CLIP_WARNING_SECOND});
    // Five messages were queued. A count of 1 means the three warnings and the quit have been
    // taken.
    EXPECT_TRUE(sim_wait_until([&] { return queued() == 1; }, 10000));
    // The request after the quit stays queued: a running player would take it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(queued(), 1);
    EXPECT_TRUE(speaker_bytes() == expected) << speaker_bytes().size() << " bytes played";
    // Checking the id shows that the message left over is the late warning and not the quit.
    const auto left = receive(MSGQ_VOICE_PLAY, 0);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->id, MSG_AUDIO_PLAY_WARNING);
}

}  // namespace
