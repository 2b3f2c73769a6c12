// The lane calibration screen through real taps: a manual edit of the
// vanishing line stored and handed to the recorder in order; the first
// calibration from the bonnet line into the automatic run; an automatic
// run following the lane record to its completion; a time-out during the
// run stops the recorder's calibration; a completion that could not be
// handed over at once is handed over when the screen is free again.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/lane_calib/calib_ldws_ctrl.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/lane_info.h"
#include "proto/msgq_ids.h"
#include "screen_env.h"
#include "system/services/environment.h"
#include "system/services/shared_segments.h"
#include "system/services/sysenv.h"

namespace {

using screentest::eventually;
using Sent = std::vector<std::pair<int, int>>;

// Gives a reference to the shared SysEnv, so a test that assigns through it sets what the screen
// starts from and later reads what the screen stored.
SysEnv &settings() { return *Environment::getSysEnv(); }

// The values a store hands the recorder, after the warning mode.
Sent stored(int mode, int offX, int offY, int t, int b, int lt, int rt)
{
    // The order is part of the check, since callers compare whole lists: the mode comes first and
    // MSG_UI_LDWS_APPLY closes the block.
    return {{MSG_UI_LDWS_MODE, mode}, {MSG_UI_LDWS_OFFSET_X, offX}, {MSG_UI_LDWS_OFFSET_Y, offY},
            {MSG_UI_LDWS_TOP, t},     {MSG_UI_LDWS_BOTTOM, b},      {MSG_UI_LDWS_LEFT, lt},
            {MSG_UI_LDWS_RIGHT, rt},  {MSG_UI_LDWS_APPLY, 0}};
}

// Looks for run as one unbroken block, so the same messages with another one in between do not
// match. An empty run matches at once.
bool contains_run(const Sent &sent, const Sent &run)
{
    // The bound adds instead of subtracting because the sizes are unsigned: with sent shorter than
    // run, sent.size() - run.size() would wrap to a huge number and the slice would read past the
    // end.
    for (size_t at = 0; at + run.size() <= sent.size(); ++at)
        if (Sent(sent.begin() + long(at), sent.begin() + long(at + run.size())) == run)
            return true;
    return false;
}

// Gives sent.size() for a missing message, which is larger than any real position. An "is before"
// check thus fails when the first message is missing but passes when the second one is, so the
// second needs a check of its own.
size_t index_of(const Sent &sent, std::pair<int, int> message)
{
    for (size_t i = 0; i < sent.size(); ++i)
        if (sent[i] == message)
            return i;
    return sent.size();
}

// Plays the recorder's side for the screen: tests write lane records into the shared segment, tap
// the screen's windows and compare the messages it sent. The segment has to exist before a screen
// opens and is removed after the screen is gone.
class CalibTest : public screentest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // mkdir makes just the last level, so /mnt/SD0 must already be there from the base
        // SetUp().
        ASSERT_EQ(mkdir(path("/mnt/SD0/Configs").c_str(), 0755), 0);
        settings() = SysEnv{};
        settings().ldwsOn = 1;
        settings().ldwsSpeed = 1;
        Environment::getSysStatus()->recorderOn = 1;
        Environment::getSysStatus()->osdState = 0;
        lane = static_cast<uint8_t *>(create_lane_shm());
        ASSERT_NE(lane, nullptr);
        writeRecord(lane_info_t{});
    }
    void TearDown() override
    {
        // The box goes first, then the screen is hidden and destroyed, and the lane segment is
        // detached after that, so the screen is gone before its record is. The check on screen
        // covers a SetUp() that failed before a test could open one, as gtest still runs
        // TearDown() then.
        MsgBox::getInstance()->Delete();
        if (screen)
            screen->showScreen(false);
        screen.reset();
        shmdt(lane);
        int id = plat_shmget(LANE_SHM_KEY, LANE_INFO_SIZE, 0);
        // A System V segment outlives its last user until it is removed. Left in place, it could
        // carry one test's lane record into the next.
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
        ScreenTest::TearDown();
    }

    template <class Screen = CalibLdwsCtrl>
    void open(int mode)
    {
        // A second open() in one test destroys the earlier screen here, after the new one has been
        // constructed. The done and closed counts run on across both.
        screen = std::make_unique<Screen>();
        // Both signals are connected before the screen is shown, so one raised during opening is
        // counted too.
        screen->calibDone.connect([this] { ++done; });
        screen->calibClosed.connect([this] { ++closed; });
        screen->setCalibMode(mode);
        screen->showScreen(true);
        ASSERT_NE(screen->getTopWindow(), nullptr);
        ASSERT_TRUE(mmstest::waitIdle());
    }

    void writeRecord(const lane_info_t &record) { lane_info_encode(&record, lane); }
    static lane_info_t running(int left, int right)
    {
        lane_info_t record{};
        record.calib_state = LANE_CALIB_RUNNING;
        record.lanes = LANES_BOTH;
        // Two entries of calib_lines carry the marks during a run, index 2 for the left and 6 for
        // the right; the other entries keep their defaults.
        record.calib_lines[2] = left;
        record.calib_lines[6] = right;
        return record;
    }
    static lane_info_t complete(int left, int right)
    {
        // The final points travel in calib_left_x and calib_right_x, not in the calib_lines a
        // running record uses.
        lane_info_t record{};
        record.calib_state = LANE_CALIB_DONE;
        record.calib_left_x = left;
        record.calib_right_x = right;
        return record;
    }

    // A tap at the middle of a button, and its action over.
    void tap(MMSWindow *window, const char *name)
    {
        MMSWidget *button = window->findWidget(name);
        ASSERT_NE(button, nullptr) << name;
        // The button's geometry is relative to its window, so both origins are added to get the
        // point on the display.
        const MMSFBRectangle w = window->getGeometry(), r = button->getGeometry();
        ASSERT_TRUE(mmstest::tap(w.x + r.x + r.w / 2, w.y + r.y + r.h / 2)) << name;
        ASSERT_TRUE(mmstest::waitIdle(8000)) << name;
    }
    void tapBar(const char *name) { tap(screen->getBottomWindow(), name); }
    void tapArrow(const char *name) { tap(screen->getBodyWindow(), name); }
    void tapTitle(const char *name) { tap(screen->getTopWindow(), name); }
    MMSFBRectangle at(MMSWindow *window) const { return window->getGeometry(); }
    static std::string widgetJsonOf(const char *name)
    {
        return screentest::widgetJson(mmstest::sceneJson(), name);
    }

    std::unique_ptr<CalibLdwsCtrl> screen;
    // Atomic, so a test can poll them whichever thread raises the signals.
    std::atomic<int> done{0}, closed{0};
    uint8_t *lane = nullptr;
};

