// The main menu: its entries open the screens registered for them (an
// entry without one is logged), taps are ignored while recording still
// runs or a screen opens, and the event-file road opens the browser over
// the hidden menu.
#include <sys/stat.h>

#include <functional>
#include <string>

#include "gui/menu/menu_main_ctrl.h"
#include "gui/settings/settings_screen.h"
#include "mms/mmstest.h"
#include "mms/mmswidget.h"
#include "mms/mmswindow.h"
#include "screen_env.h"
#include "system/services/environment.h"

namespace {

using screentest::eventually;

// Taps the main menu's entries with the registered playback screen exchanged for a small fake
// browser and the sound entry left empty. The menu takes its screens from the registrations when
// it is built, so these are changed before a menu is made, and a changed registration needs a new
// menu. The fake event-file function leaves the range it was given in two globals, where the test
// compares it. The recorder and screen flags in the shared status decide whether a tap opens
// anything.
SysStatus &status() { return *Environment::getSysStatus(); }

// A stand-in for the file browser: a screen with "home" and "save" only.
std::string g_fakeDialog;
// The range last handed to fakeEventFiles().
time_t g_eventFrom = 0, g_eventTo = 0;

// Uses g_fakeDialog as it stands at the call, so the path must be set before the menu is built.
BaseCtrl *makeFakeBrowser()
{
    return new SettingsScreen({"FakeBrowser", g_fakeDialog.c_str(), "share/images/fake", {}, {}, true});
}

// Notes the range and shows the screen it was passed, so the browser lands on the window stack as
// an ordinary opening would.
void fakeEventFiles(BaseCtrl *screen, time_t from, time_t to)
{
    g_eventFrom = from;
    g_eventTo = to;
    screen->showScreen(true);
}

class MenuMainTest : public screentest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        g_fakeDialog = path("/fake.xml");
        guitest::write_host_file(g_fakeDialog, R"(<childwindow name="fake" w="800" h="480">
  <button name="home" x="0" y="0" w="100" h="80"/>
  <button name="save" x="110" y="0" w="100" h="80"/>
</childwindow>
)");
        // The call returns the maker registered until now; TearDown() puts it back for later users
        // of the registry.
        saved = replace_menu_screen(MenuScreen::Playback, {makeFakeBrowser, fakeEventFiles});
        // An empty maker stands for an entry with no screen: screen() then gives nullptr.
        savedSound = replace_menu_screen(MenuScreen::Sound, {});
        menu = std::make_unique<MenuMainCtrl>();
        status().recorderOn = 0;
    }
    void TearDown() override
    {
        // The menu goes first, as its screens came from the fake makers.
        menu.reset();
        replace_menu_screen(MenuScreen::Playback, saved);
        replace_menu_screen(MenuScreen::Sound, savedSound);
        ScreenTest::TearDown();
    }
    // Needs an open window that has the widget; the pointer is not checked.
    static void tapOn(MMSWindow *window, const char *widget)
    {
        MMSFBRectangle r = window->findWidget(widget)->getGeometry();
        ASSERT_TRUE(mmstest::tap(r.x + r.w / 2, r.y + r.h / 2));
        ASSERT_TRUE(mmstest::waitIdle());
    }
    bool idle() const
    {
        return eventually([&] { return !menu->isBusy(); });
    }
    BaseCtrl *browser() const { return menu->screen(MenuScreen::Playback); }
    // The registry hands out BaseCtrl, which has no window of its own here, hence the cast. The
    // browser must exist, or the null result is dereferenced. A null window means that the browser
    // is closed.
    MMSWindow *browserWindow() const { return dynamic_cast<ScreenCtrl *>(browser())->getWindow(); }

    MenuScreenMaker saved, savedSound;
    std::unique_ptr<MenuMainCtrl> menu;
};

