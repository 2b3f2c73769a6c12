// The protection menu on its own dialog: the cut-off levels drawn for the
// supply found, the warning when no cut-off is chosen, the rear camera and
// time-lapse told to the recorder after the two settings the power policy
// reads, and what sysenv.cfg holds after a save.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gui/system_menu/menu_protect_ctrl.h"
#include "proto/msgq_ids.h"
#include "settings_test.h"

namespace {

using Notices = std::vector<std::string>;

// Taps the protection menu and compares the popups, messages, settings and file that result. Taps
// change only what the screen shows; save stores the changes, handles the cut-off with its warning
// first, then tells the recorder, and "home" drops them. Popups are recognised by their image, so
// a list of image paths also states their order; this is the one for the save notice.
const char *const kSave = "share/images/msgbox/save.png";

// Adds nothing of its own: the taps, the popup list and the readers of the written file come from
// the settings fixture.
class ProtectMenuTest : public screentest::SettingsTest {};

TEST_F(ProtectMenuTest, EachSavedChangeWithItsNoticesAndMessages)
{
    struct Case {
        const char *name;
        // Runs before the screen is built, so it sets what counts as stored.
        std::function<void()> setup;
        std::vector<const char *> taps;
        // Only these four fields are compared with the settings; the others keep their defaults
        // here and are not looked at.
        SysEnv after;  // lowVoltCut, parkingTime, parkRearCam, timeLapse
        Sent sent;
        Notices notices;
    };
    // The defaults are cut-off 3, parking time 1, rear camera 1 and time-lapse 0. One voltage tap
    // thus leads from 3 to 4, the level without a cut-off, which warns; from 0 it leads to 1 and
    // does not. Three time taps go from 1 to 4. The rear camera is sent before the time-lapse even
    // where it was tapped last.
    const Case cases[] = {
        {"no cut-off warns before the save notice",
         [] {},
         {"voltage"},
         SysEnv{.lowVoltCut = 4, .parkingTime = 1, .parkRearCam = 1, .timeLapse = 0},
         {},
         {VOLTAGE_SHUTDOWN_IMAGE, kSave}},
        {"no warning while the display is off for heat",
         [] { status().lcdOff = 1; },
         {"voltage"},
         SysEnv{.lowVoltCut = 4, .parkingTime = 1, .parkRearCam = 1, .timeLapse = 0},
         {},
         {kSave}},
        {"no warning when no cut-off was already stored",
         [] { settings().lowVoltCut = 4; },
         {"time"},
         SysEnv{.lowVoltCut = 4, .parkingTime = 2, .parkRearCam = 1, .timeLapse = 0},
         {},
         {kSave}},
        {"a cut-off level is stored without a warning",
         [] { settings().lowVoltCut = 0; },
         {"voltage"},
         SysEnv{.lowVoltCut = 1, .parkingTime = 1, .parkRearCam = 1, .timeLapse = 0},
         {},
         {kSave}},
        {"the parking time is only stored",
         [] {},
         {"time", "time", "time"},
         SysEnv{.lowVoltCut = 3, .parkingTime = 4, .parkRearCam = 1, .timeLapse = 0},
         {},
         {kSave}},
        {"rear camera and time-lapse go to the recorder in this order",
         [] {},
         {"timelapse", "park_r_rec"},
         SysEnv{.lowVoltCut = 3, .parkingTime = 1, .parkRearCam = 0, .timeLapse = 1},
         {{MSG_UI_SET_PARK_REARCAM, 0}, {MSG_UI_SET_TIMELAPSE, 1}},
         {kSave}},
        {"every field at once",
         [] {},
         {"park_r_rec", "voltage", "time", "timelapse"},
         SysEnv{.lowVoltCut = 4, .parkingTime = 2, .parkRearCam = 0, .timeLapse = 1},
         {{MSG_UI_SET_PARK_REARCAM, 0}, {MSG_UI_SET_TIMELAPSE, 1}},
         {VOLTAGE_SHUTDOWN_IMAGE, kSave}},
        {"back to the stored states: nothing is saved",
         [] {},
         {"park_r_rec", "park_r_rec", "timelapse", "timelapse"},
         SysEnv{.lowVoltCut = 3, .parkingTime = 1, .parkRearCam = 1, .timeLapse = 0},
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings() = SysEnv{};
        status().lcdOff = 0;
        status().volt24 = 0;
        c.setup();
        // fileWritten() must speak of this case alone.
        std::remove(path("/mnt/SD0/Configs/sysenv.cfg").c_str());
        MenuProtectCtrl screen;
        status().screenOpening = 1;
        screen.showScreen(true);
        ASSERT_NE(screen.getWindow(), nullptr);
        EXPECT_EQ(status().screenOpening, 1) << "opened from the system menu: left alone";
        for (const char *widget : c.taps)
            tapOn(screen, widget);
        EXPECT_EQ(sentToRecorder(), Sent{}) << "nothing before save";
        // Gathers the popups in the order they show until the window is gone, so a missing, extra
        // or exchanged notice fails.
        EXPECT_EQ(tapUntilClosed(screen, "save"), c.notices);
        EXPECT_EQ(settings().parkRearCam, c.after.parkRearCam);
        EXPECT_EQ(settings().lowVoltCut, c.after.lowVoltCut);
        EXPECT_EQ(settings().parkingTime, c.after.parkingTime);
        EXPECT_EQ(settings().timeLapse, c.after.timeLapse);
        EXPECT_EQ(sentToRecorder(), c.sent);
        // In these cases each real change ends in a notice, so an empty list means that save must
        // leave no file.
        EXPECT_EQ(fileWritten(), !c.notices.empty());
        if (fileWritten()) {
            EXPECT_EQ(storedRecord(), settings());
            // Fixed positions pin the layout of the file: if writing and reading moved a field
            // together, the record comparison above would still pass, but these would not.
            EXPECT_EQ(storedWord(76), c.after.lowVoltCut);
            EXPECT_EQ(storedWord(80), c.after.parkingTime);
            EXPECT_EQ(storedWord(132), c.after.parkRearCam);
            EXPECT_EQ(storedWord(180), c.after.timeLapse);
        }
    }
}

// The recorder hears of the rear camera only after the warning, as the
// cut-off is handled first.
TEST_F(ProtectMenuTest, TheWarningComesBeforeTheRecorderIsTold)
{
    MenuProtectCtrl screen;
    screen.showScreen(true);
    // Tapped before the voltage, so sending in the order of the taps would tell the recorder too
    // early.
    tapOn(screen, "park_r_rec");
    tapOn(screen, "voltage");
    MMSFBRectangle r = screen.getWindow()->findWidget("save")->getGeometry();
    // Tapped directly, because tapUntilClosed() returns only when all popups are over, too late to
    // look during the warning.
    ASSERT_TRUE(mmstest::tap(r.x + r.w / 2, r.y + r.h / 2));
    ASSERT_TRUE(screentest::eventually([] { return shownPopupImage() == VOLTAGE_SHUTDOWN_IMAGE; }, 5000));
    EXPECT_EQ(sentToRecorder(), Sent{});
    // The window goes when the save has ended, so by then the message must be there.
    ASSERT_TRUE(screentest::eventually([&] { return screen.getWindow() == nullptr; }, 10000));
    EXPECT_EQ(sentToRecorder(), (Sent{{MSG_UI_SET_PARK_REARCAM, 0}}));
}

TEST_F(ProtectMenuTest, TheCutOffLevelsAreDrawnForTheSupplyFoundAtEachTap)
{
    // Level 2 shows as "lowvolt24_02" with volt24 set and as "lowvolt_02" without it; the level's
    // number is the same in both sets.
    settings().lowVoltCut = 2;
    status().volt24 = 1;
    MenuProtectCtrl screen;
    screen.showScreen(true);
    EXPECT_EQ(imageOf(screen, "voltage"), "share/images/protect/lowvolt24_02_n.png");
    EXPECT_EQ(screen.getWindow()->findWidget("voltage")->getBgImageName_p(),
              "share/images/protect/lowvolt24_02_p.png");
    // The supply changes while the menu is open. The tap moves 2 to 3 and must draw from the other
    // set, which a choice made once at opening would miss.
    status().volt24 = 0;
    tapOn(screen, "voltage");
    EXPECT_EQ(imageOf(screen, "voltage"), "share/images/protect/lowvolt_03_n.png");
    tapOn(screen, "home");
    screen.showScreen(true);
    EXPECT_EQ(imageOf(screen, "voltage"), "share/images/protect/lowvolt_02_n.png") << "home dropped the tap";
    guitest::Capture trace(2);
    // A second opening while the window exists is only logged; the window stays usable, as the
    // "home" tap after it shows.
    screen.showScreen(true);
    EXPECT_NE(trace.text().find("exist windows"), std::string::npos);
    tapOn(screen, "home");
    EXPECT_EQ(settings().lowVoltCut, 2);
    EXPECT_FALSE(fileWritten());
}

}  // namespace
