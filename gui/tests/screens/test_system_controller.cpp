// The system controller on the theme tree: what its construction sets in
// the framework, the recorder's "initialize" with the display's refresh
// device, and the damaged-card prompt: declined it leaves everything as it
// is; confirmed it stops the recorder and formats only a card that really
// unmounted.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ostream>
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
#include "proto/card_boot_sector.h"
#include "proto/msgq_ids.h"
#include "screen_env.h"
#include "system/services/environment.h"
#include "system/services/orderly_exit.h"
#include "system/control/sys_ctrl.h"
#include "system/services/system_msgq.h"

namespace {

using screentest::eventually;

// Points inside the prompt's two buttons, which share one height. If the theme moves the buttons,
// these have to move with them, or the taps no longer answer the prompt.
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
        // Deleted only after the new controller has put its own client in place, so the shared
        // pointer does not refer to a deleted client in between. The old pointer had to be fetched
        // before the construction for the same reason.
        delete fixtureClient;
    }
    void TearDown() override
    {
        // Ends the micro controller's line, which waits for a port here.
        Environment::getSysStatus()->shuttingDown = 1;
        // The controller is not deleted, so its thread must have ended before the popup, the
        // board's shared resources and the fixture's root are taken away from under it.
        EXPECT_TRUE(eventually([this] { return !system->MMSThread::isRunning(); }, 5000));
        MsgBox::getInstance()->Delete();
        remove_board_ipc();
        ScreenTest::TearDown();
    }
    // The recorder reports a read-only card; the prompt's answer is tapped.
    void answer(int x)
    {
        // Static because the thread is detached: if an assertion leaves this method early, the
        // thread may still write the flag later, and a local variable would be gone by then. It is
        // reset on each call.
        static std::atomic<bool> returned;
        returned = false;
        // The event handler waits for the prompt's answer, so it needs a thread of its own while
        // this one taps. Once answer() has seen the flag set, the handler is done and a test can
        // check its effects without racing it.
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

// Records each auto-refresh call in order. The hook that fills it captures nothing, so the record
// has to be a global, and it is cleared before each case.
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
    // Both cases run on the same controller. If the device opens, auto-refresh is switched on
    // exactly once; if not, it is never touched and the failure line appears on standard output
    // instead.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenDevices devices;
        devices.openRefresh = c.open;
        devices.setAutoRefresh = [](bool on) { g_autoRefresh.push_back(on); };
        install_screen_devices(devices);
        g_autoRefresh.clear();
        // Set again for each case, so the empty name checked afterwards can only come from this
        // round's event.
        BaseCtrl::getRootWindow()->setBgImageName("share/images/live/logo.png");
        guitest::Capture console(STDOUT_FILENO);
        system->runRecordEvent("initialize", "");
        EXPECT_EQ(console.text().find("Refresh Open Failure") != std::string::npos, c.failureLine);
        EXPECT_EQ(g_autoRefresh, c.autoRefresh);
        EXPECT_EQ(BaseCtrl::getRootWindow()->getBgImageName(), "") << "the boot picture is cleared";
    }
    // Puts an empty set of devices back, so the hooks of this test do not reach later ones.
    install_screen_devices({});
}

TEST_F(SystemControllerTest, DeclineLeavesTheCardAndTheRecorderAlone)
{
    MsgBox *box = MsgBox::getInstance();
    answer(kCancelX);
    EXPECT_FALSE(box->isShown()) << "a declined prompt shows nothing more";
    EXPECT_TRUE(sentToRecorder().empty());
}

// A card in the slot, mounted, with a recording on it; the recorder has
// already ended.
class CardFormatTest : public SystemControllerTest {
protected:
    void SetUp() override
    {
        SystemControllerTest::SetUp();
        // Parents come before their children because mkdir makes one level at a time. A folder the
        // base fixture already made is accepted through EEXIST.
        for (const char *folder : {"/sim", "/mnt/SD0/Drive", "/mnt/SD0/Configs", "/nand1", "/nand1/kestovia",
                                   "/nand1/kestovia/bin"})
            ASSERT_TRUE(mkdir(path(folder).c_str(), 0755) == 0 || errno == EEXIST) << folder;
        // A boot sector any FAT driver mounts.
        std::string sector(1024, '\0');
        // Replaces as many bytes as it puts in, so the sector keeps its 1024 bytes and the two
        // signature bytes below land at 510 and 511.
        sector.replace(82, CARD_TYPE_LABEL_LENGTH, CARD_TYPE_LABEL);
        sector[510] = '\x55';
        sector[511] = '\xAA';
        guitest::write_host_file(path("/dev/mmcblk0p1"), sector);
        guitest::write_host_file(path("/proc/mounts"), "/dev/mmcblk0p1 /mnt/SD0 vfat rw 0 0\n");
        // The next three files are what the tests look at later: the recording must go on success
        // and stay on failure, the settings must survive, and the formatter's file is removed to
        // make its start fail.
        guitest::write_host_file(path("/mnt/SD0/Drive/old.avi"), "RIFF");
        guitest::write_host_file(path("/nand1/kestovia/bin/mkfs.zefs"), "formatter");
        guitest::write_host_file(path("/mnt/SD0/Configs/sysenv.cfg"), "settings");
        // Gives a process number that was real but has ended: the child leaves at once and waitpid
        // collects it. The child uses _exit, so it neither runs the test program's exit handlers
        // nor flushes its buffers a second time.
        pid_t ended = fork();
        if (ended == 0)
            _exit(0);
        waitpid(ended, nullptr, 0);
        recorderPid = ended;
    }
    void TearDown() override
    {
        // Cleared first, so the rest of the teardown does not work with the number of an ended
        // process.
        recorderPid = 0;
        SystemControllerTest::TearDown();
    }
    // The format never returns: it ends in the restart frames.
    void confirm()
    {
        // Nothing can wait for this thread, so callers follow its progress by polling the journal
        // and the popup's picture.
        std::thread([this] { system->runRecordEvent("readonly", ""); }).detach();
        MsgBox *box = MsgBox::getInstance();
        ASSERT_TRUE(eventually([&] { return box->getType() == MSGBOX_DAMAGED; }));
        ASSERT_TRUE(mmstest::tap(kConfirmX, kButtonY));
    }
    std::string journal() { return guitest::read_host_file(path("/sim/journal.log")); }
    bool shows(const char *image)
    {
        // The popup may be between windows while its image changes.
        MMSWindow *window = MsgBox::getInstance()->getWindow();
        return window && window->getBgImageName() == image;
    }
};