// One flag at a time is set to 1, and each alone must stop the tap. The last two cases set none,
// so there only the registration decides.
TEST_F(MenuMainTest, EntriesOpenTheirScreensUnlessRecordingRunsOrAScreenOpens)
{
    struct Case {
        const char *name;
        std::function<void()> setup;
        const char *entry;
        bool opens;
    };
    const Case cases[] = {
        {"recording still runs", [] { status().recorderOn = 1; }, "playback", false},
        {"a screen is opening", [] { status().screenOpening = 1; }, "playback", false},
        {"returning to the live view", [] { status().liveReturning = 1; }, "playback", false},
        {"not built in", [] {}, "sound", false},
        {"playback", [] {}, "playback", true},
    };
    ASSERT_NE(browser(), nullptr);
    EXPECT_EQ(menu->screen(MenuScreen::Sound), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        status().recorderOn = 0;
        status().screenOpening = 0;
        status().liveReturning = 0;
        menu->showScreen(true);
        ASSERT_TRUE(menu->getWindow()->isShown());
        // Applied after the menu has opened, so that the tap meets the state and not the opening.
        c.setup();
        // A refused tap must leave the flag as it was: 1 in the second case stays 1. Only an
        // opened screen brings it to 0.
        const int32_t opening = status().screenOpening;
        tapOn(menu->getWindow(), c.entry);
        ASSERT_TRUE(idle());
        EXPECT_EQ(browserWindow() != nullptr, c.opens);
        EXPECT_EQ(status().screenOpening, c.opens ? 0 : opening) << "the opened screen clears it";
        // Neither entry may keep its pressed look, even when the tap opened nothing.
        for (const char *entry : {"playback", "sound"})
            EXPECT_FALSE(menu->getWindow()->findWidget(entry)->isPressed()) << entry;
        if (c.opens) {
            EXPECT_FALSE(menu->getWindow()->isShown()) << "covered by the screen it opened";
            tapOn(browserWindow(), "home");
            ASSERT_TRUE(eventually([&] { return browserWindow() == nullptr; }));
            EXPECT_TRUE(menu->getWindow()->isShown()) << "shown again when that screen closes";
        }
        // Every case starts with a closed menu, so this one is closed whether or not its tap
        // opened the browser.
        menu->showScreen(false);
        EXPECT_EQ(menu->getWindow(), nullptr);
    }
}

TEST_F(MenuMainTest, EventFilesOpenTheBrowserOverTheHiddenMenuOrTheMenuWithoutOne)
{
    // Opening by this road adds two windows, the hidden menu and the browser above it; after both
    // have closed the depth must be back at this value.
    const size_t depth = BaseCtrl::windowStackDepth();
    menu->showEventFiles(1000, 2000);
    EXPECT_EQ(g_eventFrom, 1000);
    EXPECT_EQ(g_eventTo, 2000);
    ASSERT_NE(menu->getWindow(), nullptr);
    EXPECT_FALSE(menu->getWindow()->isShown());
    ASSERT_NE(browserWindow(), nullptr);
    EXPECT_EQ(BaseCtrl::windowStackDepth(), depth + 2);
    tapOn(browserWindow(), "home");
    ASSERT_TRUE(eventually([&] { return browserWindow() == nullptr; }));
    EXPECT_TRUE(menu->getWindow()->isShown()) << "closing the browser leads to the main menu";
    menu->showScreen(false);
    EXPECT_EQ(BaseCtrl::windowStackDepth(), depth);

    // The old menu still holds the fake browser, so only a newly built one sees the empty
    // registration.
    menu.reset();
    replace_menu_screen(MenuScreen::Playback, {});
    menu = std::make_unique<MenuMainCtrl>();
    guitest::Capture trace(2);
    menu->showEventFiles(1000, 2000);
    EXPECT_NE(trace.text().find("no file browser built in"), std::string::npos);
    ASSERT_NE(menu->getWindow(), nullptr);
    EXPECT_TRUE(menu->getWindow()->isShown());
    menu->showScreen(false);
}

}  // namespace
