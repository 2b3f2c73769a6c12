// The playback manager on the simulated board: what the GUI is told and
// when, what reaches the decoder and the mux, and the pause, seek, switch
// and replace sequences with the edge cases of the state table.
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "hal/velko/tests/capture_fixture.h"
#include "playback/playback.manager.h"
#include "playback/playback.state.h"
#include "playback_fixture.h"
#include "sim/vpu_device.h"
#include "system/core/system.config.h"
#include "system/core/system.msgq.h"

namespace {

// Equality covers both the id and the value, so a test can compare the whole seen vector and
// thereby check the order and the number of notices too.
struct notice {
    int32_t id;
    int32_t value;
    bool operator==(const notice &o) const { return id == o.id && value == o.value; }
};

// Lets a failed EXPECT_EQ on notices print the ids and values instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const notice &n)
{
    return os << "{" << n.id << ", " << n.value << "}";
}

class Playback : public CaptureRoot {
protected:
    void SetUp() override
    {
        CaptureRoot::SetUp();
        // The process id shifted left by 8 leaves the low byte free for 0x66, so two test
        // processes running at once get different offsets: pid 1000 gives 256000 + 102 = 256102.
        // It has to be set before msgq_init() below.
        setenv("SIM_IPC_KEY_OFFSET", std::to_string((static_cast<long>(getpid()) << 8) + 0x66).c_str(), 1);
        ASSERT_EQ(msgq_init(), 1);
        // Starts with an empty GUI queue, because the tests compare the exact list of notices
        // received.
        msgq_flush(MSGQ_UI);
        config_set_default();
        init_720p();
        init_playback();
        // The card directory that card() points into; the recordings of each test are written
        // here.
        fs::create_directories(fs::path(root) / "mnt/SD0/Drive");
        fs::create_directories(fs::path(root) / "sim");
        fs::create_directories(fs::path(root) / "proc/sys/vm");
    }

    void TearDown() override
    {
        // Stopped first, while the message queue still exists, because a stop sends
        // MSG_UI_PLAYER_STOP even when nothing is playing.
        playback_stop();
        // RawStreamFile sets this to 0, and the setting has to be back at 1 for whichever test
        // runs next in the same process.
        get_system_config()->RecMan.bAVI = 1;
        // System V queues outlive the process that made them, so the queue is removed by hand. The
        // flags of 0 only look it up: if it does not exist, none is created just to be removed.
        int qid = plat_msgget(MSGQ_KEY, 0);
        if (qid >= 0)
            msgctl(qid, IPC_RMID, nullptr);
        unsetenv("SIM_IPC_KEY_OFFSET");
        CaptureRoot::TearDown();
    }

    // Notices for the GUI until one with id arrives (included), at most
    // limit_ms; everything else received is kept in seen.
    bool wait_notice(int32_t id, int limit_ms, int32_t *value = nullptr)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (std::chrono::steady_clock::now() < end) {
            msgq_msg_t m{};
            if (msgq_recv(&m, MSGQ_UI, 1) <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // Recorded before the id is compared, so the notice waited for is the last element of
            // seen. Nothing here empties seen; a test that compares a second sequence clears it
            // first.
            seen.push_back({m.id, m.value});
            if (m.id == id) {
                if (value)
                    *value = m.value;
                return true;
            }
        }
        return false;
    }

    // The first 32-bit word of each mux call with this request, in call order. Calls with fewer
    // than 4 argument bytes are left out, which keeps the read inside the buffer.
    static std::vector<uint32_t> mux_values(unsigned request)
    {
        std::vector<uint32_t> out;
        for (const mux_call &c : calls())
            if (c.request == request && c.arg.size() >= 4)
                out.push_back(wire_get_u32(c.arg.data()));
        return out;
    }