TEST_F(CardFormatTest, ConfirmStopsTheRecorderUnmountsFormatsAndRestarts)
{
    guitest::Capture console(STDOUT_FILENO);
    confirm();
    ASSERT_TRUE(eventually([&] { return journal().find("formatter: done") != std::string::npos; }, 15000))
        << journal();
    // One snapshot is used for both searches, so the two positions can be compared even if the
    // journal grows meanwhile.
    std::string lines = journal();
    size_t unmount = lines.find("shell: /bin/umount /mnt/SD0 -> 0");
    size_t formatter = lines.find("formatter: /nand1/kestovia/bin/mkfs.zefs -n KESTOVIA -F 32 -s 128 "
                                  "/dev/mmcblk0p1 -P 50/30/10/10/1/1/1");
    ASSERT_NE(unmount, std::string::npos) << lines;
    EXPECT_LT(unmount, formatter) << lines;
    EXPECT_EQ(lines.find("umount -l"), std::string::npos) << "never a lazy unmount";
    // Exactly one command is expected, so a second or different message during the format fails
    // the test.
    EXPECT_EQ(sentToRecorder(), (std::vector<std::pair<int, int>>{{MSG_POWER_OFF_ALL_INSTANTLY, 0}}));
    ASSERT_TRUE(eventually([&] { return shows("share/images/msgbox/shutdown.png"); }, 15000));
    EXPECT_TRUE(eventually([&] { return journal().find("/sbin/reboot") != std::string::npos; }, 5000));
    std::string out = console.text();
    EXPECT_NE(out.find("MMC Unmount OK"), std::string::npos);
    EXPECT_NE(out.find("Format Ending..."), std::string::npos);
    EXPECT_FALSE(guitest::read_host_file(path("/mnt/SD0/Drive/old.avi")) == "RIFF") << "the card was emptied";
    EXPECT_EQ(guitest::read_host_file(path("/mnt/SD0/Configs/sysenv.cfg")), "settings") << "settings kept";
}

// One way for the format to go wrong: the name ends the test's name, config is written to the
// simulated card's settings file, line is the console text that must appear, and formatterPresent
// false removes the formatter's file.
struct FormatFault {
    const char *name;
    const char *config;
    const char *line;
    bool formatterPresent;
};

// GoogleTest finds this by the parameter's type and prints the name; otherwise a failure would
// show the structure's raw bytes.
void PrintTo(const FormatFault &fault, std::ostream *out) { *out << fault.name; }

class FormatFaultTest : public CardFormatTest, public ::testing::WithParamInterface<FormatFault> {};

// All faults must end alike: the error picture, then the shutdown picture, then the restart, with
// the recording untouched. Only the console line differs from case to case.
TEST_P(FormatFaultTest, NoFormatIsReportedWhenItDidNotHappen)
{
    guitest::write_host_file(path("/sim/card.conf"), GetParam().config);
    if (!GetParam().formatterPresent)
        unlink(path("/nand1/kestovia/bin/mkfs.zefs").c_str());
    guitest::Capture console(STDOUT_FILENO);
    confirm();
    ASSERT_TRUE(eventually([&] { return shows("share/images/msgbox/mmc_error.png"); }, 15000)) << journal();
    ASSERT_TRUE(eventually([&] { return shows("share/images/msgbox/shutdown.png"); }, 15000)) << journal();
    EXPECT_TRUE(eventually([&] { return journal().find("/sbin/reboot") != std::string::npos; }, 5000));
    std::string out = console.text();
    EXPECT_NE(out.find(GetParam().line), std::string::npos) << out;
    EXPECT_EQ(out.find("Format Ending..."), std::string::npos) << out;
    EXPECT_EQ(guitest::read_host_file(path("/mnt/SD0/Drive/old.avi")), "RIFF") << "the card is as it was";
    EXPECT_EQ(journal().find("umount -l"), std::string::npos) << "never a lazy unmount";
}

// The fourth case ends without an error code but reports the device as busy, and must still count
// as not formatted. The last one needs no fault setting, since the missing file is the fault.
INSTANTIATE_TEST_SUITE_P(
    CardFormat, FormatFaultTest,
    ::testing::Values(FormatFault{"CardStaysMounted", "umount_busy 1\n", "the card is still mounted", true},
                      FormatFault{"FormatterFails", "format_fail 1\n", "the formatter failed", true},
                      FormatFault{"FormatterBusy", "format_busy 1\n", "the formatter failed", true},
                      FormatFault{"FormatterSaysBusyYetEndsWell", "format_busy_ok 1\n",
                                  "mkfs.zefs: /dev/mmcblk0p1 is busy", true},
                      FormatFault{"FormatterDoesNotStart", "", "Failed to run command", false}),
    [](const ::testing::TestParamInfo<FormatFault> &info) { return std::string(info.param.name); });

}  // namespace
