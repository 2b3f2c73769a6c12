// The player: the playback statuses turned into times and the progress
// bar, the buttons through real taps, the step to the next file at the
// end of one, and the keep copy with its popups.
#include <sys/msg.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gui/player/player_ctrl.h"
#include "mms/mmslabelwidget.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "proto/wire.h"
#include "screen_env.h"
#include "system/services/environment.h"
#include "system/services/system_msgq.h"

namespace {

using screentest::eventually;

// A recording with one camera and one with two: the channel button works only for the second. A
// keep of either goes to the Keep folder under the same time stamp with KEP in the name.
constexpr const char *kDrive = "/mnt/SD0/Drive/20130102-030405_DRV_D1.avi";
constexpr const char *kTwoCameras = "/mnt/SD0/Event/20130102-030406_EVT_P2.avi";

SysStatus &status() { return *Environment::getSysStatus(); }

// The start of a recording: RIFF, LIST hdrl and avih with usPerFrame.
std::string avi_header(uint32_t usPerFrame)
{
    // The header is 88 bytes because the avih data begins at 32 and is 56 bytes long, the size
    // written at 28. Bytes not set below, such as the RIFF and LIST sizes, stay zero.
    std::string bytes(88, '\0');
    auto *b = reinterpret_cast<uint8_t *>(bytes.data());
    memcpy(b, "RIFF", 4);
    memcpy(b + 8, "AVI LIST", 8);
    memcpy(b + 20, "hdrlavih", 8);
    wire_put_u32(b + 28, 56);
    wire_put_u32(b + 32, usPerFrame);
    // The 200 KB of filler give the recording a size that matters to the keep tests, where it has
    // to compete for room.
    return bytes + std::string(200 * 1024, 'v');
}

// Drives a real PlayerCtrl without a recorder: the tests feed in the statuses themselves and read
// the commands the player sent from the system message queue.
class PlayerTest : public screentest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        for (const char *dir : {"/mnt/SD0/Drive", "/mnt/SD0/Event", "/mnt/SD0/Keep"})
            ASSERT_EQ(mkdir(path(dir).c_str(), 0755), 0);
        // 40000 microseconds a frame is 25 frames a second, which matches the fps status the tests
        // send for this file.
        guitest::write_host_file(path(kDrive), avi_header(40000));
        guitest::write_host_file(path(kTwoCameras), avi_header(33444));
        player = std::make_unique<PlayerCtrl>();
        // Notes each request for another file: true for the next, false for the previous.
        player->nextPrevSignal.connect([this](bool next) { steps.push_back(next); });
    }
    void TearDown() override
    {
        // The shared popup outlives the player, so it is closed first; the player then goes before
        // the base class takes down the environment.
        MsgBox::getInstance()->Delete();
        player.reset();
        ScreenTest::TearDown();
    }
    // Shown, playing the file, 125 s long, at half of it.
    void playing(const char *file)
    {
        // The order follows a real playback: the file is opened, then its length and rate arrive,
        // then a position. The position report is needed, since a tap on the video is skipped
        // before the first one.
        player->showScreen(true);
        player->playFile(file);
        player->runRecordEvent("frames", "3125");
        player->runRecordEvent("fps", "25");
        player->runRecordEvent("pos", "50");
        ASSERT_TRUE(mmstest::waitIdle());
        // Drops the messages sent so far, so a test that follows sees only what its own action
        // causes.
        records();
    }
    std::string text(MMSWindow *window, const char *name)
    {
        // The name must belong to a label of this window, because the result of the cast is used
        // without a check.
        return dynamic_cast<MMSLabelWidget *>(window->findWidget(name))->getText();
    }
    MMSWidget *button(const char *name) { return player->getBottomWindow()->findWidget(name); }
    // Taps a button; with idle, waits for its action (not for one that
    // leaves a popup's close timer armed).
    void tap(const char *name, bool idle = true)
    {
        // A button's geometry is relative to its window, so the window's origin is added, and half
        // the size then moves the touch to the button's centre.
        const MMSFBRectangle w = player->getBottomWindow()->getGeometry();
        const MMSFBRectangle r = button(name)->getGeometry();
        ASSERT_TRUE(mmstest::tap(w.x + r.x + r.w / 2, w.y + r.y + r.h / 2));
        if (idle) {
            ASSERT_TRUE(mmstest::waitIdle());
        }
    }
    std::vector<MsgqRecord> records()
    {
        std::vector<MsgqRecord> out;
        MsgqRecord record;
        // IPC_NOWAIT makes an empty queue end the loop instead of blocking. Received records leave
        // the queue, so a second call gives only what has arrived since.
        while (getSystemMsgQ()->recvQ(record, MSGQ_SYSTEM, IPC_NOWAIT) > 0)
            out.push_back(record);
        return out;
    }
    // Empties the queue just as records() does; a test that needs the texts as well has to call
    // records() instead.
    std::vector<int> ids()
    {
        std::vector<int> out;
        for (const MsgqRecord &record : records())
            out.push_back(record.id);
        return out;
    }

    std::unique_ptr<PlayerCtrl> player;
    std::vector<bool> steps;
};

