// The lane departure menu on its own dialog: what each tap stores, writes
// and tells the recorder; the disabled looks; the recorder's statuses it
// answers while loaded and the recording word it hands back on a time-out;
// the way into calibration and out again, with the NAND copy of a stored
// calibration; the calibration's end posted to the menu, also when the
// post is dropped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/mode_port.h"
#include "base/screen_ctrl.h"
#include "base/screen_devices.h"
#include "gui/lane_menu/lane_calib_screen.h"
#include "gui/lane_menu/menu_ldws_ctrl.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "nand/nand_records.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "proto/wire.h"
#include "screen_env.h"
#include "system/services/environment.h"
#include "system/services/msgq_record.h"
#include "system/services/system_msgq.h"

namespace {

using screentest::eventually;
using Sent = std::vector<std::pair<int, int>>;

// Taps a real lane menu that stands between a fake live view, a fake calibration screen and a fake
// mode port. What comes out is then compared: the settings, sysenv.cfg, the messages to the
// recorder and to the program's own queue, the mode requests and the NAND area. Settings and
// status are one shared record each, so a test that writes through these accessors changes what
// the menu reads. Reading the sent messages also empties them, so each check sees only what came
// since the last. Actions run beside the test, which therefore waits for isBusy() to end before it
// looks.
SysEnv &settings() { return *Environment::getSysEnv(); }
SysStatus &status() { return *Environment::getSysStatus(); }

// A screen of no dialog of its own.
class Stand : public ScreenCtrl {
public:
    explicit Stand(const char *ctrlName) : ScreenCtrl(ctrlName, "") {}

protected:
    bool connectButtons() override { return true; }
    void onClick(const std::string &) override {}
};

// The live view as the menu finds it by name.
class FakeLive : public Stand {
public:
    FakeLive() : Stand("LiveCtrl")
    {
        // Without this entry the menu could not find the fake under "LiveCtrl".
        addToCtrlList();
        // The live view holds the recorder's statuses from the start, so a test can see them taken
        // away for a calibration (type 0) and handed back on leaving.
        enableRecordEvent();
    }
};

// The calibration screen: what the menu asks of it, and its two notices.
class FakeCalibration : public Stand, public LaneCalibScreen {
public:
    // Not put on the control list: the menu gets this screen as a constructor argument instead.
    FakeCalibration() : Stand("CalibLdwsCtrl") {}
    void setCalibMode(int mode) override { calibMode = mode; }
    bool isCalibSaved() const override { return saved; }
    void showScreen(bool show) override
    {
        // Only openings are counted, and no window is made, so the menu's own dialog stays in
        // place under an "open" calibration.
        if (show)
            opened++;
    }

    // Atomic because the menu's action writes these while the test thread reads them.
    std::atomic<int> calibMode{-1};
    std::atomic<int> opened{0};
    std::atomic<bool> saved{false};
};

// What the menu asks of the mode controller and the touch panel.
struct Board {
    // Guards requests and touches, which the menu's actions fill while the test reads them.
    std::mutex mutex;
    std::vector<std::pair<int, int>> requests;
    std::vector<bool> touches;
    bool loadingShown = false;
} g_board;

bool fake_request(int32_t mode, int32_t toggle)
{
    {
        // The inner block releases the lock before the message box is deleted below.
        std::lock_guard<std::mutex> lock(g_board.mutex);
        g_board.requests.emplace_back(mode, toggle);
        // Stays true once a request has met the loading box. The test cannot look for the box
        // itself afterwards, as a stop request deletes it in this same call.
        g_board.loadingShown = g_board.loadingShown || MsgBox::getInstance()->getType() == MSGBOX_LOADING;
    }
    // The recorder's stop ends the leaving notice at once.
    if (mode == MODE_STOP)
        MsgBox::getInstance()->Delete();
    return true;
}

void fake_touch(bool on)
{
    std::lock_guard<std::mutex> lock(g_board.mutex);
    g_board.touches.push_back(on);
}

// Room behind the offset for the record that tinyArea() cuts out.
constexpr off_t kPartitionSize = TINY_STORAGE_OFFSET + 8192;

class MenuLdwsTest : public screentest::ScreenTest {
protected:
    // The base class goes first, then the files and fakes, and the menu last, so it is never built
    // without them. TearDown() undoes this in the opposite order.
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_EQ(mkdir(path("/mnt/SD0/Configs").c_str(), 0755), 0);
        int fd = ::open(path("/dev/ndda1").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // A file lengthened this way reads as zero bytes, so tinyArea() returns a full-length area
        // even before the first copy, and a before-and-after comparison works.
        ASSERT_EQ(ftruncate(fd, kPartitionSize), 0);
        close(fd);
        ModePort port;
        port.request = fake_request;
        install_mode_port(port);
        ScreenDevices devices;
        devices.setTouch = fake_touch;
        install_screen_devices(devices);
        // With recording off, leaving the menu asks for no stop; a test that needs recording on
        // brings it about with a recorder status.
        status().recorderOn = 0;
        menu = std::make_unique<MenuLdwsCtrl>(&calibration);
    }
    void TearDown() override
    {
        // A test may end with the menu still open, on purpose or because an ASSERT left it early.
        if (menu->getWindow())
            menu->showScreen(false);
        menu.reset();
        MsgBox::getInstance()->Delete();
        install_screen_devices({});
        install_mode_port({});
        ScreenTest::TearDown();
    }

