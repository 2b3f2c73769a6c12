// The camera menu and its front and rear image screens on the theme tree's
// dialogs, as a person taps them from the camera menu: what each walk
// leaves in SysEnv and in sysenv.cfg, what it sends to the recorder, what
// it writes to the front sensor and the rear chip (the board's journal),
// whether the save notice shows; and the night vision lock.
#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/camera_port.h"
#include "base/screen_devices.h"
#include "gui/camera_menu/menu_cam_ctrl.h"
#include "gui/menu/menu_screens.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "popup/msgbox.h"
#include "proto/msgq_ids.h"
#include "screen_env.h"
#include "system/services/environment.h"
#include "system/control/board_devices.h"
#include "system/services/sysenv.h"

namespace {

using screentest::eventually;
using Sent = std::vector<std::pair<int, int>>;
using Lines = std::vector<std::string>;

SysEnv &settings() { return *Environment::getSysEnv(); }
SysStatus &status() { return *Environment::getSysStatus(); }

constexpr const char *kChips = "/sys/devices/platform/i2c-gpio.2/i2c-2";

// A saved field: its member, its byte in the record, its new value.
struct Field {
    // A pointer to member lets one table row both set the expected value and name the field to
    // compare.
    int32_t SysEnv::*member;
    // Counted from the start of the record; the file has 4 more bytes in front, so offset 28 is
    // byte 32 of sysenv.cfg.
    size_t offset;
    int32_t value;
};

// One walk as data: the state it starts from, its taps and what must be left behind. The rows of
// kCases fill the members by position, so a new member has to keep this order or every row shifts.
struct Case {
    const char *name;
    SysEnv stored;
    int32_t rearCamOn;
    // Each tap goes to the screen on top: the camera menu, or the image
    // screen it opened; every walk ends back in the main menu.
    std::vector<const char *> taps;
    std::vector<Field> saved;  // empty: nothing stored, written or shown
    Sent toRecorder;
    Lines boardWrites;  // "VALUE > attribute"
    int32_t restartPending;
};

// gtest finds this by the argument's type and prints the walk's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Starts from a default SysEnv, so a row names just the fields in which it differs.
SysEnv with(std::initializer_list<std::pair<int32_t SysEnv::*, int32_t>> values)
{
    SysEnv env;
    for (const auto &[member, value] : values)
        env.*member = value;
    return env;
}

// Presets start at 1 and go round 1, 2, 0: one tap on "contrast" stores 2, two on "nbright" store
// 0, and three on "r_nbright" are back at 1, so nothing is saved. A changed rate sends both rates,
// and a changed front rate also asks for a restart. Saving the front image with night vision off
// writes all six registers even for one changed preset; with night vision on no preset is written.
const Case kCases[] = {
    {"FrontTo15WithTheRearCameraOn",
     {},
     1,
     {"f_frame", "save"},
     {{&SysEnv::frontFps30, 28, 0}},
     {{MSG_UI_SET_FRONT_FPS, 15}, {MSG_UI_SET_REAR_FPS, 30}},
     {},
     1},
    {"RearTo15WithTheRearCameraOffSendsBothRates",
     {},
     0,
     {"r_frame", "save"},
     {{&SysEnv::rearFps30, 44, 0}},
     {{MSG_UI_SET_FRONT_FPS, 30}, {MSG_UI_SET_REAR_FPS, 15}},
     {},
     0},
    {"BothRatesBackTo30",
     with({{&SysEnv::frontFps30, 0}, {&SysEnv::rearFps30, 0}}),
     1,
     {"f_frame", "r_frame", "save"},
     {{&SysEnv::frontFps30, 28, 1}, {&SysEnv::rearFps30, 44, 1}},
     {{MSG_UI_SET_FRONT_FPS, 30}, {MSG_UI_SET_REAR_FPS, 30}},
     {},
     1},
    {"FrontRateThereAndBack", {}, 1, {"f_frame", "f_frame", "save"}, {}, {}, {}, 0},
    {"RateChangedThenHome", {}, 1, {"f_frame", "home"}, {}, {}, {}, 0},
    {"ImageScreenSaveLeavesTheCameraMenusRatePending",
     {},
     1,
     {"f_frame", "f_brightness", "sharpness", "save", "home"},
     {{&SysEnv::frontSharpness, 32, 2}},
     {},
     {"1 0x32FC 12 > reg", "1 0x32F2 70 > reg", "1 0x3368 34 > reg", "1 0x3369 38 > reg", "1 0x336B 32 > reg",
      "1 0x3060 4 > reg"},
     0},
    {"FrontPresetsWithoutNightVision",
     {},
     1,
     {"f_brightness", "contrast", "nbright", "nbright", "save", "home"},
     {{&SysEnv::frontContrast, 36, 2}, {&SysEnv::frontNightBright, 40, 0}},
     {},
     {"1 0x32FC 2 > reg", "1 0x32F2 78 > reg", "1 0x3368 2C > reg", "1 0x3369 30 > reg", "1 0x336B 2A > reg",
      "1 0x3060 4 > reg"},
     0},
    {"NightVisionOnStartsTheSensorInNightModeWithoutPresets",
     {},
     1,
     {"f_brightness", "nv", "save", "home"},
     {{&SysEnv::frontNightVision, 184, 1}},
     {},
     {"1 > write", "4 > write"},
     0},
    {"NightVisionOffStartsTheSensorAndWritesThePresets",
     with({{&SysEnv::frontNightVision, 1}}),
     1,
     {"f_brightness", "nv", "save", "home"},
     {{&SysEnv::frontNightVision, 184, 0}},
     {},
     {"1 > write", "1 0x32FC 12 > reg", "1 0x32F2 70 > reg", "1 0x3368 2C > reg", "1 0x3369 30 > reg",
      "1 0x336B 2A > reg", "1 0x3060 4 > reg"},
     0},
    {"PresetChangedBeforeNightVisionIsStoredButNotWritten",
     {},
     1,
     {"f_brightness", "contrast", "nv", "save", "home"},
     {{&SysEnv::frontContrast, 36, 2}, {&SysEnv::frontNightVision, 184, 1}},
     {},
     {"1 > write", "4 > write"},
     0},
    {"NightVisionOnAndOffAgain", {}, 1, {"f_brightness", "nv", "nv", "save", "home"}, {}, {}, {}, 0},
    {"RearOrientationWithTheRearCameraOnWritesEveryPresetAgain",
     {},
     1,
     {"r_brightness", "r_location", "save", "home"},
     {{&SysEnv::rearMirror, 60, 0}},
     {},
     {"11 > utc", "0 > utc", "0x10 0 1 > reg", "0x11 64 1 > reg", "2 > utc", "0 > utc"},
     0},
    {"RearPresetsWithTheRearCameraOn",
     {},
     1,
     {"r_brightness", "r_sharpness", "r_bright", "r_bright", "save", "home"},
     {{&SysEnv::rearSharpness, 48, 2}, {&SysEnv::rearBright, 56, 0}},
     {},
     {"10 > utc", "0 > utc", "0x10 63 1 > reg", "0x11 48 1 > reg", "2 > utc", "0 > utc"},
     0},
    {"RearBrightWithTheRearCameraOffIsOnlyStored",
     {},
     0,
     {"r_brightness", "r_bright", "save", "home"},
     {{&SysEnv::rearBright, 56, 2}},
     {},
     {},
     0},
    {"RearNightBrightThereAndBack",
     {},
     1,
     {"r_brightness", "r_nbright", "r_nbright", "r_nbright", "save", "home"},
     {},
     {},
     {},
     0},
};

// Runs the camera menu with the click sound replaced by a counter and the board's writes collected
// in a journal. A test fills SysEnv first and then makes camera itself, because the screens show
// what is stored when they open. tap() and boardWrites() keep running totals that the tests
// compare at the end.
class CameraMenuTest : public screentest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The directories of both chips and the others written to have to exist, since a write
        // creates a file but not the directory above it.
        ASSERT_EQ(system(("mkdir -p " + path("/mnt/SD0/Configs") + " " + path("/sim") + " " + path(kChips) +
                          "/2-002a " + path(kChips) + "/2-0044 " + path("/sys/devices/platform/mavo-gpio"))
                             .c_str()),
                  0);
        ScreenDevices devices;
        // The lambda captures nothing, so the counter it raises is static. Being static it also
        // outlives a test, which is why SetUp() sets it back to zero.
        devices.playClick = [] { ++clicks; };
        install_screen_devices(devices);
        // Connects the camera screens to the board's writes, which then end up in the journal that
        // boardWrites() reads.
        install_board_cameras();
        clicks = 0;
    }
    void TearDown() override
    {
        // Empty devices and an empty port replace the ones installed above, so nothing of this
        // fixture stays installed for the next test.
        install_screen_devices({});
        install_camera_port({});
        MsgBox::getInstance()->Delete();
        ScreenTest::TearDown();
    }

    // The result is used without a check, so widget must be one of the names that open an image
    // screen.
    ScreenCtrl &sub(const char *widget) { return static_cast<ScreenCtrl &>(*camera->subScreen(widget)); }
    // The image screen shown over the camera menu, or the camera menu.
    ScreenCtrl &top()
    {
        // An open window marks the image screen that lies over the menu. With neither open, taps
        // go to the camera menu.
        for (const char *widget : {"f_brightness", "r_brightness"})
            if (sub(widget).getWindow())
                return sub(widget);
        return *camera;
    }
    // Taps the widget's middle on the screen on top and waits for the
    // action to end; notices counts the save notices it showed meanwhile.
    void tap(const char *widget)
    {
        // Looked up once and kept, because the tap can open or close a screen. The wait below must
        // follow the screen that got the tap, not the one on top afterwards.
        ScreenCtrl &screen = top();
        ASSERT_NE(screen.getWindow(), nullptr) << widget;
        MMSWidget *w = screen.getWindow()->findWidget(widget);
        ASSERT_NE(w, nullptr) << widget;
        // No window origin is added, so the menu windows are taken to start at the display's
        // corner.
        const MMSFBRectangle r = w->getGeometry();
        ASSERT_TRUE(mmstest::tap(r.x + r.w / 2, r.y + r.h / 2));
        bool notice = false;
        ASSERT_TRUE(eventually(
            [&] {
                // The notice can come and go while the action runs, so it is looked for on each
                // poll and remembered. Looking once after the wait could miss it.
                notice = notice || (MsgBox::getInstance()->isShown() &&
                                    MsgBox::getInstance()->getType() == MSGBOX_NOTICE);
                // The short wait keeps the polls close together, so the notice is looked for
                // often. An idle display is not enough: the screen must also have finished its
                // action.
                return mmstest::waitIdle(10) && !screen.isBusy();
            },
            10000))
            << widget;
        // Adds 0 or 1, so a notice seen in many polls of one tap counts once.
        notices += notice;
    }
    // The echo lines of the journal since the last call, as "VALUE > attribute".
    Lines boardWrites()
    {
        // The journal is read whole each time; seen marks how far earlier calls got, and the lines
        // after it are the new ones.
        Lines lines = guitest::attribute_writes(root);
        Lines out(lines.begin() + long(seen), lines.end());
        seen = lines.size();
        return out;
    }
    std::string imageOf(ScreenCtrl &screen, const char *widget)
    {
        return screen.getWindow()->findWidget(widget)->getBgImageName();
    }

    static std::atomic<int> clicks;
    std::unique_ptr<MenuCamCtrl> camera;
    int notices = 0;
    size_t seen = 0;
};