    // Polls every 10 ms, so the default of 5000 means up to 500 tries and one last check after
    // them. Time spent inside done is not counted, so the real wait can be longer than limit_ms.
    static bool eventually(const std::function<bool()> &done, int limit_ms = 5000)
    {
        for (int waited = 0; waited < limit_ms; waited += 10) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    // Skips the leading slash, since joining an absolute path with / would discard root.
    // "/mnt/SD0/Drive/front.avi" becomes mnt/SD0/Drive/front.avi below root. Playback calls take
    // the card path, while file helpers need this host path.
    fs::path card(const char *path) const { return fs::path(root) / (path + 1); }

    std::vector<notice> seen;
};

const char *const kFront = "/mnt/SD0/Drive/front.avi";
const char *const kBoth = "/mnt/SD0/Drive/both.avi";

TEST_F(Playback, PlaysEveryFrontFrameOnceAndEndsOnce)
{
    ASSERT_TRUE(write_recording(kBoth, {2, true, false, 40}));
    // The decoder's counter is compared as a difference, so frames pushed before this point do not
    // matter.
    const unsigned long pushed = sim_vpu_decoder_pushed();
    EXPECT_EQ(playback_play_file(kBoth), 0);
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_FPS, 2000));
    // The frame count is told before the rate, so once the rate has arrived both notices must be
    // in seen, and nothing else.
    EXPECT_EQ(seen, (std::vector<notice>{{MSG_UI_PLAYER_FRAMES, 40}, {MSG_UI_PLAYER_FPS, 30}}));
    EXPECT_EQ(mux_values(IOCTL_SET_MUX_FPS), std::vector<uint32_t>{30});
    EXPECT_EQ(mux_values(IOCTL_SET_MUX_DISP_ONOFF), std::vector<uint32_t>{1});
    bool playback_mode = false;
    for (const mux_call &c : calls())
        playback_mode |= c.request == IOCTL_SET_MUX_DEC;
    EXPECT_TRUE(playback_mode);
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_END, 10000));
    // The file has two cameras with the front shown. A count of 80 would mean that rear frames
    // reached the decoder as well.
    EXPECT_EQ(sim_vpu_decoder_pushed() - pushed, 40u) << "every front frame, none of the rear";
    // The playback stays, with its files closed, until it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(wait_notice(MSG_UI_PLAYER_END, 0)) << "the end is told once";
    EXPECT_EQ(playback_get_state(), PLAY_STATE_PLAY);
    // After the end the state still reads as playing, so the position of -1 is what shows that no
    // file is open.
    EXPECT_EQ(playback_get_position(), -1);
    EXPECT_EQ(playback_stop(), 1);
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_STOP, 1000));
    EXPECT_EQ(playback_get_state(), -1);
    // calls() still holds the earlier entry, so the list reads 1 for the start and 0 for the stop.
    EXPECT_EQ(mux_values(IOCTL_SET_MUX_DISP_ONOFF), (std::vector<uint32_t>{1, 0}));
    // The page cache is dropped through the board, never on the host.
    std::ifstream journal(fs::path(root) / "sim/journal.log");
    std::string text((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("echo 1 > /proc/sys/vm/drop_caches"), std::string::npos);
}

// The GUI is told the main header's frame count, never more than the
// front frames the index holds.
TEST_F(Playback, FrameCountIsClampedToTheIndex)
{
    ASSERT_TRUE(write_recording(kBoth, {2, true, false, 40}));
    // In the RIFF layout this is 12 bytes of RIFF header, 12 of the LIST header, 8 of the avih
    // chunk header and 16 for the four 32-bit fields before the total frame count: 12 + 12 + 8 +
    // 16 = 48.
    constexpr size_t AVIH_TOTAL_FRAMES_OFFSET = 48;
    struct {
        uint32_t header;
        // The index holds 40 front frames throughout. The first two header values would be
        // negative as a signed 32-bit number, 41 is just too many, 40 is the boundary, and 25 is
        // below it and is told unchanged.
        int32_t told;
    } const cases[] = {{0xFFFFFFFFu, 40}, {0x80000000u, 40}, {41, 40}, {40, 40}, {25, 25}};
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes = read_bytes(card(kBoth));
        wire_put_u32(bytes.data() + AVIH_TOTAL_FRAMES_OFFSET, c.header);
        write_bytes(card(kBoth), bytes);
        playback_play_file(kBoth);
        int32_t told = 0;
        EXPECT_TRUE(wait_notice(MSG_UI_PLAYER_FRAMES, 2000, &told)) << c.header;
        EXPECT_EQ(told, c.told) << "header count " << c.header;
        playback_stop();
        // The stop notice is taken off the queue before the file is rewritten, so each round
        // begins with the previous playback gone.
        ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_STOP, 1000));
    }
}

