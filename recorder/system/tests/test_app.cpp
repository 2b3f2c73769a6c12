// The system loop's dispatch: each message id against the calls it makes
// (display requests, record and event messages), its answers and the
// record hold rules.
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "encoder/encoder.snapshot.h"
#include "hal/velko/tests/capture_fixture.h"
#include "playback/playback.manager.h"
#include "record/manager/record.manager.h"
#include "system/app/system.app.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "system/core/system.msgq.h"

namespace {

// Gives each test an empty message queue, two camera channels, default configuration and a cleared
// record hold. The helpers then collect what a dispatch sent to the queue or asked of the display
// mux.
class AppLoop : public CaptureRoot {
protected:
    void SetUp() override
    {
        CaptureRoot::SetUp();
        // Has to be set before msgq_init opens the queue. The value comes from the process id, so
        // test processes running side by side get different ones: pid 1000 gives 256000 + 85 =
        // 256085.
        setenv("SIM_IPC_KEY_OFFSET", std::to_string((static_cast<long>(getpid()) << 8) + 0x55).c_str(), 1);
        ASSERT_EQ(msgq_init(), 1);
        // Messages left over from earlier would otherwise show up in the first drain.
        for (long type : {MSGQ_UI, MSGQ_RECORD_MANAGER, MSGQ_EVENT_MANAGER})
            msgq_flush(type);
        saved_channels = MAX_CAMERA_CHANNEL;
        MAX_CAMERA_CHANNEL = 2;
        config_set_default();
        set_record_hold(0);
        init_720p();
    }

    void TearDown() override
    {
        // A SysV queue outlives its process and must be removed explicitly. Flag 0 looks it up
        // without creating one, and this happens while the key offset is still set, so that the
        // lookup uses the same environment as SetUp.
        int qid = plat_msgget(MSGQ_KEY, 0);
        if (qid >= 0)
            msgctl(qid, IPC_RMID, nullptr);
        unsetenv("SIM_IPC_KEY_OFFSET");
        MAX_CAMERA_CHANNEL = saved_channels;
        set_record_hold(0);
        CaptureRoot::TearDown();
    }

    // Takes the waiting messages of one type without blocking and returns their ids in queue
    // order. The messages are consumed, so a second call sees only newer ones.
    static std::vector<int32_t> drain(long type)
    {
        std::vector<int32_t> ids;
        msgq_msg_t m{};
        while (msgq_recv(&m, type, 1) > 0)
            ids.push_back(m.id);
        return ids;
    }

    // Lists the mux requests recorded so far, oldest first. It does not reset the record; a test
    // calls clear() for that.
    static std::vector<unsigned> mux_requests()
    {
        std::vector<unsigned> out;
        for (const mux_call &c : calls())
            out.push_back(c.request);
        return out;
    }