std::atomic<int> CameraMenuTest::clicks{0};

class CameraMenuWalk : public CameraMenuTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CameraMenuWalk, LeavesItsSettingsRecordsMessagesAndBoardWrites)
{
    const Case &c = GetParam();
    settings() = c.stored;
    status().rearCamOn = c.rearCamOn;
    status().restartPending = 0;
    camera = std::make_unique<MenuCamCtrl>();
    // Set by hand as if the main menu were opening the screen; showing the camera menu has to
    // clear it.
    status().screenOpening = 1;
    camera->showScreen(true);
    ASSERT_NE(camera->getWindow(), nullptr);
    EXPECT_EQ(status().screenOpening, 0) << "opened from the main menu";
    // Forgets what the board got up to here, so the comparison at the end holds the walk's own
    // writes.
    boardWrites();
    // An ASSERT inside tap() leaves tap() alone. The macro around it ends the walk too, so later
    // taps do not go to the wrong screen.
    for (const char *widget : c.taps)
        ASSERT_NO_FATAL_FAILURE(tap(widget));
    EXPECT_EQ(camera->getWindow(), nullptr) << "the walk ends back in the main menu";

    // Starts from the stored settings and changes just the listed fields. As the whole SysEnv is
    // compared, a walk that touches any other field fails.
    SysEnv expected = c.stored;
    for (const Field &f : c.saved)
        expected.*f.member = f.value;
    EXPECT_EQ(settings(), expected);
    const std::string file = guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg"));
    if (c.saved.empty()) {
        EXPECT_TRUE(file.empty()) << "nothing written";
    } else {
        ASSERT_EQ(file.size(), SYSENV_FILE_SIZE);
        // Compares the complete record, so a wrong byte in a field the walk did not change is
        // found as well.
        uint8_t record[SYSENV_RECORD_SIZE];
        sysenv_encode(expected, record);
        EXPECT_EQ(file.substr(4), std::string(reinterpret_cast<const char *>(record), sizeof record));
        for (const Field &f : c.saved) {
            // Reads the word at its fixed place in the file. The comparison above uses
            // sysenv_encode() for the expected side and would not notice a field that moved there;
            // this does. memcpy avoids an unaligned read.
            int32_t word;
            std::memcpy(&word, file.data() + 4 + f.offset, sizeof word);
            EXPECT_EQ(word, f.value) << "byte " << f.offset;
        }
    }
    EXPECT_EQ(notices, c.saved.empty() ? 0 : 1) << "the save notice";
    // Order counts in both lists: the front rate goes out before the rear one, and the board's
    // writes must come in the listed sequence.
    EXPECT_EQ(sentToRecorder(), c.toRecorder);
    EXPECT_EQ(boardWrites(), c.boardWrites);
    EXPECT_EQ(status().restartPending, c.restartPending);
}