TEST_F(PlayerTest, StatusesGiveTimesAndBar)
{
    player->showScreen(true);
    ASSERT_NE(player->getTopWindow(), nullptr);
    EXPECT_EQ(player->playerEventType, CTRL_EVENT_PLAYER);
    player->playFile(kDrive);
    const std::vector<MsgqRecord> sent = records();
    // Exactly one message: opening a file sends the start command with the full path and nothing
    // else until the statuses arrive.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, MSG_UI_PLAYER_START);
    EXPECT_STREQ(sent[0].text, kDrive);
    EXPECT_EQ(text(player->getTopWindow(), "filename"), "20130102-030405_DRV_D1.avi");
    EXPECT_EQ(player->getUsPerFrame(), 40000);
    player->runRecordEvent("frames", "3125");
    player->runRecordEvent("fps", "25");
    // The length comes from the frame time in the header: 3125 frames of 40000 microseconds are
    // 125 seconds, or 02:05. The unreadable file further down shows 00:00 despite the same two
    // statuses.
    EXPECT_EQ(text(player->getBottomWindow(), "alltime"), "02:05");
    EXPECT_EQ(text(player->getBottomWindow(), "currtime"), "00:00");
    EXPECT_TRUE(player->positionTimerRunning());
    // The queries come from a timer, so the queue is polled until one appears. Each poll empties
    // it, which does no harm because one hit is enough.
    EXPECT_TRUE(eventually([this] {
        std::vector<int> got = ids();
        return std::find(got.begin(), got.end(), MSG_UI_PLAYER_POS) != got.end();
    })) << "position queries while playing";

    struct Case {
        const char *percent;
        const char *width;
        int ballX;
        const char *current;
    };
    // The ball's x is the bar's width plus 55, as in 338 + 55 = 393, and the bar keeps a width of
    // 4 at 0 percent. Times are cut to whole seconds: half of 125 is 62.5, shown as 01:02, and 99
    // percent is 123.75, shown as 02:03.
    for (const Case &c : {Case{"50", "338px", 393, "01:02"}, Case{"0", "4px", 59, "00:00"},
                          Case{"99", "670px", 725, "02:03"}}) {
        player->runRecordEvent("pos", c.percent);
        EXPECT_EQ(player->getProgressWindow()->getWidth(), c.width) << c.percent;
        EXPECT_EQ(player->getBallWindow()->getGeometry().x, c.ballX) << c.percent;
        EXPECT_EQ(player->getBallWindow()->getGeometry().y, 357) << c.percent;
        EXPECT_EQ(text(player->getBottomWindow(), "currtime"), c.current) << c.percent;
    }
    // The end position stops the timer, so no more queries follow, and it does not move the bar
    // from its place at 99 percent.
    player->runRecordEvent("pos", "100");
    EXPECT_TRUE(eventually([this] { return !player->positionTimerRunning(); }));
    EXPECT_EQ(player->getProgressWindow()->getWidth(), "670px") << "left as it was";

    // A file without a readable header still plays, with no times.
    guitest::write_host_file(path(kDrive), "short");
    player->playFile(kDrive);
    player->runRecordEvent("frames", "3125");
    player->runRecordEvent("fps", "25");
    EXPECT_EQ(player->getUsPerFrame(), 0);
    EXPECT_EQ(text(player->getBottomWindow(), "alltime"), "00:00");
}

