// The system controller on the theme tree: what its construction sets in
// the framework, the recorder's "initialize" with the display's refresh
// device, and the damaged-card prompt, whose answers claim no format this
// build cannot do and leave the recorder running.
#include <atomic>
#include <string>
#include <vector>
#include <thread>

#include "board_ipc.h"
#include "base/screen_devices.h"
#include "mms/mmstest.h"
#include "mms/mmstheme.h"
#include "mms/mmswindow.h"
#include "mms/mmswindowmanager.h"
#include "popup/msgbox.h"
#include "screen_env.h"
#include "system/environment.h"
#include "system/sys_ctrl.h"
#include "system/system_msgq.h"

namespace {

using screentest::eventually;

constexpr int kConfirmX = 520, kCancelX = 280, kButtonY = 335;

class SystemControllerTest : public screentest::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        Environment::getSysStatus()->backlightOn = 1;
        // Lives for the rest of the process, as in the program, with a
        // queue client of its own in place of the fixture's.
        SystemMsgQ *fixtureClient = getSystemMsgQ();
        system = new SysCtrl();
        delete fixtureClient;
    }
    void TearDown() override
    {
        // Ends the micro controller's line, which waits for a port here.
        Environment::getSysStatus()->shuttingDown = 1;
        EXPECT_TRUE(eventually([this] { return !system->MMSThread::isRunning(); }, 5000));
        MsgBox::getInstance()->Delete();
        remove_board_ipc();
        ScreenTest::TearDown();
    }
    // The recorder reports a read-only card; the prompt's answer is tapped.
    void answer(int x)
    {
        static std::atomic<bool> returned;
        returned = false;
        std::thread([this] {
            system->runRecordEvent("readonly", "");
            returned = true;
        }).detach();
        MsgBox *box = MsgBox::getInstance();
        ASSERT_TRUE(eventually([&] { return box->getType() == MSGBOX_DAMAGED; }));
        ASSERT_TRUE(mmstest::tap(x, kButtonY));
        ASSERT_TRUE(eventually([] { return returned.load(); }, 5000)) << "the recorder's events go on";
    }

    SysCtrl *system = nullptr;
};

std::vector<bool> g_autoRefresh;

TEST_F(SystemControllerTest, ThemeTranslatorAndTheRefreshDeviceOnceTheRecorderIsUp)
{
    IMMSWindowManager *windows = getWindowManager();
    EXPECT_EQ(windows->getThemeManager()->getTheme()->getName(), "Korea");
    EXPECT_EQ(windows->getTranslator()->getTargetLang(), 1);

    const struct {
        const char *name;
        bool (*open)();
        std::vector<bool> autoRefresh;
        bool failureLine;
    } cases[] = {
        {"device opens", [] { return true; }, {true}, false},
        {"device missing", [] { return false; }, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenDevices devices;
        devices.openRefresh = c.open;
        devices.setAutoRefresh = [](bool on) { g_autoRefresh.push_back(on); };
        install_screen_devices(devices);
        g_autoRefresh.clear();
        BaseCtrl::getRootWindow()->setBgImageName("share/images/live/logo.png");
        guitest::Capture console(STDOUT_FILENO);
        system->runRecordEvent("initialize", "");
        EXPECT_EQ(console.text().find("Refresh Open Failure") != std::string::npos, c.failureLine);
        EXPECT_EQ(g_autoRefresh, c.autoRefresh);
        EXPECT_EQ(BaseCtrl::getRootWindow()->getBgImageName(), "") << "the boot picture is cleared";
    }
    install_screen_devices({});
}

TEST_F(SystemControllerTest, ConfirmSaysTheFormatIsNotAvailable)
{
    MsgBox *box = MsgBox::getInstance();
    answer(kCancelX);
    EXPECT_FALSE(box->isShown()) << "a declined prompt shows nothing more";

    guitest::Capture console(STDOUT_FILENO);
    answer(kConfirmX);
    EXPECT_NE(console.text().find("SD card format is not available"), std::string::npos);
    ASSERT_TRUE(box->isShown());
    EXPECT_EQ(box->getWindow()->getBgImageName(), "share/images/msgbox/format_unavailable.png");
    EXPECT_TRUE(sentToRecorder().empty()) << "the recorder is not stopped";
}

}  // namespace