// The walk's name becomes part of the test's name, so it must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Walks, CameraMenuWalk, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CameraMenuTest, TheMainMenusCameraEntryMakesTheMenuWithItsImageScreens)
{
    ASSERT_NE(menu_screen_maker(MenuScreen::Camera).create, nullptr);
    // The maker hands over a bare pointer that the caller owns; unique_ptr frees it at the end of
    // the test.
    std::unique_ptr<BaseCtrl> made(menu_screen_maker(MenuScreen::Camera).create());
    auto *menu = dynamic_cast<MenuCamCtrl *>(made.get());
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->subScreen("f_brightness"), nullptr);
    ASSERT_NE(menu->subScreen("r_brightness"), nullptr);
    EXPECT_EQ(menu->subScreen("f_brightness")->getName(), "MenuFbrightCtrl");
    EXPECT_EQ(menu->subScreen("r_brightness")->getName(), "MenuRbrightCtrl");
}

// The display time-out closes every shown screen, the image screen first,
// and saves nothing of either.
TEST_F(CameraMenuTest, TimeOutClosesBothScreensWithoutSaving)
{
    camera = std::make_unique<MenuCamCtrl>();
    camera->showScreen(true);
    // Leaves an unsaved change on each screen, the front rate here and night vision below, so
    // closing has something to lose on both.
    ASSERT_NO_FATAL_FAILURE(tap("f_frame"));
    ASSERT_NO_FATAL_FAILURE(tap("f_brightness"));
    // Kept from before the closing: top() goes by the open window and would answer with the camera
    // menu afterwards.
    ScreenCtrl &front = top();
    ASSERT_NE(&front, camera.get());
    ASSERT_NO_FATAL_FAILURE(tap("nv"));
    // Taken with both screens open, so closing them must bring the depth down by exactly two.
    const size_t depth = BaseCtrl::windowStackDepth();
    boardWrites();
    camera->closeAllScreens();
    EXPECT_EQ(front.getWindow(), nullptr);
    EXPECT_EQ(camera->getWindow(), nullptr);
    EXPECT_EQ(BaseCtrl::windowStackDepth(), depth - 2);
    EXPECT_EQ(settings(), SysEnv{});
    EXPECT_TRUE(guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")).empty());
    EXPECT_TRUE(sentToRecorder().empty());
    EXPECT_TRUE(boardWrites().empty());
}

// Frame rates and presets from a foreign sysenv.cfg show as their defaults
// (30 a second, the middle preset, night vision off, mirrored).
TEST_F(CameraMenuTest, StoredValuesOutOfRangeShowAsTheirDefaults)
{
    // 7 lies above the range of each of these fields. rearBright is then set to -1, so a value
    // below the range is covered too.
    for (int32_t SysEnv::*field :
         {&SysEnv::frontFps30, &SysEnv::rearFps30, &SysEnv::frontSharpness, &SysEnv::frontContrast,
          &SysEnv::frontNightBright, &SysEnv::frontNightVision, &SysEnv::rearSharpness,
          &SysEnv::rearNightBright, &SysEnv::rearBright, &SysEnv::rearMirror})
        settings().*field = 7;
    settings().rearBright = -1;
    camera = std::make_unique<MenuCamCtrl>();
    camera->showScreen(true);
    // The number in an image's name is the position shown, so 01 stands for position 1 here, not
    // for the stored 7.
    EXPECT_EQ(imageOf(*camera, "f_frame"), "share/images/camera/ffps_01_n.png");
    EXPECT_EQ(imageOf(*camera, "r_frame"), "share/images/camera/rfps_01_n.png");
    ASSERT_NO_FATAL_FAILURE(tap("f_brightness"));
    ScreenCtrl &front = top();
    EXPECT_EQ(imageOf(front, "nv"), "share/images/fcamera/nv_00_n.png");
    EXPECT_EQ(imageOf(front, "contrast"), "share/images/fcamera/brt_01_n.png") << "not locked";
    EXPECT_EQ(imageOf(front, "nbright"), "share/images/fcamera/nbrt_01_n.png");
    EXPECT_EQ(imageOf(front, "sharpness"), "share/images/fcamera/sharp_01_n.png");
    ASSERT_NO_FATAL_FAILURE(tap("home"));
    ASSERT_NO_FATAL_FAILURE(tap("r_brightness"));
    ScreenCtrl &rear = top();
    EXPECT_EQ(imageOf(rear, "r_sharpness"), "share/images/rcamera/sharp_01_n.png");
    EXPECT_EQ(imageOf(rear, "r_nbright"), "share/images/rcamera/nbrt_01_n.png");
    EXPECT_EQ(imageOf(rear, "r_bright"), "share/images/rcamera/brt_01_n.png");
    EXPECT_EQ(imageOf(rear, "r_location"), "share/images/rcamera/loc_01_n.png");
    ASSERT_NO_FATAL_FAILURE(tap("home"));
    ASSERT_NO_FATAL_FAILURE(tap("home"));
    // The default is just shown. The foreign value stays in SysEnv as long as nothing is saved.
    EXPECT_EQ(settings().frontFps30, 7) << "home stores nothing";
}

// While night vision is on the three presets show their disabled images;
// a tap on one shows the pressed look while touched, but it makes no sound
// and keeps the state.
TEST_F(CameraMenuTest, NightVisionLocksThePresets)
{
    settings().frontNightVision = 1;
    // A preset other than the default shows that the locked button keeps its own position, 02, and
    // changes just its look.
    settings().frontContrast = 2;
    camera = std::make_unique<MenuCamCtrl>();
    camera->showScreen(true);
    ASSERT_NO_FATAL_FAILURE(tap("f_brightness"));
    ScreenCtrl &front = top();
    ASSERT_NE(&front, camera.get());
    EXPECT_EQ(imageOf(front, "contrast"), "share/images/fcamera/brt_02_d.png");
    // The image for the selected state is the disabled one too, so selecting the button does not
    // make it look unlocked.
    EXPECT_EQ(front.getWindow()->findWidget("contrast")->getBgImageName_p(),
              "share/images/fcamera/brt_02_d.png");
    EXPECT_EQ(imageOf(front, "nbright"), "share/images/fcamera/nbrt_01_d.png");
    EXPECT_EQ(imageOf(front, "sharpness"), "share/images/fcamera/sharp_01_d.png");

    MMSWidget *contrast = front.getWindow()->findWidget("contrast");
    const MMSFBRectangle r = contrast->getGeometry();
    const int before = clicks;
    // Press and release are sent apart, since the pressed look can be checked just between them. A
    // full tap would be over before the check.
    ASSERT_TRUE(mmstest::inject(MMSINPUTEVENTTYPE_BUTTONPRESS, r.x + 5, r.y + 5));
    ASSERT_TRUE(mmstest::waitIdle());
    EXPECT_TRUE(contrast->isPressed()) << "the pressed look while touched";
    ASSERT_TRUE(mmstest::inject(MMSINPUTEVENTTYPE_BUTTONRELEASE, r.x + 5, r.y + 5));
    ASSERT_TRUE(mmstest::waitIdle());
    EXPECT_FALSE(contrast->isPressed());
    EXPECT_FALSE(front.isBusy()) << "no action follows";
    EXPECT_EQ(clicks, before) << "no click sound";
    // The position is still the stored 2; an unlocked button would have gone on to 0, as it does
    // further down.
    EXPECT_EQ(front.getButtonsConnItemPos("contrast"), 2);

    ASSERT_NO_FATAL_FAILURE(tap("nv"));
    // One more than before the locked tap, so night vision's button clicked and the locked one did
    // not.
    EXPECT_EQ(clicks, before + 1);
    EXPECT_EQ(imageOf(front, "contrast"), "share/images/fcamera/brt_02_n.png") << "unlocked at once";
    EXPECT_EQ(imageOf(front, "nbright"), "share/images/fcamera/nbrt_01_n.png");
    ASSERT_NO_FATAL_FAILURE(tap("contrast"));
    EXPECT_EQ(imageOf(front, "contrast"), "share/images/fcamera/brt_00_n.png");
    ASSERT_NO_FATAL_FAILURE(tap("nv"));
    EXPECT_EQ(imageOf(front, "contrast"), "share/images/fcamera/brt_00_d.png") << "locked again";
    ASSERT_NO_FATAL_FAILURE(tap("home"));
    // The button had gone on to 0, but home drops the change and the stored 2 remains.
    EXPECT_EQ(settings().frontContrast, 2);
    EXPECT_EQ(settings().frontNightVision, 1);
}

}  // namespace