TEST_F(CalibTest, MovedVanishingLineIsStoredAndHandedToTheRecorderInOrder)
{
    settings().ldwsCalibrated = 1;
    open(LANE_CALIB_MANUAL);
    EXPECT_TRUE(screen->getBottomWindow()->isShown()) << "the selection bar";
    // sentToRecorder() hands over the messages since its last call and forgets them, so each check
    // covers just the steps after the one before.
    EXPECT_EQ(sentToRecorder(), (Sent{{MSG_UI_SET_COLORKEY, 0}, {MSG_UI_SET_ALPHABLEND, 1}}));

    tapBar("vanish");
    EXPECT_FALSE(screen->getBottomWindow()->isShown());
    ASSERT_TRUE(screen->getVanishWindow()->isShown());
    EXPECT_EQ(at(screen->getVanishWindow()).y, 272);
    EXPECT_TRUE(screen->getBodyWindow()->findWidget("up")->isVisible());
    EXPECT_FALSE(screen->getBodyWindow()->findWidget("left")->isVisible());
    for (int i = 0; i < 3; ++i)
        tapArrow("up");
    // Three taps of 10 pixels: 272 - 30 = 242. Display positions are twice the stored ones, so the
    // top of 136 becomes 242 / 2 = 121, the value expected in the store below.
    EXPECT_EQ(at(screen->getVanishWindow()).y, 242);
    EXPECT_TRUE(sentToRecorder().empty()) << "nothing is sent before leaving";

    // The first back leaves the edit for the selection bar; the second one closes the screen and
    // stores.
    tapTitle("common_back");
    EXPECT_TRUE(screen->getBottomWindow()->isShown()) << "back to the selection bar";
    EXPECT_FALSE(screen->getVanishWindow()->isShown());
    EXPECT_EQ(done, 0);
    tapTitle("common_back");
    ASSERT_TRUE(eventually([&] { return done == 1; }, 8000));
    EXPECT_EQ(screen->getTopWindow(), nullptr) << "closed";
    EXPECT_TRUE(screen->isCalibSaved());
    // Only the top differs from the values the screen opened with. The store comes before the
    // colour key and blending messages that end the display.
    Sent expected = stored(2, 5, 5, 121, 206, 100, 300);
    expected.push_back({MSG_UI_SET_COLORKEY, 0});
    expected.push_back({MSG_UI_SET_ALPHABLEND, 0});
    EXPECT_EQ(sentToRecorder(), expected);
    EXPECT_EQ(settings().ldwsT, 121);
    EXPECT_EQ(settings().ldwsMode, 2);
    const std::string file = guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg"));
    ASSERT_EQ(file.size(), SYSENV_FILE_SIZE);
    // The record starts 4 bytes into the file. The size check above must come first, as the
    // decoder gets a bare pointer without a length.
    EXPECT_EQ(sysenv_decode(reinterpret_cast<const uint8_t *>(file.data()) + 4).ldwsT, 121);
}