    // An ASSERT in a helper leaves only the helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a null window.
    void openMenu()
    {
        menu->showScreen(true);
        ASSERT_NE(menu->getWindow(), nullptr);
        ASSERT_TRUE(menu->getWindow()->isShown());
        EXPECT_EQ(status().menuBusy, 1);
        EXPECT_EQ(menu->recordEventType, CTRL_EVENT_RECORDER) << "statuses while loaded";
    }
    // Taps the widget and waits for its action; true when a notice showed meanwhile.
    bool tap(const char *widget)
    {
        MMSWidget *w = menu->getWindow() ? menu->getWindow()->findWidget(widget) : nullptr;
        EXPECT_NE(w, nullptr) << widget;
        if (!w)
            return false;
        // The notice may come and go within the action: watched meanwhile.
        std::atomic<bool> done{false};
        std::atomic<bool> notice{false};
        std::thread watch([&] {
            // Looks every 2 ms until the action is over. Boxes of another type, such as the
            // loading one, do not count as a notice.
            for (; !done; std::this_thread::sleep_for(std::chrono::milliseconds(2)))
                if (MsgBox::getInstance()->isShown() && MsgBox::getInstance()->getType() == MSGBOX_NOTICE)
                    notice = true;
        });
        // Read before the tap, since "save" and "home" can close the window and the widget with
        // it.
        const MMSFBRectangle r = w->getGeometry();
        EXPECT_TRUE(mmstest::tap(r.x + r.w / 2, r.y + r.h / 2));
        EXPECT_TRUE(mmstest::waitIdle());
        // The watcher runs until the menu is no longer busy, so a notice late in a long action is
        // still seen.
        EXPECT_TRUE(eventually([&] { return !menu->isBusy(); }));
        // Must come before join(), or the watcher would loop forever.
        done = true;
        watch.join();
        return notice;
    }
    // Needs an open menu that has this widget: neither pointer is checked.
    std::string image(const char *widget, bool pressed = false) const
    {
        MMSWidget *w = menu->getWindow()->findWidget(widget);
        return pressed ? w->getBgImageName_p() : w->getBgImageName();
    }
    // A missing file reads as an empty string, which is how a case states that nothing was
    // written.
    std::string sysenvFile() const { return guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")); }
    // Builds the file expected for a record: the magic in the first four bytes, the encoded record
    // from byte 4, and NUL in whatever the encoder does not set up to SYSENV_FILE_SIZE.
    static std::string fileOf(const SysEnv &env)
    {
        std::string bytes(SYSENV_FILE_SIZE, '\0');
        auto *out = reinterpret_cast<uint8_t *>(bytes.data());
        wire_put_i32(out, static_cast<int32_t>(SYSENV_MAGIC));
        sysenv_encode(env, out + 4);
        return bytes;
    }
    // Returns just the record's bytes from the partition file. The offset must lie within the
    // file, or substr() throws; SetUp() makes the file long enough.
    std::string tinyArea() const
    {
        return guitest::read_host_file(path("/dev/ndda1"))
            .substr(size_t(TINY_STORAGE_OFFSET), NAND_RECORD_SIZE);
    }
    // Takes messages until none is left, so a second call returns only later ones.
    Sent sentToUi()
    {
        Sent out;
        MsgqRecord record;
        while (getSystemMsgQ()->recvQ(record, MSGQ_UI, 1) > 0)
            out.emplace_back(record.id, record.value);
        return out;
    }
    // False also when the panel was never switched.
    static bool lastTouch()
    {
        std::lock_guard<std::mutex> lock(g_board.mutex);
        return !g_board.touches.empty() && g_board.touches.back();
    }
    // Returns a copy made under the lock, so the caller can compare it while the menu goes on
    // adding.
    static std::vector<std::pair<int, int>> requests()
    {
        std::lock_guard<std::mutex> lock(g_board.mutex);
        return g_board.requests;
    }

    FakeLive live;
    FakeCalibration calibration;
    // Declared after the calibration screen whose address it is given, so it is also destroyed
    // before it.
    std::unique_ptr<MenuLdwsCtrl> menu;
};

// The mode sent is the stored preset plus 1 when on, and 0 when off. In the first case preset 1 is
// stored: switching on sends 2, the speed tap moves only the shown preset to 2, switching off
// sends 0, and switching on again sends 2, not 3.
TEST_F(MenuLdwsTest, TapsStoreWriteAndTellTheRecorderWhatTheyShould)
{
    struct Case {
        const char *name;
        int32_t on, speed;  // stored
        std::vector<const char *> taps;
        int32_t wantOn, wantSpeed, wantMode;
        Sent sent;
        bool written;  // sysenv.cfg holds the record
        bool notice;
    };
    // In the third case the speed tap wraps the shown preset from 2 to 0, the switch sends mode 0,
    // and save stores preset 0 and sends mode 0 once more. In the last case the stored 7 is
    // treated as preset 0, giving mode 1, yet the 7 itself stays in the settings.
    const Case cases[] = {
        {"the switch sends the stored preset, not the one shown",
         0,
         1,
         {"on_off", "speed", "on_off", "on_off"},
         1,
         1,
         2,
         {{MSG_UI_LDWS_MODE, 2}, {MSG_UI_LDWS_MODE, 0}, {MSG_UI_LDWS_MODE, 2}},
         true,
         false},
        {"save after a speed change while on",
         1,
         0,
         {"speed", "save"},
         1,
         1,
         2,
         {{MSG_UI_LDWS_MODE, 2}},
         true,
         true},
        {"save while off stores the speed and sends off",
         1,
         2,
         {"speed", "on_off", "save"},
         0,
         0,
         0,
         {{MSG_UI_LDWS_MODE, 0}, {MSG_UI_LDWS_MODE, 0}},
         true,
         true},
        {"save after the switch only sends nothing more",
         0,
         1,
         {"on_off", "save"},
         1,
         1,
         2,
         {{MSG_UI_LDWS_MODE, 2}},
         true,
         false},
        {"speed and calibration take no tap while off",
         0,
         1,
         {"speed", "auto", "man", "save"},
         0,
         1,
         0,
         {},
         false,
         false},
        {"a stored preset beyond the last counts as preset 0",
         0,
         7,
         {"on_off"},
         1,
         7,
         1,
         {{MSG_UI_LDWS_MODE, 1}},
         true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the case before would look like one written by this case.
        unlink(path("/mnt/SD0/Configs/sysenv.cfg").c_str());
        settings() = SysEnv{};
        settings().ldwsOn = c.on;
        settings().ldwsSpeed = c.speed;
        settings().ldwsMode = 0;
        // Copied from the whole record, so the comparison also catches a change to a field that no
        // tap should touch.
        SysEnv want = settings();
        want.ldwsOn = c.wantOn;
        want.ldwsSpeed = c.wantSpeed;
        want.ldwsMode = c.wantMode;
        // Drops messages left from before, which would otherwise count for this case.
        sentToRecorder();
        ASSERT_NO_FATAL_FAILURE(openMenu());
        bool notice = false;
        // The tap stands first in the expression: with the flag first, the remaining taps would be
        // skipped once a notice had been seen.
        for (const char *widget : c.taps)
            notice = tap(widget) || notice;
        EXPECT_EQ(settings(), want);
        EXPECT_EQ(sentToRecorder(), c.sent);
        EXPECT_EQ(sysenvFile(), c.written ? fileOf(want) : "");
        EXPECT_EQ(notice, c.notice);
        EXPECT_EQ(calibration.opened, 0);
        // A save can have closed the menu already; then there is no window left to close here.
        if (menu->getWindow()) {
            EXPECT_TRUE(lastTouch()) << "the panel is on again after each action";
            menu->showScreen(false);
        }
        EXPECT_EQ(status().menuBusy, 0);
    }
}

// The looks are told apart by image name: "_n" is the enabled look, "_p" the pressed one, and a
// name with neither is disabled. While off, speed has the same image pressed and released, so a
// press changes nothing on the display. "auto" follows the switch alone, while "man" also needs
// ldwsCalibrated.
TEST_F(MenuLdwsTest, SpeedAndCalibrationLookDisabledWhileOffAndManualUntilCalibrated)
{
    struct Case {
        const char *name;
        int32_t on, calibrated;
        const char *onOff, *speed, *speedPressed, *autoLook, *manual;
    };
    const Case cases[] = {
        {"off", 0, 1, "share/images/ldws/onoff_00_n.png", "share/images/ldws/speed_02.png",
         "share/images/ldws/speed_02.png", "share/images/ldws/auto.png", "share/images/ldws/manual.png"},
        {"on, never calibrated", 1, 0, "share/images/ldws/onoff_01_n.png", "share/images/ldws/speed_02_n.png",
         "share/images/ldws/speed_02_p.png", "share/images/ldws/auto_n.png", "share/images/ldws/manual.png"},
        {"on and calibrated", 1, 1, "share/images/ldws/onoff_01_n.png", "share/images/ldws/speed_02_n.png",
         "share/images/ldws/speed_02_p.png", "share/images/ldws/auto_n.png",
         "share/images/ldws/manual_n.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().ldwsOn = c.on;
        settings().ldwsSpeed = 2;
        settings().ldwsCalibrated = c.calibrated;
        ASSERT_NO_FATAL_FAILURE(openMenu());
        EXPECT_EQ(image("on_off"), c.onOff);
        EXPECT_EQ(image("speed"), c.speed);
        EXPECT_EQ(image("speed", true), c.speedPressed);
        EXPECT_EQ(image("auto"), c.autoLook);
        EXPECT_EQ(image("man"), c.manual);
        menu->showScreen(false);
    }
    // A tap on the switch redraws the three at once.
    settings().ldwsOn = 0;
    // Otherwise "man" would stay disabled after the switch and the redraw could not be seen on it.
    settings().ldwsCalibrated = 1;
    ASSERT_NO_FATAL_FAILURE(openMenu());
    tap("on_off");
    EXPECT_EQ(image("speed"), "share/images/ldws/speed_02_n.png");
    EXPECT_EQ(image("man"), "share/images/ldws/manual_n.png");
    // The loop left preset 2 stored, so one tap leads to 0.
    tap("speed");
    EXPECT_EQ(image("speed"), "share/images/ldws/speed_00_n.png") << "wraps after the last preset";
}

// Each case feeds statuses to the open menu, then runs its time-out. "drive" and "parking" mark
// mode 1 or 2 as seen, and the time-out puts that mode back over the 3 set just before it; without
// either of them the 3 stays. The last recording word is replayed only if recorderOn is set.
TEST_F(MenuLdwsTest, RecorderStatusesAreAnsweredWhileLoadedAndTheLastWordReplayedOnTimeOut)
{
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, const char *>> statuses;
        Sent sent;
        int32_t recorderOn, recMode, lastWord;
        Sent replayed;           // to the program's own queue on the time-out
        int32_t modeAfterwards;  // from 3, the mode the time-out leaves
    };
    // In the third case "ready" sets recorderOn, "nor" becomes the word, and "norend" does not
    // replace it, so MSG_UI_REC_NOR is replayed. In the fourth "evt" replaces "mot", while
    // "capend" leaves "evt" in place. In the fifth the word is kept, but recorderOn is still 0, so
    // nothing goes out.
    const Case cases[] = {
        {"drive is confirmed", {{"drive", ""}}, {{MSG_UI_SWITCH_NOR_CFM, 0}}, 1, 1, 0, {}, 1},
        {"parking is confirmed", {{"parking", ""}}, {{MSG_UI_SWITCH_PARK_CFM, 0}}, 1, 2, 0, {}, 2},
        {"norend keeps the word before it",
         {{"ready", ""}, {"rec", "nor"}, {"rec", "norend"}},
         {},
         1,
         1,
         MSG_UI_REC_NOR,
         {{MSG_UI_REC_NOR, 0}},
         3},
        {"each word replaces the last",
         {{"parking", ""}, {"rec", "mot"}, {"rec", "evt"}, {"rec", "capend"}},
         {{MSG_UI_SWITCH_PARK_CFM, 0}},
         1,
         2,
         MSG_UI_REC_EVT,
         {{MSG_UI_REC_EVT, 0}},
         2},
        {"nothing is replayed with recording off", {{"rec", "evtend"}}, {}, 0, 1, MSG_UI_REC_EVTEND, {}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        status().recorderOn = 0;
        status().recMode = 1;
        ASSERT_NO_FATAL_FAILURE(openMenu());
        // Without this the live view would still hold the statuses from its construction, and the
        // check after the time-out would pass whatever the menu did.
        live.disableRecordEvent();  // as a calibration takes them over
        for (const auto &[word, value] : c.statuses)
            menu->runRecordEvent(word, value);
        EXPECT_EQ(sentToRecorder(), c.sent);
        EXPECT_EQ(status().recorderOn, c.recorderOn);
        EXPECT_EQ(status().recMode, c.recMode);
        EXPECT_EQ(menu->lastRecordingId(), c.lastWord);
        status().recMode = 3;  // the time-out puts back the mode seen
        BaseCtrl::beginCloseAllScreens();
        menu->runTimeOutEvent();
        BaseCtrl::endCloseAllScreens();
        EXPECT_EQ(menu->getWindow(), nullptr);
        EXPECT_EQ(live.recordEventType, CTRL_EVENT_RECORDER) << "the live view has them again";
        EXPECT_EQ(menu->recordEventType, 0);
        EXPECT_EQ(sentToUi(), c.replayed);
        EXPECT_EQ(status().recMode, c.modeAfterwards);
        EXPECT_TRUE(sentToRecorder().empty()) << "recording is not stopped";
    }
    // A stop confirmation starts the live view's time-out from its first stage.
    status().liveReady = 2;
    ASSERT_NO_FATAL_FAILURE(openMenu());
    menu->runRecordEvent("stopcfm", "");
    EXPECT_EQ(status().liveReady, 0);
}

// Follows one visit from start to end: a refused manual tap, a first automatic calibration, its
// stored result, a manual calibration, and leaving. Each step relies on the state the one before
// it left, so their order matters.
TEST_F(MenuLdwsTest, CalibrationStartsRecordingTakesTheStatusesAndLeavingStopsIt)
{
    settings().ldwsOn = 1;
    settings().ldwsCalibrated = 0;
    ASSERT_NO_FATAL_FAILURE(openMenu());
    tap("man");
    EXPECT_EQ(calibration.opened, 0) << "manual waits for a first calibration";

    tap("auto");
    EXPECT_EQ(calibration.opened, 1);
    EXPECT_EQ(calibration.calibMode, LANE_CALIB_AUTO);
    EXPECT_EQ(sentToRecorder(), (Sent{{MSG_UI_SET_VIEW, 2}}));
    EXPECT_EQ(requests(), (std::vector<std::pair<int, int>>{{MODE_START, 0}}));
    EXPECT_EQ(live.recordEventType, 0) << "the statuses come to the menu";
    EXPECT_EQ(menu->recordEventType, CTRL_EVENT_RECORDER);
    EXPECT_FALSE(MsgBox::getInstance()->isShown()) << "the setting notice goes with the screen's opening";

    // The calibration ends, stored: "man" is offered from now on.
    menu->runRecordEvent("ready", "");
    // The fake stores nothing itself, so the test sets both the stored flag and the screen's
    // answer before it signals the end.
    settings().ldwsCalibrated = 1;
    calibration.saved = true;
    calibration.calibDone.emit();
    ASSERT_TRUE(eventually([&] { return image("man") == "share/images/ldws/manual_n.png"; }));
    // The next tap must not meet an action that is still running or a panel that is still off.
    ASSERT_TRUE(eventually([&] { return !menu->isBusy() && lastTouch(); }));

    // View 2 is the one asked for at the first calibration; with it already saved, no second
    // message is due.
    status().savedView = 2;
    tap("man");
    EXPECT_EQ(calibration.opened, 2);
    EXPECT_EQ(calibration.calibMode, LANE_CALIB_MANUAL);
    EXPECT_TRUE(sentToRecorder().empty()) << "the view is already the calibration's";
    // The earlier "ready" set recorderOn, so the one request is still the first start. It is also
    // why leaving asks for a stop.
    EXPECT_EQ(requests().size(), 1u) << "recording runs already";

    // A different number for each lane field, so two of them exchanged in the record would show.
    settings().ldwsT = 120;
    settings().ldwsB = 210;
    settings().ldwsLT = 90;
    settings().ldwsRT = 310;
    settings().offX = 4;
    settings().ldwsMode = 2;
    // Taken before "home", because the copy is written after the menu has closed.
    const std::string before = tinyArea();
    tap("home");
    EXPECT_EQ(menu->getWindow(), nullptr);
    EXPECT_EQ(requests().back(), (std::pair<int, int>{MODE_STOP, 0}));
    EXPECT_TRUE(g_board.loadingShown) << "the loading notice while recording stops";
    EXPECT_EQ(live.recordEventType, CTRL_EVENT_RECORDER) << "before the stop is asked";
    EXPECT_EQ(status().menuBusy, 0);
    ASSERT_TRUE(eventually([&] { return tinyArea() != before; }, 2000))
        << "the NAND copy follows the closing";
    TinyStorage want;  // the record's defaults, the lane values and what always goes along
    want.ldwsCalibrated = 1;
    want.ldwsMode = 2;
    want.ldwsT = 120;
    want.ldwsB = 210;
    want.ldwsLT = 90;
    want.ldwsRT = 310;
    want.offX = 4;
    want.cardSplit = settings().cardSplit;
    want.liveView = settings().liveView;
    std::string bytes(NAND_RECORD_SIZE, '\0');
    tiny_encode(want, reinterpret_cast<uint8_t *>(bytes.data()));
    // Compares the full area, so stray bytes behind the encoded fields fail too.
    EXPECT_EQ(tinyArea(), bytes);
}

TEST_F(MenuLdwsTest, LeavingWithRecordingOffAsksNothingAndWithoutAStoredCalibrationWritesNoCopy)
{
    ASSERT_NO_FATAL_FAILURE(openMenu());
    const std::string before = tinyArea();
    tap("home");
    EXPECT_EQ(menu->getWindow(), nullptr);
    EXPECT_TRUE(requests().empty());
    // A write that must not happen cannot be waited for, so a fixed pause gives a late one time to
    // appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(tinyArea(), before);
}

// The calibration's end arrives while the menu's own action still runs
// (here a save behind its one-second notice): the post gives up, and the
// touch panel it switched off must come on again.
TEST_F(MenuLdwsTest, ADroppedCalibrationEndSwitchesTheTouchPanelBackOn)
{
    settings().ldwsOn = 1;
    ASSERT_NO_FATAL_FAILURE(openMenu());
    // A changed speed makes save show its notice and stay busy; with no change there would be no
    // such pause to hit.
    tap("speed");
    MMSWidget *save = menu->getWindow()->findWidget("save");
    const MMSFBRectangle r = save->getGeometry();
    // Tapped directly, since the fixture's tap() returns only after the action has ended.
    ASSERT_TRUE(mmstest::tap(r.x + r.w / 2, r.y + r.h / 2));
    // Once the notice is up, the save is certain to be running when the signal comes.
    ASSERT_TRUE(eventually([&] { return MsgBox::getInstance()->isShown(); }));
    ASSERT_TRUE(menu->isBusy());
    guitest::Capture trace(2);
    // Returns after the post has been given up, so the log and the panel can be checked at once
    // while the save still runs.
    calibration.calibDone.emit();
    const std::string lines = trace.text();
    EXPECT_TRUE(menu->isBusy()) << "the save still runs";
    EXPECT_TRUE(lastTouch()) << "the panel is on again";
    EXPECT_NE(lines.find("calibration end not handled"), std::string::npos);
    ASSERT_TRUE(eventually([&] { return !menu->isBusy(); }));
    EXPECT_EQ(menu->getWindow(), nullptr) << "the save went on";
}

}  // namespace
