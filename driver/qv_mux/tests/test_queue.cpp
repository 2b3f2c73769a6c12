// Capture queue, display queue and pacing rules.
#include "mux_fixture.h"

#include <set>

namespace qv_mux::test {
namespace {

// Follows frames through the module's two queues: a push stores a frame in the capture queue,
// queueing_pass composes a waiting entry with the scaler into the display queue, and display_pass
// puts a composed slot on RDMA channel 2 at the paced rate. Most cases call these passes by hand,
// so the counts between two steps are exact. Some write the queue fields directly to reach states
// such as a wrap or a mismatch. The start state is display on, live mode, channel 2 as full
// picture and channel 3 as PIP.
class Queue : public MuxTest {
protected:
    void SetUp() override
    {
        MuxTest::SetUp();
        display_on();
        layout(0, 2, 3);
        io(IOCTL_SET_MUX_LIVE);
        // Cleared last, so that checks of the log see messages of the test body and none from this
        // set-up.
        os().clear_log();
    }
    // Full-channel frames that pass the 720 build's keep table.
    void push_full(int n, int w = 64, int h = 48)
    {
        for (int i = 0; i < n; i++) {
            // When the next table entry is 0 the module ignores the coming frame, so one extra
            // frame is spent on it and the push below gets through. This relies on no two
            // neighbouring entries being 0.
            if (is720() && mux_keep_table[(dev().mux_keep_idx + 1) % MUX_KEEP_LEN] == 0)
                push(frame(2, w, h));
            push(frame(2, w, h));
        }
    }
};

TEST_P(Queue, DisplayOffIgnoresFramesAndCountsNothing)
{
    io(IOCTL_SET_MUX_DISP_ONOFF, 0);
    push(frame(2, 64, 48));
    push(frame(3, 64, 48));
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(dev().mux_cnt[0] + dev().mux_cnt[1], 0);
}

TEST_P(Queue, PipFrameWaitsForTheFullFrameOfItsEntry)
{
    layout(1, 2, 3);
    mux_frame_t pip = frame(3, 32, 24);
    push(pip);
    EXPECT_EQ(queued(), 0);
    // The arrived mask has one bit per channel: channel 3 alone gives 1 << 3 = 8. The full frame
    // commits the entry and clears the mask for the next one.
    EXPECT_EQ(dev().queue.arrived, 1u << 3);
    push_full(1);
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(dev().queue.arrived, 0u);
    soc().clear_calls();
    mux->queueing_pass();
    auto calls = soc().scaler_calls();
    // One scaler call per picture, the full channel first, so that the PIP is drawn on top of it.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].src[0], pip.y_addr);
}

TEST_P(Queue, FourthFrameDropsTheOldestAndStaysUncommitted)
{
    push_full(3);
    ASSERT_EQ(queued(), 3);
    int pop = dev().queue.pop;
    push_full(1);
    // The fourth frame costs the oldest entry, so the count goes from 3 to 2, and its own entry is
    // not counted until a further frame commits it. The ring has 6 places, hence the modulo: a pop
    // index of 5 goes on to 0.
    EXPECT_EQ(queued(), 2);
    EXPECT_EQ(dev().queue.pop, (pop + 1) % 6);
    EXPECT_EQ(dev().stats.dropped, 1u);
    push_full(1);  // replaces the uncommitted frame and commits
    EXPECT_EQ(queued(), 3);
    EXPECT_EQ(dev().stats.overwritten, 1u);
}

TEST_P(Queue, PipLayoutWithSilentPipCameraShowsTheFullChannel)
{
    layout(1, 2, 3);
    push_full(2);
    EXPECT_EQ(queued(), 2);
    mux->queueing_pass();
    EXPECT_EQ(shown(), 1);
}

TEST_P(Queue, KeepTableThinsFullChannelIn720Only)
{
    for (int i = 0; i < 60; i++) {
        push(frame(2, 16, 16));
        // Draining at 3 keeps the full-queue drop out of this test, and clearing the display count
        // below keeps the composer from stopping at its limit.
        if (queued() == 3)
            mux->queueing_pass();
        dev().disp_out.valid = 0;
    }
    // The 720 build ignores 10 of 60 full-channel frames, one in six on average.
    EXPECT_EQ(dev().stats.ignored, is720() ? 10u : 0u);
    for (int i = 0; i < 30; i++)
        push(frame(3, 16, 16));  // PIP channel bypasses the table
    EXPECT_EQ(dev().stats.ignored, is720() ? 10u : 0u);
    int idx = dev().mux_keep_idx;
    io(IOCTL_SET_MUX_LIVE);
    // A switch to live mode resets the queues but leaves the position in the keep table, so the
    // thinning pattern goes on where it was.
    EXPECT_EQ(dev().mux_keep_idx, idx);
}

TEST_P(Queue, ComposerKeepsAtMostTwoOrThreeWaiting)
{
    struct {
        const char *name;
        bool playback;
        int limit;
    } table[] = {{"live", false, 3}, {"playback", true, 4}};
    // Live has to come first, since the playback row changes the mode and nothing changes it back.
    for (auto &t : table) {
        if (t.playback) {
            io(IOCTL_SET_MUX_DEC);
            dev().mux_dec_mode = 1;
        }
        int ch = t.playback ? 0 : 2;
        for (int i = 0; i < 8; i++) {
            if (is720() && !t.playback && mux_keep_table[(dev().mux_keep_idx + 1) % MUX_KEEP_LEN] == 0)
                push(frame(ch, 16, 16));
            push(frame(ch, 16, 16));
            mux->queueing_pass();
        }
        // Eight rounds without any display pass would pile up eight slots; the composer stops at 3
        // in live mode and at 4 in playback.
        EXPECT_EQ(shown(), t.limit) << t.name;
    }
}

// Vsync counts of one window at which a display slot is used.
std::vector<int> slots(QvMux &m, int fps)
{
    mux_dev &d = m.dev();
    std::vector<int> used;
    d.mux_fps = fps;
    d.mux_win_vsync = 0;
    d.mux_win_shown = 0;
    // 62 passes make one whole window: the count runs from 1 to 61 and the last pass sets it back
    // to 0.
    for (int i = 0; i < 62; i++) {
        int before = d.mux_win_shown;
        m.display_pass();
        // Comparing with before + 1 leaves out the last pass, where the shown count falls back to
        // 0.
        if (d.mux_win_shown == before + 1)
            used.push_back(d.mux_win_vsync);
    }
    return used;
}

TEST_P(Queue, PacingUsesExactlyFpsSlotsPerWindow)
{
    // At 30 frames every second vsync is used, in two halves: 1 + 14 * 2 = 29 ends the first, and
    // the second runs from 32 to 32 + 14 * 2 = 60.
    std::vector<int> at30 = slots(*mux, 30);
    ASSERT_EQ(at30.size(), 30u);
    EXPECT_EQ(at30[0], 1);
    EXPECT_EQ(at30[14], 29);
    EXPECT_EQ(at30[15], 32);
    EXPECT_EQ(at30[29], 60);
    // At 20 frames the step is 3: 1 + 9 * 3 = 28, then a new start at 32 and 32 + 9 * 3 = 59.
    std::vector<int> at20 = slots(*mux, 20);
    ASSERT_EQ(at20.size(), 20u);
    EXPECT_EQ(at20[1], 4);
    EXPECT_EQ(at20[9], 28);
    EXPECT_EQ(at20[10], 32);
    EXPECT_EQ(at20[19], 59);
    // 30 + 20 slots came up with an empty display queue, and each one is reported as a missing
    // capture.
    EXPECT_EQ(soc().nocapture_calls(), 50);
}

TEST_P(Queue, DisplayShowsQueuedFramesInOrder)
{
    for (int i = 0; i < 3; i++) {
        push_full(1);
        mux->queueing_pass();
    }
    ASSERT_EQ(shown(), 3);
    // The addresses are noted from the pop index onwards before any display pass, because showing
    // a slot moves that index.
    std::vector<uint32_t> expect;
    for (int k = 0; k < 3; k++)
        expect.push_back(dev().disp_out.slot[(dev().disp_out.pop + k) % 6].y);
    std::vector<uint32_t> seen;
    // Pacing leaves some passes without a new picture, so there are more passes than frames, and a
    // frame counts as shown when the base registers were written.
    for (int i = 0; i < 10 && seen.size() < 3; i++) {
        int before = soc().rdma(2).base_writes;
        mux->display_pass();
        if (soc().rdma(2).base_writes != before)
            seen.push_back(soc().rdma(2).base[0]);
    }
    EXPECT_EQ(seen, expect);
    EXPECT_TRUE(soc().rdma(2).enabled);
    EXPECT_EQ(std::set<uint32_t>(seen.begin(), seen.end()).size(), 3u);
}

TEST_P(Queue, WindowEndTrimsOneFrameAndWraps)
{
    mux_disp_out &o = dev().disp_out;
    // The numbers fit together: pop 5 plus 4 waiting is 9, and modulo 6 that is push 3. The quota
    // of 1 frame is already used up, so the frame that leaves at the window end is trimmed, not
    // shown.
    o.push = 3;
    o.pop = 5;
    o.valid = 4;
    dev().mux_fps = 1;
    dev().mux_win_vsync = 61;
    dev().mux_win_shown = 1;
    mux->display_pass();
    EXPECT_EQ(o.pop, 0);
    EXPECT_EQ(o.valid, 3);
    EXPECT_EQ(dev().mux_win_vsync, 0);
}

TEST_P(Queue, InconsistentQueuesAreResetAndDisplayResumes)
{
    // Equal indices in a ring of 6 mean an empty or a full queue, so a count of 2 contradicts
    // them. The vsync count of 61 makes the next pass the one that closes the window.
    dev().disp_out.valid = 2;  // push == pop with frames waiting
    dev().mux_win_vsync = 61;
    uint64_t before = os().slept_ms();
    mux->display_pass();
    EXPECT_EQ(dev().disp_out.valid, 0);
    EXPECT_EQ(dev().mux_disp_on, 1);
    EXPECT_EQ(os().slept_ms() - before, 100u);
}

TEST_P(Queue, BothOutputsOffDiscardsComposedFrames)
{
    push_full(1);
    mux->queueing_pass();
    ASSERT_EQ(shown(), 1);
    io(IOCTL_SET_MUX_LCD_ONOFF, 0);
    push_full(1);
    mux->queueing_pass();
    EXPECT_TRUE(os().logged("display off\n"));
    mux->display_pass();
    EXPECT_EQ(shown(), 0);
}

TEST_P(Queue, PlaybackWaitIsBoundedAndSkipsLiveFrames)
{
    io(IOCTL_SET_MUX_DEC);
    for (int i = 0; i < 2; i++)
        push(frame(0, 16, 16));
    // Read after the first two pushes, since the second may already wait for the first to be
    // taken; only the third push is measured.
    uint64_t before = os().slept_ms();
    push(frame(0, 16, 16));  // nobody drains: the wait gives up
    EXPECT_EQ(os().slept_ms() - before, uint64_t(MUX_PLAYBACK_WAIT_MS));
    layout(0, 0, 2);
    before = os().slept_ms();
    push(frame(2, 16, 16));  // a live frame never waits
    EXPECT_EQ(os().slept_ms() - before, 0u);
    int calls = 0;
    // The hook runs on each simulated sleep. Turning the display off in the fifth one must end the
    // wait at once, which gives 5 ms in steps of 1 ms.
    os().on_sleep = [&](unsigned) {
        if (++calls == 5)
            dev().mux_disp_on = 0;
    };
    before = os().slept_ms();
    push(frame(0, 16, 16));
    // The hook refers to local variables of this test, so it has to go before they do.
    os().on_sleep = nullptr;
    EXPECT_EQ(os().slept_ms() - before, 5u);
}

TEST_P(Queue, PlaybackWaitEndsWhenTheDisplayCatchesUp)
{
    io(IOCTL_SET_MUX_DEC);
    push(frame(0, 16, 16));
    int calls = 0;
    os().on_sleep = [&](unsigned) {
        // The third sleep empties the queue, so the waiting push goes on after 3 ms and its frame
        // becomes the one entry left.
        if (++calls == 3)
            mux->queueing_pass();
    };
    uint64_t before = os().slept_ms();
    push(frame(0, 16, 16));
    os().on_sleep = nullptr;
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(os().slept_ms() - before, 3u);
}

TEST_P(Queue, ZoomRedrawsTheCurrentFrameWithoutNewFrames)
{
    push_full(1);
    mux->queueing_pass();
    soc().clear_calls();
    // Takes a 32 x 24 part of the 64 x 48 frame and puts it on 400 x 240 of the screen.
    mux_rect_pair p = {{0, 0, 32, 24}, {0, 0, 400, 240}};
    io(IOCTL_SET_MUX_ZOOM, &p);
    mux->queueing_pass();
    auto calls = soc().scaler_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].src_r, 32);
    EXPECT_EQ(calls[0].dst_b, 240);
    EXPECT_EQ(dev().mux_redraw, 0u);
}

TEST_P(Queue, EmptyEntryIsDroppedAndLogged)
{
    layout(0, 2, 3);
    // Claims one committed entry although no frame was stored in it. The composer has to step over
    // it, or it would meet the same empty entry in each pass.
    dev().queue.valid = 1;
    dev().queue.push = 1;
    mux->queueing_pass();
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(dev().queue.pop, 1);
    EXPECT_TRUE(os().logged("MUX-DEBUG : MUX Error Capture Null!!!!\n"));
}

TEST_P(Queue, ResetsClearStaleSlots)
{
    layout(1, 2, 3);
    // Leaves a PIP frame in an entry that is not committed. After the reset, the full frame must
    // be composed alone; a second scaler call would show that the old frame survived.
    push(frame(3, 16, 16));
    io(IOCTL_SET_MUX_LIVE);
    push_full(1);
    soc().clear_calls();
    mux->queueing_pass();
    EXPECT_EQ(soc().scaler_calls().size(), 1u) << "stale PIP frame composed after a reset";
}

INSTANTIATE_TEST_SUITE_P(Builds, Queue, testing::Values(Build::B720, Build::B1080), build_name);

}  // namespace
}  // namespace qv_mux::test