    uint8_t saved_channels = 0;
};

// Builds a message addressed to the system loop with value2 zero. A text over 63 characters is cut
// by snprintf.
msgq_msg_t message(int32_t id, int32_t value = 0, const char *text = "")
{
    msgq_msg_t m{};
    m.mtype = MSGQ_SYSTEM;
    m.id = id;
    m.value = value;
    snprintf(m.text, sizeof m.text, "%s", text);
    return m;
}

using check_fn = std::function<void(const char *name)>;

// One row of the dispatch table: the message and hold state going in, then the exact messages, mux
// requests and hold state expected out. An empty list means that nothing may be sent there, and a
// null check means there is nothing further to look at.
struct dispatch_case {
    const char *name;
    msgq_msg_t msg;
    int hold_before;
    std::vector<int32_t> answers;      // on MSGQ_UI
    std::vector<int32_t> record_msgs;  // to the record manager
    std::vector<int32_t> event_msgs;   // to the event manager
    std::vector<unsigned> mux;         // display mux requests
    int hold_after;
    check_fn check;
};

const sys_config_t &cfg() { return *get_system_config(); }

TEST_F(AppLoop, EachIdMakesItsCallsAndAnswers)
{
    // The rows share one configuration and run in order, so some rely on an earlier one. Quality 0
    // stores 2, and the quality 3 row expects that 2 to remain; view 1 stores layout 2, which the
    // view 7 row expects unchanged. Moving or removing a row can break a later one.
    const dispatch_case cases[] = {
        {"timezone",
         message(MSG_UI_SET_TIMEZONE, 33),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) { EXPECT_EQ(cfg().timezone_index, 33) << n; }},
        {"rec stop",
         message(MSG_UI_REC_STOP),
         0,
         {MSG_UI_REC_STOP_CFM},
         {MSG_RECORD_EVENT_STOP, MSG_RECORD_CLOSE},
         {},
         {IOCTL_SET_MUX_DISP_ONOFF},
         1,
         [](const char *n) { EXPECT_EQ(sim_capture_state(0), 0) << n; }},
        {"park rear camera",
         message(MSG_UI_SET_PARK_REARCAM, 1),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) { EXPECT_EQ(cfg().park_rearcam, 1) << n; }},
        {"front fps",
         message(MSG_UI_SET_FRONT_FPS, 15),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) { EXPECT_EQ(cfg().front_fps, 15) << n; }},
        {"quality 0 is the best",
         message(MSG_UI_SET_QUALITY, 0),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) { EXPECT_EQ(cfg().Camera[1].Park.nQuality, 2) << n; }},
        {"quality 3 changes nothing",
         message(MSG_UI_SET_QUALITY, 3),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) { EXPECT_EQ(cfg().Camera[0].Park.nQuality, 2) << n; }},
        {"zoom on",
         message(MSG_UI_SET_ZOOM, 1),
         0,
         {},
         {},
         {},
         {IOCTL_SET_MUX_ZOOM},
         0,
         [](const char *n) { EXPECT_NE(calls().back().arg[0], 0) << n; }},
        {"zoom off",
         message(MSG_UI_SET_ZOOM, 5),
         0,
         {},
         {},
         {},
         {IOCTL_SET_MUX_ZOOM},
         0,
         [](const char *n) { EXPECT_EQ(calls().back().arg[0], 0) << n; }},
        {"view 1 is rear with front PIP",
         message(MSG_UI_SET_VIEW, 1),
         0,
         {},
         {},
         {},
         {IOCTL_SET_MUX_DISP},
         0,
         [](const char *n) {
             // The stored layout is not the message value: view 1 becomes layout 2.
             EXPECT_EQ(cfg().view_layout, 2) << n;
             EXPECT_EQ(calls().back().arg[1], MUX_CH_LIVE_REAR) << n;
         }},
        {"view 7 keeps the layout but applies it",
         message(MSG_UI_SET_VIEW, 7),
         0,
         {},
         {},
         {},
         {IOCTL_SET_MUX_DISP},
         0,
         [](const char *n) { EXPECT_EQ(cfg().view_layout, 2) << n; }},
        {"display off",
         message(MSG_UI_SET_DISPLAY, 0),
         0,
         {},
         {},
         {},
         {IOCTL_SET_MUX_DISP_ONOFF},
         0,
         nullptr},
        {"alpha blending",
         message(MSG_UI_SET_ALPHABLEND, 1),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) {
             // The message value 1 only switches blending on; the level of 160 does not come from
             // the message.
             EXPECT_EQ(sim_display_fb_state().alpha_level, 160) << n;
             EXPECT_EQ(sim_display_fb_state().alpha_on, 1) << n;
         }},
        {"colour key ignores the value",
         message(MSG_UI_SET_COLORKEY, 9),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) { EXPECT_EQ(sim_display_fb_state().colorkey[2], 60) << n; }},
        {"manual event", message(MSG_UI_MANUAL_EVENT), 0, {}, {}, {MSG_EVENT_MANUAL_KEY}, {}, 0, nullptr},
        {"manual event during hold", message(MSG_UI_MANUAL_EVENT), 1, {}, {}, {}, {}, 1, nullptr},
        {"tv out",
         message(MSG_UI_SET_TVOUT, 1),
         0,
         {MSG_UI_SET_TVOUT_CFM},
         {},
         {},
         {IOCTL_SET_MUX_CVBS_ONOFF, IOCTL_SET_MUX_DISP},
         0,
         nullptr},
        {"tv out during hold answers only",
         message(MSG_UI_SET_TVOUT, 0),
         1,
         {MSG_UI_SET_TVOUT_CFM},
         {},
         {},
         {},
         1,
         nullptr},
        {"timelapse",
         message(MSG_UI_SET_TIMELAPSE, 1),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) { EXPECT_EQ(cfg().uiTimelapse, 1) << n; }},
        {"driving confirmed clears the hold", message(MSG_UI_SWITCH_NOR_CFM), 1, {}, {}, {}, {}, 0, nullptr},
        {"parking confirmed clears the hold", message(MSG_UI_SWITCH_PARK_CFM), 1, {}, {}, {}, {}, 0, nullptr},
        {"switch to parking",
         message(MSG_UI_SWITCH_RECMODE, 0),
         0,
         {},
         {MSG_RECORD_CHANGE_MODE},
         {},
         {},
         1,
         [](const char *n) { EXPECT_EQ(cfg().acc_state, 0) << n; }},
        {"player position without playback",
         message(MSG_UI_PLAYER_POS),
         0,
         {MSG_UI_PLAYER_POS},
         {},
         {},
         {},
         0,
         nullptr},
        {"lane left keeps 15 inside",
         message(MSG_UI_LDWS_LEFT, 40),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) { EXPECT_EQ(cfg().ldws_left, 55) << n; }},
        {"lane apply",
         message(MSG_UI_LDWS_APPLY, 0),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) { EXPECT_EQ(cfg().ldws_reaxis, 1) << n; }},
        // The capture dispatch offers nothing: only the snapshot module's
        // busy flag changes.
        {"live capture",
         message(MSG_UI_LIVE_CAPTURE),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) { EXPECT_EQ(EncoderSnapshotBusy(), 1) << n; }},
        {"player capture",
         message(MSG_UI_PLAYER_CAPTURE, 3),
         0,
         {},
         {},
         {},
         {},
         0,
         [](const char *n) { EXPECT_EQ(EncoderSnapshotBusy(), 1) << n; }},
    };
    for (const dispatch_case &c : cases) {
        // Set directly for each row, since an earlier row may have left the hold on, as the
        // recording stop does.
        set_record_hold(c.hold_before);
        // Drops the mux calls made by SetUp and the previous row, so that the comparison below
        // covers this dispatch alone.
        clear();
        // An unhandled id ends the whole test here, while the later mismatches are reported and
        // the loop goes on.
        ASSERT_EQ(app_dispatch(&c.msg), 1) << c.name;
        // The three drains also empty the queue for the next row, so a stray message is blamed on
        // the row that sent it.
        EXPECT_EQ(drain(MSGQ_UI), c.answers) << c.name;
        EXPECT_EQ(drain(MSGQ_RECORD_MANAGER), c.record_msgs) << c.name;
        EXPECT_EQ(drain(MSGQ_EVENT_MANAGER), c.event_msgs) << c.name;
        EXPECT_EQ(mux_requests(), c.mux) << c.name;
        EXPECT_EQ(is_record_hold(), c.hold_after) << c.name;
        if (c.check)
            c.check(c.name);
    }
}