TEST_F(Playback, PositionWhileAStartHoldsThePlaybackIsUnknown)
{
    ASSERT_TRUE(write_recording(kBoth, {2, true, false, 40}));
    // A fresh start waits for the decoder to take the new picture size.
    std::thread start([] { playback_play_file(kBoth); });
    EXPECT_TRUE(eventually([] { return playback_get_state() >= 0; }));
    EXPECT_EQ(playback_get_position(), -1);
    // Joined before the next ASSERT, because an ASSERT that returned with the thread still
    // joinable would end the process.
    start.join();
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_FPS, 2000));
    EXPECT_TRUE(eventually([] { return playback_get_position() >= 0; }));
}

TEST_F(Playback, CallsWithoutAPlayback)
{
    // Stopping nothing still succeeds and still sends the notice, so a GUI waiting for it is not
    // left hanging. The other calls are refused, playback_set_state() with 0 and the rest with -1.
    EXPECT_EQ(playback_stop(), 1);
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_STOP, 1000));
    EXPECT_EQ(playback_get_state(), -1);
    EXPECT_EQ(playback_set_state(PLAY_STATE_PAUSE), 0);
    EXPECT_EQ(playback_get_state(), -1);
    EXPECT_EQ(playback_switch_channel(), -1);
    EXPECT_EQ(playback_seek_percent(50), -1);
    EXPECT_EQ(playback_get_position(), -1);
    EXPECT_EQ(playback_open_next(kFront), -1);
}

TEST_F(Playback, AFileThatCannotBePlayedLeavesThePlaybackRunning)
{
    ASSERT_TRUE(write_recording(kFront, {1, true, false, 20}));
    std::vector<uint8_t> bytes = read_bytes(card(kFront));
    // Only the leading RIFF tag is overwritten; the remainder of the file stays a valid recording,
    // so the tag alone decides the refusal.
    memcpy(bytes.data(), "JUNK", 4);
    write_bytes(card("/mnt/SD0/Drive/junk.avi"), bytes);
    struct bad_case {
        const char *name;
        const char *path;
    } cases[] = {{"missing", "/mnt/SD0/Drive/none.avi"}, {"not an AVI", "/mnt/SD0/Drive/junk.avi"}};
    for (const bad_case &c : cases) {
        // Drops the stop notice of the previous case, which would otherwise come first in the
        // comparison below.
        seen.clear();
        playback_play_file(c.path);
        ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_FPS, 2000)) << c.name;
        // A rate of -1 is how the GUI learns of the failure. No frame count precedes it, unlike in
        // a successful start.
        EXPECT_EQ(seen, (std::vector<notice>{{MSG_UI_PLAYER_FPS, -1}})) << c.name;
        EXPECT_TRUE(eventually([] { return playback_get_state() == PLAY_STATE_PLAY; })) << c.name;
        EXPECT_EQ(playback_set_state(3), 0) << c.name;
        playback_stop();
        ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_STOP, 1000)) << c.name;
    }
}

// Pause holds the frames back; seek needs the play state, an AVI file, a
// percent of 2..98 and a key frame of the shown channel from there on.
TEST_F(Playback, PauseAndSeekRules)
{
    ASSERT_TRUE(write_recording(kFront, {1, true, false, 240}));
    playback_play_file(kFront);
    ASSERT_TRUE(eventually([] { return playback_get_state() == PLAY_STATE_PLAY; }));
    ASSERT_TRUE(eventually([] { return sim_vpu_decoder_pushed() > 0; }));
    EXPECT_EQ(playback_set_state(PLAY_STATE_PAUSE), 1);
    EXPECT_EQ(playback_seek_percent(50), -1) << "refused while paused";
    // Gives frames already on their way time to reach the decoder before the count is taken;
    // without it a late frame would look like one played during the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const unsigned long paused_at = sim_vpu_decoder_pushed();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim_vpu_decoder_pushed(), paused_at) << "no frame while paused";
    EXPECT_EQ(playback_set_state(PLAY_STATE_PLAY), 1);
    ASSERT_TRUE(eventually([&] { return sim_vpu_decoder_pushed() > paused_at; }));
    // 1 and 99 lie just outside the accepted range of 2 to 98. The playback is running again here,
    // so the percentage is what gets refused.
    for (int refused : {1, 99, 0, 100})
        EXPECT_EQ(playback_seek_percent(refused), -1) << refused;
    EXPECT_EQ(playback_seek_percent(50), 0);
    const int at = playback_get_position();
    // The position is a percentage. A seek lands on a key frame near the target rather than
    // exactly on it, and playback moves on before the position is read, hence a window around 50.
    EXPECT_GE(at, 40);
    EXPECT_LE(at, 65);
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_END, 10000));
    EXPECT_EQ(playback_seek_percent(50), -1) << "the file has ended";
}