TEST_F(CalibTest, LeavingWithoutAChangeStoresAndSendsNothing)
{
    settings().ldwsCalibrated = 1;
    open(LANE_CALIB_MANUAL);
    // Drops the messages of the opening, so the list compared below holds those of leaving alone.
    sentToRecorder();
    tapBar("tire");
    tapTitle("common_back");
    tapTitle("common_back");
    ASSERT_TRUE(eventually([&] { return done == 1; }));
    EXPECT_FALSE(screen->isCalibSaved());
    EXPECT_EQ(sentToRecorder(), (Sent{{MSG_UI_SET_COLORKEY, 0}, {MSG_UI_SET_ALPHABLEND, 0}}));
    EXPECT_FALSE(guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")).size());
}

TEST_F(CalibTest, TyreMarksMoveAsAPairAndByTheirOffsets)
{
    settings().ldwsCalibrated = 1;
    open(LANE_CALIB_MANUAL);
    tapBar("tire");
    ASSERT_TRUE(screen->getLeftTyreWindow()->isShown());
    EXPECT_EQ(at(screen->getLeftTyreWindow()).x, 200);
    EXPECT_EQ(at(screen->getRightTyreWindow()).x, 540);
    // The stored bottom of 206 would give 412 when doubled, so the limit of 409 decides here.
    EXPECT_EQ(at(screen->getLeftTyreWindow()).y, 409) << "on the bonnet line, at most 409";
    tapArrow("left");
    EXPECT_EQ(at(screen->getLeftTyreWindow()).x, 190);
    EXPECT_EQ(at(screen->getRightTyreWindow()).x, 530);
    // Switches the arrows from moving the pair to changing its width. The next "left" moves the
    // marks apart, 190 to 180 and 530 to 540, where before both went the same way.
    tapArrow("function");
    EXPECT_NE(widgetJsonOf("left").find("wide_n.png"), std::string::npos);
    tapArrow("left");
    EXPECT_EQ(at(screen->getLeftTyreWindow()).x, 180) << "wider";
    EXPECT_EQ(at(screen->getRightTyreWindow()).x, 540);
    tapTitle("common_back");
    EXPECT_NE(widgetJsonOf("left").find("left_n.png"), std::string::npos) << "position mode again";

    tapBar("ltire");
    EXPECT_FALSE(screen->getRightTyreWindow()->isShown());
    tapArrow("left");
    EXPECT_EQ(screen->getLeftTyreWindow()->getBgImageName(), "share/images/cldws/tire06_n.png");
    EXPECT_EQ(at(screen->getLeftTyreWindow()).x, 170) << "one offset step further left";
    // The step goes into the offset, 5 to 6, while leftX stays at 180. The mark is drawn 10 pixels
    // left of it, at 170.
    EXPECT_EQ(screen->geometry().leftOffset, 6);
    EXPECT_EQ(screen->geometry().leftX, 180);
}

// A device never calibrated: the bonnet line first, then the automatic run.
TEST_F(CalibTest, FirstCalibrationStoresTheBonnetLineAndStartsTheRun)
{
    // open() does not return while the instruction is up, so it runs on its own thread and this
    // one watches the box. Nothing here touches screen before the join, because the other thread
    // is still setting it.
    std::thread opening([&] { open(LANE_CALIB_AUTO); });
    ASSERT_TRUE(eventually([&] { return MsgBox::getInstance()->isShown(); }, 5000))
        << "the instruction, closing by itself";
    opening.join();
    EXPECT_TRUE(screen->getBodyWindow()->isShown());
    EXPECT_FALSE(screen->getBottomWindow()->findWidget("vanish")->isVisible())
        << "the bar offers the bonnet only";
    sentToRecorder();
    tapBar("bonnet");
    tapArrow("up");

    tapTitle("common_back");
    EXPECT_TRUE(screen->isAutoRunning());
    EXPECT_EQ(settings().ldwsCalibrated, 1);
    EXPECT_FALSE(screen->isCalibSaved()) << "no notice";
    // One tap up takes the bonnet line from 206 to 201, 10 pixels on the display. The run is
    // started after the store's block, so the recorder has the new line when it begins.
    Sent expected = stored(2, 5, 5, 136, 201, 100, 300);
    expected.push_back({MSG_UI_LDWS_AUTOCALIB, 1});
    EXPECT_EQ(sentToRecorder(), expected);
}

TEST_F(CalibTest, AutomaticRunFollowsTheLanesAndStoresTheCalibratedPoints)
{
    settings().ldwsCalibrated = 1;
    open(LANE_CALIB_AUTO);
    EXPECT_FALSE(screen->getBottomWindow()->isShown());
    EXPECT_EQ(sentToRecorder(),
              (Sent{{MSG_UI_LDWS_AUTOCALIB, 1}, {MSG_UI_SET_COLORKEY, 0}, {MSG_UI_SET_ALPHABLEND, 1}}));
    EXPECT_EQ(at(screen->getLeftTyreWindow()).x, 30) << "under the vanishing line's left end, one step left";
    writeRecord(running(100, 300));
    // The marks move one after the other.
    ASSERT_TRUE(eventually(
        [&] { return at(screen->getLeftTyreWindow()).x == 200 && at(screen->getRightTyreWindow()).x == 540; },
        3000))
        << at(screen->getLeftTyreWindow()).x << " " << at(screen->getRightTyreWindow()).x;
    EXPECT_EQ(at(screen->getRightTyreWindow()).y, 409);

    // The final points differ from the 100 and 300 of the running record, so the stored values
    // show which record they came from.
    writeRecord(complete(90, 310));
    ASSERT_TRUE(eventually([&] { return done == 1; }, 8000));
    EXPECT_FALSE(screen->isAutoRunning());
    EXPECT_TRUE(screen->isCalibSaved());
    const Sent sent = sentToRecorder();
    // Other messages may surround the store, so the block is searched for. This assertion also
    // guarantees that sent is not empty for the back() below.
    ASSERT_TRUE(contains_run(sent, stored(2, 5, 5, 136, 206, 90, 310))) << sent.size();
    // The block is unbroken, so a stop found before its MSG_UI_LDWS_APPLY lies before the whole
    // block: the run ends first, then the new values are handed over.
    EXPECT_LT(index_of(sent, {MSG_UI_LDWS_AUTOCALIB, 0}), index_of(sent, {MSG_UI_LDWS_APPLY, 0}));
    EXPECT_EQ(sent.back(), (std::pair<int, int>{MSG_UI_SET_ALPHABLEND, 0}));
    EXPECT_EQ(settings().ldwsLT, 90);
    EXPECT_EQ(settings().ldwsRT, 310);
}

TEST_F(CalibTest, HomeDuringTheRunDropsTheDetectedMarks)
{
    settings().ldwsCalibrated = 1;
    open(LANE_CALIB_AUTO);
    writeRecord(running(100, 300));
    ASSERT_TRUE(eventually([&] { return at(screen->getLeftTyreWindow()).x == 200; }, 3000));
    sentToRecorder();
    tapTitle("common_home");
    EXPECT_EQ(sentToRecorder(), (Sent{{MSG_UI_LDWS_MODE, 0}, {MSG_UI_LDWS_AUTOCALIB, 0}}))
        << "the stored values kept";
    EXPECT_FALSE(screen->isAutoRunning());
    EXPECT_EQ(settings().ldwsLT, 100);
}

TEST_F(CalibTest, TimeOutDuringTheRunStopsTheRecordersCalibration)
{
    settings().ldwsCalibrated = 1;
    open(LANE_CALIB_AUTO);
    sentToRecorder();
    // Called directly, so the test need not wait for a real display time-out. It is reported
    // through calibClosed.
    screen->runTimeOutEvent();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(screen->getTopWindow(), nullptr);
    EXPECT_EQ(sentToRecorder(), (Sent{{MSG_UI_LDWS_AUTOCALIB, 0}})) << "no colour key or blending";

    open(LANE_CALIB_MANUAL);
    sentToRecorder();
    screen->runTimeOutEvent();
    EXPECT_TRUE(sentToRecorder().empty()) << "no run to stop";
}

// The marks' move takes longer than the completion may wait for the screen.
class SlowMarks : public CalibLdwsCtrl {
public:
    void runHandleInput() override
    {
        // exchange() returns the old value, so just the first LanesDetected action sleeps. The
        // flag is set before the sleep, which tells the test that the screen is busy from now on.
        if (currentAction() == LanesDetected && !slowed.exchange(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        CalibLdwsCtrl::runHandleInput();
    }
    std::atomic<bool> slowed{false};
};

TEST_F(CalibTest, ACompletionThatFindsTheScreenBusyIsHandedOverLater)
{
    settings().ldwsCalibrated = 1;
    open<SlowMarks>(LANE_CALIB_AUTO);
    writeRecord(running(100, 300));
    // The cast holds because open<SlowMarks>() made this screen. Waiting for the flag puts the
    // completion below into the two seconds in which the marks' action is still running.
    ASSERT_TRUE(eventually([&] { return static_cast<SlowMarks &>(*screen).slowed.load(); }, 3000));
    writeRecord(complete(90, 310));
    ASSERT_TRUE(eventually([&] { return done == 1; }, 12000)) << "the completion ran";
    EXPECT_EQ(settings().ldwsLT, 90);
    EXPECT_EQ(settings().ldwsRT, 310);
}

}  // namespace