// An id the loop does not know must return 0 and send the UI no answer.
TEST_F(AppLoop, UnknownIdsAreDropped)
{
    for (int32_t id : {203, 2045, 2019, 7012, 0}) {
        msgq_msg_t m = message(id);
        EXPECT_EQ(app_dispatch(&m), 0) << id;
    }
    EXPECT_TRUE(drain(MSGQ_UI).empty());
}

TEST_F(AppLoop, RestartStartsTheStreamsAndRecording)
{
    // One stream is already running when the restart arrives; afterwards all four must be running.
    hal_capture_start(0);
    msgq_msg_t m = message(MSG_UI_REC_RESTART, 0);
    ASSERT_EQ(app_dispatch(&m), 1);
    // A restart turns the hold on. In the table above, it is the driving or parking confirmation
    // that clears it.
    EXPECT_EQ(is_record_hold(), 1);
    EXPECT_EQ(drain(MSGQ_RECORD_MANAGER), (std::vector<int32_t>{MSG_RECORD_READY}));
    for (int stream = 0; stream < 4; stream++)
        EXPECT_EQ(sim_capture_state(stream), 1) << stream;
    std::vector<unsigned> mux = mux_requests();
    // Guards front() and back(), which are undefined on an empty vector. Only the first and last
    // requests are fixed, so the ones between them may change freely.
    ASSERT_GE(mux.size(), 2u);
    EXPECT_EQ(mux.front(), static_cast<unsigned>(IOCTL_SET_MUX_LIVE));
    EXPECT_EQ(mux.back(), static_cast<unsigned>(IOCTL_SET_MUX_DISP_ONOFF));
}

// Polls the playback state until it is want, at most about 2 s.
bool playback_reaches(int want)
{
    for (int i = 0; i < 200 && playback_get_state() != want; i++)
        usleep(10000);
    // Reads the state again after the loop, so a change during the last sleep still counts and a
    // time-out gives false.
    return playback_get_state() == want;
}