TEST_F(Playback, SeekPastTheShownChannelsLastKeyFrameChangesNothing)
{
    // Front key frames at 0, 15 ... 105, and four rear ones after them.
    ASSERT_TRUE(write_recording(kBoth, {2, true, false, 120, 4}));
    playback_play_file(kBoth);
    ASSERT_TRUE(eventually([] { return sim_vpu_decoder_pushed() > 0 && playback_get_state() == 1; }));
    const int before = playback_get_position();
    // 98 percent of 120 frames is about frame 117, beyond the last front key frame at 105. The
    // rear key frames that follow must not be taken as a target while the front is shown.
    EXPECT_EQ(playback_seek_percent(98), -1);
    // Playback continues between the two readings, so the position may move a little. The margin
    // of 20 allows for that and still catches a jump towards 98.
    EXPECT_LE(playback_get_position() - before, 20) << "no jump";
    EXPECT_EQ(playback_get_state(), PLAY_STATE_PLAY);
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_END, 10000)) << "playback goes on";
}

TEST_F(Playback, SeekInAFileWithoutAudioReturnsAtOnce)
{
    ASSERT_TRUE(write_recording(kFront, {1, false, true, 120}));
    playback_play_file(kFront);
    ASSERT_TRUE(eventually([] { return sim_vpu_decoder_pushed() > 0 && playback_get_state() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(playback_seek_percent(50), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    std::cout << "seek without audio took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    // Reaching the end shows that the video reader carried on after the seek with no audio stream
    // beside it.
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_END, 10000));
}

// A one-camera file refuses a switch; a two-camera file alternates, one
// change at a time, and a new two-camera file keeps the rear shown.
TEST_F(Playback, SwitchAndReplace)
{
    ASSERT_TRUE(write_recording(kFront, {1, true, false, 300}));
    ASSERT_TRUE(write_recording(kBoth, {2, true, false, 300}));
    playback_play_file(kFront);
    ASSERT_TRUE(eventually([] { return playback_get_state() == PLAY_STATE_PLAY; }));
    EXPECT_EQ(playback_switch_channel(), -1) << "one camera";

    seen.clear();
    // Starts the second file without stopping the first. The list checked below has no stop notice
    // in it, and the state stays at playing.
    EXPECT_EQ(playback_play_file(kBoth), 0);
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_FPS, 3000));
    EXPECT_EQ(seen, (std::vector<notice>{{MSG_UI_PLAYER_FRAMES, 300}, {MSG_UI_PLAYER_FPS, 30}}));
    EXPECT_EQ(playback_get_state(), PLAY_STATE_PLAY);
    EXPECT_EQ(playback_switch_channel(), 0);
    // Well within the 3 s that a switch takes to settle, so the second request meets a change
    // still under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(playback_switch_channel(), -1) << "a change is in progress";
    int32_t channel = -1;
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_SWITCH_CFM, 6000, &channel));
    EXPECT_EQ(channel, 1);

    seen.clear();
    EXPECT_EQ(playback_open_next(kBoth), 0);
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_FPS, 3000));
    EXPECT_EQ(seen, (std::vector<notice>{{MSG_UI_PLAYER_FRAMES, 300}, {MSG_UI_PLAYER_FPS, 30}}));
    // A return to the front, or a fresh change to the rear, would show up here as another
    // confirmation.
    EXPECT_FALSE(wait_notice(MSG_UI_PLAYER_SWITCH_CFM, 300)) << "the rear stays shown";
    const unsigned long pushed = sim_vpu_decoder_pushed();
    EXPECT_TRUE(eventually([&] { return sim_vpu_decoder_pushed() > pushed; })) << "rear frames";
    // Switching alternates, so a confirmed channel of 0 also proves that the rear was still the
    // shown channel after the file was replaced.
    EXPECT_EQ(playback_switch_channel(), 0);
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_SWITCH_CFM, 6000, &channel));
    EXPECT_EQ(channel, 0);
}