TEST_F(PlayerTest, ButtonsAndWhatTheyMayDo)
{
    playing(kDrive);
    // One camera: the channel button cannot be pressed.
    tap("btn_toggle");
    EXPECT_EQ(ids(), std::vector<int>{});
    tap("btn_play");
    EXPECT_FALSE(player->isPlaying());
    // The button shows what a press would do next, so it carries the play image while paused and
    // the pause image while playing.
    EXPECT_EQ(button("btn_play")->getBgImageName(), "share/images/player/play_n.png");
    std::vector<int> got = ids();
    // Counted rather than compared as a whole list, since position queries from the timer may lie
    // in the queue as well.
    EXPECT_EQ(std::count(got.begin(), got.end(), MSG_UI_PLAYER_PAUSE), 1);
    tap("btn_play");
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(button("btn_play")->getBgImageName(), "share/images/player/pause_n.png");

    playing(kTwoCameras);
    EXPECT_EQ(button("btn_toggle")->getBgImageName(), "share/images/player/reversal_n.png");
    tap("btn_toggle", false);
    // The loading popup covers the time until the switch is reported; the "switch" status below is
    // what closes it.
    ASSERT_TRUE(eventually([] { return MsgBox::getInstance()->getType() == MSGBOX_LOADING; }));
    got = ids();
    EXPECT_EQ(std::count(got.begin(), got.end(), MSG_UI_PLAYER_SWITCH), 1);
    player->runRecordEvent("switch", "1");
    EXPECT_FALSE(MsgBox::getInstance()->isShown());

    // A keep itself: the keep button is disabled and cannot be pressed.
    const std::string keep = "/mnt/SD0/Keep/20130102-030406_KEP_P2.avi";
    guitest::write_host_file(path(keep), avi_header(33444));
    playing(keep.c_str());
    EXPECT_TRUE(player->isKeptFile());
    EXPECT_EQ(button("btn_keep")->getBgImageName(), "share/images/player/keep_d.png");
    // With the default wait the tap has been fully handled, so the missing popup means that the
    // button refused it and not that it is late.
    tap("btn_keep");
    EXPECT_FALSE(MsgBox::getInstance()->isShown());

    // Rewind and wind ask the browser, and the end that follows asks nothing.
    tap("btn_rewind");
    tap("btn_wind");
    EXPECT_EQ(steps, (std::vector<bool>{false, true}));
    // The file that was left still reports its stop. Were that taken for a normal end, one tap
    // would move two files on.
    player->runRecordEvent("stop", "");
    EXPECT_EQ(steps.size(), 2u);
}

TEST_F(PlayerTest, EndOfFileShowsControlsAndAsksForTheNext)
{
    playing(kDrive);
    // A tap on the video hides the controls.
    ASSERT_TRUE(mmstest::tap(400, 200));
    ASSERT_TRUE(mmstest::waitIdle());
    EXPECT_FALSE(player->areControlsShown());
    EXPECT_FALSE(player->getBottomWindow()->isShown());
    // A stop that no button asked for is a normal end: the hidden controls come back and the next
    // file is requested.
    player->runRecordEvent("stop", "");
    EXPECT_TRUE(player->areControlsShown());
    EXPECT_TRUE(player->getBottomWindow()->isShown());
    EXPECT_EQ(steps, std::vector<bool>{true});
    // Before the first position report a tap on the video is skipped.
    player->showScreen(true);
    // No statuses are fed in after this start, so the player has no position yet when the tap
    // arrives.
    player->playFile(kDrive);
    ASSERT_TRUE(mmstest::tap(400, 200));
    ASSERT_TRUE(mmstest::waitIdle());
    EXPECT_TRUE(player->areControlsShown());
}