// Runs as one sequence: the path table, a start with an unterminated text, then pause, position
// and capture on the playback that start left running, and finally a stop. The later steps depend
// on that playback, so they cannot be moved ahead of it.
TEST_F(AppLoop, PlayerIdsGoToPlaybackForRecordingsOnTheCard)
{
    // Accepted paths name a file directly under Drive or Keep on the card. The refused ones climb
    // out with "..", lack a file name, use another folder, merely share the card's prefix, lie
    // elsewhere or contain a doubled slash.
    struct {
        const char *path;
        bool taken;
    } cases[] = {
        {"/mnt/SD0/Drive/20140315-102030_DRV_D2.avi", true},
        {"/mnt/SD0/Keep/a.avi", true},
        {"/mnt/SD0/Drive/../../../etc/passwd", false},
        {"/mnt/SD0/Drive/", false},
        {"/mnt/SD0/Other/x.avi", false},
        {"/mnt/SD0x/Drive/x.avi", false},
        {"/etc/passwd", false},
        {"/mnt/SD0//Drive/x.avi", false},
    };
    msgq_msg_t stop = message(MSG_UI_PLAYER_STOP);
    for (const auto &c : cases) {
        msgq_msg_t m = message(MSG_UI_PLAYER_START, 0, c.path);
        app_dispatch(&m);
        // The state is -1 without playback, so any value from 0 up means that the path was taken.
        EXPECT_EQ(playback_get_state() >= 0, c.taken) << c.path;
        // A file that cannot be read still gets its (unknown) rate.
        EXPECT_EQ(drain(MSGQ_UI), c.taken ? std::vector<int32_t>{MSG_UI_PLAYER_FPS} : std::vector<int32_t>{})
            << c.path;
        // Sent after refused paths too, because a stop is answered even when nothing plays. It
        // also returns the state to -1 for the next path.
        app_dispatch(&stop);
        EXPECT_EQ(drain(MSGQ_UI), std::vector<int32_t>{MSG_UI_PLAYER_STOP}) << c.path;
    }
    // A text without its terminator is cut inside the record.
    msgq_msg_t m = message(MSG_UI_PLAYER_START);
    // Fills all 64 bytes, leaving no terminator. The 15 characters of the folder then replace the
    // start without their own terminator, so 49 letters follow as the file name.
    memset(m.text, 'A', sizeof m.text);
    memcpy(m.text, "/mnt/SD0/Drive/", 15);
    app_dispatch(&m);
    EXPECT_GE(playback_get_state(), 0);

    // Pause toggles between playing and paused.
    ASSERT_TRUE(playback_reaches(PLAY_STATE_PLAY));
    // Sent only after the wait above has seen the playing state, because the player may still be
    // starting when the start message returns. The toggle expected here begins from playing.
    msgq_msg_t pause = message(MSG_UI_PLAYER_PAUSE);
    app_dispatch(&pause);
    EXPECT_EQ(playback_get_state(), PLAY_STATE_PAUSE);
    app_dispatch(&pause);
    EXPECT_EQ(playback_get_state(), PLAY_STATE_PLAY);
    // Without a file the position is answered with 0.
    drain(MSGQ_UI);
    msgq_msg_t pos = message(MSG_UI_PLAYER_POS);
    app_dispatch(&pos);
    msgq_msg_t answer{};
    // Fatal on failure, since the checks below read the received answer.
    ASSERT_GT(msgq_recv(&answer, MSGQ_UI, 1), 0);
    EXPECT_EQ(answer.id, MSG_UI_PLAYER_POS);
    EXPECT_EQ(answer.value, 0);

    // A paused picture is taken after the settling pause; a player that
    // never pauses is given 100 polls of 10 ms first.
    for (int state : {PLAY_STATE_PAUSE, PLAY_STATE_PLAY}) {
        // The state is forced so that both branches of the capture wait can be timed without
        // depending on the player.
        playback_set_state(state);
        const auto start = std::chrono::steady_clock::now();
        msgq_msg_t capture = message(MSG_UI_PLAYER_CAPTURE);
        app_dispatch(&capture);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        // Paused, only the settling time of 250 ms applies. Playing, the 100 polls of 10 ms come
        // first: 1000 + 250 = 1250 ms.
        EXPECT_GE(ms, state == PLAY_STATE_PAUSE ? 250 : 1250) << state;
        if (state == PLAY_STATE_PAUSE) {
            // Staying below 1200 ms shows that a paused player does not go through the full second
            // of polling.
            EXPECT_LT(ms, 1200);
        }
        EXPECT_EQ(EncoderSnapshotBusy(), 1);
    }
    // Neither capture may send the UI an answer.
    EXPECT_TRUE(drain(MSGQ_UI).empty());
    // The stop has to come before the pause, so that the pause meets a player with no playback and
    // must leave the state at -1.
    app_dispatch(&stop);
    app_dispatch(&pause);
    EXPECT_EQ(playback_get_state(), -1) << "no playback: pause changes nothing";
}

}  // namespace