// The video reader waits 3 s to settle a camera switch and passes through
// a pause of its own; a pause or a stop that comes during that wait is
// kept, and the stop's joins end.
TEST_F(Playback, PauseOrStopDuringASwitchIsKept)
{
    ASSERT_TRUE(write_recording(kBoth, {2, true, false, 300}));
    playback_play_file(kBoth);
    ASSERT_TRUE(eventually([] { return playback_get_state() == PLAY_STATE_PLAY; }));
    // True while the reader is inside its settling wait. The pause and the stop below are held
    // back until then so that they fall into that wait.
    auto settling = [] { return play_module().switching.load() == 1; };

    ASSERT_EQ(playback_switch_channel(), 0);
    ASSERT_TRUE(eventually(settling));
    EXPECT_EQ(playback_set_state(PLAY_STATE_PAUSE), 1);
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_SWITCH_CFM, 6000));
    // The reader's own pause ends in a return to a state. If it restored playing unconditionally,
    // the request made in between would be lost.
    EXPECT_EQ(playback_get_state(), PLAY_STATE_PAUSE) << "the pause asked for during the switch";

    EXPECT_EQ(playback_set_state(PLAY_STATE_PLAY), 1);
    // The earlier change may not be quite finished, so a refused switch is tried again. The
    // polling ends at the first 0, so only one switch is started.
    ASSERT_TRUE(eventually([] { return playback_switch_channel() == 0; }));
    ASSERT_TRUE(eventually(settling));
    std::atomic<bool> stopped{false};
    // Runs in its own thread so that a stop that hangs cannot block the test, which watches the
    // atomic flag instead.
    std::thread stopper([&] {
        playback_stop();
        stopped = true;
    });
    // The result is kept before the loop below forces the state, so a stop that needed that help
    // still fails the test.
    const bool returned = eventually([&] { return stopped.load(); }, 10000);
    // A stop that never returns is reported, not waited on for good.
    while (!stopped) {
        // The pointer is loaded anew each round and may be null once the manager is gone. Writing
        // the state repeatedly wins over a thread that sets it back.
        if (play_manager_t *pm = play_module().pm.load())
            pm->state = PLAY_STATE_STOP;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopper.join();
    EXPECT_TRUE(returned) << "the stop during the switch did not end the playback";
    EXPECT_TRUE(wait_notice(MSG_UI_PLAYER_STOP, 1000));
    EXPECT_EQ(playback_get_state(), -1);
}

// Raw stream files: the front records from its first key frame; no channel
// change, no seek.
TEST_F(Playback, RawStreamFile)
{
    get_system_config()->RecMan.bAVI = 0;
    // The arguments are channel, number, key flag and frame rate. Record 0 is a front frame before
    // any key frame and is passed over; the audio record and the rear record do not count as front
    // frames either.
    raw_file f;
    f.add(raw_video(0, 0, false, 25))
        .add(raw_video(0, 1, true, 25))
        .add(raw_audio(2))
        .add(raw_video(1, 3, true, 15));
    for (int n = 4; n < 30; n++)
        f.add(raw_video(0, n, n % 10 == 0, 25));
    write_bytes(card("/mnt/SD0/Drive/raw.str"), f.finish());
    const unsigned long pushed = sim_vpu_decoder_pushed();
    playback_play_file("/mnt/SD0/Drive/raw.str");
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_FPS, 2000));
    // No frame count is told for a raw file, and the rate is the 25 of the front records, not the
    // 15 of the rear one.
    EXPECT_EQ(seen, (std::vector<notice>{{MSG_UI_PLAYER_FPS, 25}}));
    ASSERT_TRUE(wait_notice(MSG_UI_PLAYER_END, 5000));
    // Record 1 is the first key frame, and records 4 to 29 add 26 more front frames: 1 + 26 = 27.
    EXPECT_EQ(sim_vpu_decoder_pushed() - pushed, 27u) << "front records from the first key frame";
    EXPECT_EQ(playback_switch_channel(), -1);
    EXPECT_EQ(playback_seek_percent(50), -1);
}

}  // namespace