TEST_F(PlayerTest, KeepIntoAFullFolderByTheAnswer)
{
    // 320 KB of keep area and two old keeps of 100 KB: the recording of
    // 200 KB needs room.
    struct Case {
        const char *name;
        int tapX;  // 0: the question is left to time out
        bool kept;
        bool firstLeft, secondLeft;
    };
    // The old keeps use 200 of the 320 KB and leave 120, too little for the recording. Declining
    // removes just the first, and the 220 KB then free are enough; confirming removes both. With
    // no answer nothing is deleted and nothing is kept.
    const Case cases[] = {
        {"confirmed", 520, true, false, false},
        {"declined", 280, true, false, true},
        {"timed out", 0, false, true, true},
    };
    const std::string first = path("/mnt/SD0/Keep/20130101-000000_KEP_D1.avi");
    const std::string second = path("/mnt/SD0/Keep/20130101-000001_KEP_D1.avi");
    const std::string kept = path("/mnt/SD0/Keep/20130102-030406_KEP_P2.avi");
    // Five clusters stand for the 320 KB named above, so one is 64 KB.
    status().keepClusters = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the folder, so each begins by removing the copy made before and writing
        // both old keeps again.
        unlink(kept.c_str());
        guitest::write_host_file(first, std::string(100 * 1024, 'o'));
        guitest::write_host_file(second, std::string(100 * 1024, 'o'));
        playing(kTwoCameras);
        tap("btn_keep", false);
        ASSERT_TRUE(eventually([] { return MsgBox::getInstance()->getType() == MSGBOX_KEEP_FULL; }, 5000));
        if (c.tapX) {
            ASSERT_TRUE(mmstest::tap(c.tapX, 335));  // the popup's confirm or cancel button
        } else {
            MsgBox::getInstance()->Delete();  // as its close timer does
        }
        // Playing again once the keep is over.
        ASSERT_TRUE(eventually([this] { return player->isPlaying(); }, 8000));
        EXPECT_EQ(player->isKeptFile(), c.kept);
        struct stat info;
        EXPECT_EQ(stat(kept.c_str(), &info) == 0, c.kept);
        if (c.kept) {
            // Compared inside EXPECT_TRUE so that a failure does not print two files of 200 KB.
            EXPECT_TRUE(guitest::read_host_file(kept) == guitest::read_host_file(path(kTwoCameras)));
        }
        // No temporary copy may remain, whatever the answer was.
        EXPECT_NE(stat((kept + ".tmp").c_str(), &info), 0);
        EXPECT_EQ(stat(first.c_str(), &info) == 0, c.firstLeft);
        EXPECT_EQ(stat(second.c_str(), &info) == 0, c.secondLeft);
        // Closes a popup still shown from this case, so that the next one starts without it.
        MsgBox::getInstance()->Delete();
    }
    status().keepClusters = 0;
}

TEST_F(PlayerTest, KeepThatFailsIsNotKept)
{
    // Plenty of keep area, so the question about a full folder does not come up and the failure
    // has to come from the simulated card, which is set to full below.
    status().keepClusters = 100;
    ASSERT_EQ(mkdir(path("/sim").c_str(), 0755), 0);
    guitest::write_host_file(path("/sim/card.conf"), "full=1\n");
    playing(kDrive);
    tap("btn_keep", false);
    ASSERT_TRUE(eventually(
        [] {
            // There may be no popup window yet while this polls, hence the null check before its
            // image is read.
            MMSWindow *popup = MsgBox::getInstance()->getWindow();
            return popup && popup->getBgImageName() == "share/images/msgbox/keep_fail.png";
        },
        5000));
    EXPECT_FALSE(player->isKeptFile());
    struct stat info;
    // A failed copy must not leave a file under the final name, where it would look like a
    // finished keep.
    EXPECT_NE(stat(path("/mnt/SD0/Keep/20130102-030405_KEP_D1.avi").c_str(), &info), 0);
    status().keepClusters = 0;
}

}  // namespace
