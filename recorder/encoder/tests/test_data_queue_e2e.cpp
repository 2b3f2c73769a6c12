// The simulated encoder device producing into the ring (fake payloads),
// started through the recorder's hal calls and read by two readers.
#include <atomic>
#include <thread>

#include "base/qva_time.h"
#include "data_queue_fixture.h"
#include "encoder_rows.h"

namespace {

// Runs the simulated encoder through the hal calls and checks what readers get from the data ring.
// A reader loop pops a unit, decodes its header and tallies breaks in a log of its own, so the two
// reading threads share no counters and the test looks at the second log after its thread is
// joined. The remaining tests use the same device to check a capture stream that is switched off,
// a second audio push while one is held, and the mode value sent to the device. Parameters go in
// before the start, and readers are opened after it.
struct reader_log {
    int units = 0;
    int audio = 0;
    int first_vop[2] = {-1, -1};
    int seq_breaks = 0;
    int fc_breaks = 0;
    int overwritten = 0;
    int last_seq[2] = {-1, -1};
    int last_fc[2] = {-1, -1};
    int32_t last_sec = 0;
    int time_backwards = 0;
};

// The time limit is looked at between pops, so a pop that waits can make the call run past msec. A
// pop that returns 0 has given no header and is simply tried again until the time is up.
void read_for(int reader, uint32_t msec, reader_log *log)
{
    uint32_t start = get_msec_clock();
    while (get_msec_elapsed(start, get_msec_clock()) < msec) {
        uint8_t *header = nullptr;
        if (data_queue_pop(reader, &header) == 0)
            continue;
        fsh_t f{};
        fsh_decode(header, &f);
        log->units++;
        // Equal seconds are normal, as many units fall into one second. The log starts at 0, so
        // the first unit is not counted as a step back.
        if (f.sec < log->last_sec)
            log->time_backwards++;
        log->last_sec = f.sec;
        if (f.al != 0) {
            log->audio++;
        } else if (f.ch < 2) {
            // -1 means that the channel has not been seen yet, so this keeps the type of its very
            // first unit.
            if (log->first_vop[f.ch] < 0)
                log->first_vop[f.ch] = f.vop;
            // The cast makes the expected number wrap like the 8-bit header field: after 255 comes
            // 256, which is 0 as uint8_t and no break.
            if (log->last_seq[f.ch] >= 0 && f.seqnum != static_cast<uint8_t>(log->last_seq[f.ch] + 1))
                log->seq_breaks++;
            // Frames since the I-frame count up within a GOP of 30.
            int want_fc = f.vop == FSH_VOP_I ? 0 : log->last_fc[f.ch] + 1;
            // After fc 28 a unit that is no I-frame must carry 29. After 29 it would need 30,
            // which is a break even if the header says so, because an I-frame was due.
            if (log->last_fc[f.ch] >= 0 && (f.fc != want_fc || want_fc >= 30))
                log->fc_breaks++;
            log->last_seq[f.ch] = f.seqnum;
            log->last_fc[f.ch] = f.fc;
        }
        // Asked after the header fields were used: a unit overwritten while it was being read
        // shows up here and not at the pop.
        if (!data_queue_pop_still_valid(reader))
            log->overwritten++;
    }
}

encoder_param_t row(int fps, uint16_t width, uint16_t height)
{
    return encoder_row(fps, width, height, 1024, 50);
}

TEST_F(DataQueueTest, SimulatedEncoderFeedsTwoReaders)
{
    // Rows 0 and 1 hold the larger picture and rows 2 and 3 the smaller one.
    encoder_param_t table[ENCODER_PARAM_ROWS] = {row(30, 640, 480), row(30, 640, 480), row(30, 320, 240),
                                                 row(30, 320, 240)};
    ASSERT_EQ(hal_encoder_set_params(2, table), hal_encoder_fd());
    ASSERT_EQ(hal_encoder_set_audio_size(4096), 0);
    ASSERT_EQ(hal_encoder_start(), 0);
    int readers[2] = {data_queue_pop_open(3), data_queue_pop_open(3)};
    std::atomic<bool> pushing{true};
    // The block is as large as the audio size set above. One push per 100 ms makes about 20 in two
    // seconds, and the limits 12 and 24 below leave room for late wake-ups and the start.
    std::thread audio([&] {
        uint8_t block[4096] = {};
        while (pushing.load()) {
            hal_encoder_push_audio(block);
            msleep_select(100);
        }
    });
    reader_log logs[2];
    std::thread second(read_for, readers[1], 2000u, &logs[1]);
    read_for(readers[0], 2000, &logs[0]);
    second.join();
    // The audio thread is ended before the encoder is stopped, so no push runs into the stop.
    pushing = false;
    audio.join();
    EXPECT_EQ(hal_encoder_stop(), 0);

    EXPECT_GT(sim_vpu_encoded_units(), 100u);
    for (const reader_log &log : logs) {
        // Two seconds of two 30 fps channels and ten audio blocks a second;
        // the event reader starts without pre-buffer right after start-up and
        // waits up to a GOP for its first I-frames.
        EXPECT_GT(log.units, &log == &logs[0] ? 100 : 50);
        EXPECT_GE(log.audio, 12);
        EXPECT_LE(log.audio, 24);
        EXPECT_EQ(log.first_vop[0], FSH_VOP_I);
        EXPECT_EQ(log.first_vop[1], FSH_VOP_I);
        EXPECT_EQ(log.seq_breaks, 0);
        EXPECT_EQ(log.fc_breaks, 0);
        EXPECT_EQ(log.overwritten, 0);
        EXPECT_EQ(log.time_backwards, 0);
    }
}

TEST_F(DataQueueTest, StoppedCaptureStreamStopsItsChannel)
{
    encoder_param_t table[ENCODER_PARAM_ROWS] = {row(30, 640, 480), row(30, 640, 480), row(30, 320, 240),
                                                 row(30, 320, 240)};
    ASSERT_EQ(hal_encoder_set_params(2, table), hal_encoder_fd());
    // Switched off before the start, so not even a first unit of channel 1 can enter the ring.
    sim_vpu_set_capture_streaming(1, false);
    ASSERT_EQ(hal_encoder_start(), 0);
    int r = data_queue_pop_open(3);
    int rear = 0;
    int front = 0;
    for (int i = 0; i < 30; i++) {
        fsh_t f{};
        ASSERT_TRUE(pop(r, &f));
        (f.ch == 1 ? rear : front)++;
    }
    hal_encoder_stop();
    // The switch belongs to the simulator and not to the encoder, so it is put back for later
    // tests.
    sim_vpu_set_capture_streaming(1, true);
    EXPECT_EQ(rear, 0);
    EXPECT_EQ(front, 30);
    // With the encoder stopped a pop gives up instead of blocking for ever.
    EXPECT_EQ(hal_encoder_wait_data(), -1);
}

TEST_F(DataQueueTest, AudioPushDuringAnotherPushReturnsAtOnce)
{
    ASSERT_EQ(hal_encoder_start(), 0);
    uint8_t block[4096] = {};
    unsigned long before = sim_vpu_audio_requests();
    sim_vpu_hold_audio_push(true);
    // -2 is neither result expected from a push, so a thread that never stored its result cannot
    // pass for success or refusal.
    int first = -2;
    std::thread pusher([&] { first = hal_encoder_push_audio(block); });
    // Waits up to 200 x 5 ms, one second, until the held push is known to be in the device.
    // Without this the second push might come first.
    for (int i = 0; i < 200 && sim_vpu_audio_requests() == before; i++)
        msleep_select(5);
    ASSERT_EQ(sim_vpu_audio_requests(), before + 1);
    EXPECT_EQ(hal_encoder_push_audio(block), -1);
    EXPECT_EQ(sim_vpu_audio_requests(), before + 1) << "the second push never reached the device";
    // The hold must end before the join, since the pusher is still inside its call. After the
    // join, first can be read without a race.
    sim_vpu_hold_audio_push(false);
    pusher.join();
    hal_encoder_stop();
    EXPECT_EQ(first, 0);
}

TEST_F(DataQueueTest, VideoModeOutsidePalAndNtscIsSentAsNtsc)
{
    // Pairs of the mode asked for and the mode the device receives: 1 stays 1, while 2, -1 and 7
    // arrive as 0.
    const int sent[][2] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}, {7, 0}};
    for (const auto &c : sent) {
        ASSERT_EQ(hal_encoder_set_video_mode(c[0]), 0);
        EXPECT_EQ(sim_vpu_video_mode(), c[1]) << "mode " << c[0];
    }
}

}  // namespace
