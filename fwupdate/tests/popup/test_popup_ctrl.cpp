// The upgrade and system-off popups on a headless framework over the
// device's theme tree: the bar's time-out from its ticks, the display
// times that hide the popups, and popups whose dialogs are missing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "mms/mmsdialogmanager.h"
#include "mms/mmsinit.h"
#include "popup/popup_ctrl.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls every 10 ms. The last call after the loop catches a condition that came true during the
// final sleep.
bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds limit)
{
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

// Runs the body with a theme tree of only the given dialogs as the
// working folder.
void in_tree_with(const std::vector<std::string> &dialogs, const std::function<void()> &body)
{
    // The copies below and the way back both need this absolute path once the working folder has
    // changed.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char pattern[] = "/tmp/fwupdate-popup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string tree = pattern;
    ASSERT_EQ(mkdir((tree + "/share").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/share/script").c_str(), 0755), 0);
    // A dialog is looked up by a path relative to the working folder, so one left out of the list
    // is missing for the body.
    for (const std::string &dialog : dialogs)
        std::ofstream(tree + "/share/script/" + dialog)
            << std::ifstream(std::string(cwd) + "/share/script/" + dialog).rdbuf();
    ASSERT_EQ(chdir(tree.c_str()), 0);
    // The managers and popups are locals of the body, so they are gone before the folder changes
    // back and the tree is removed.
    body();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(system(("rm -rf '" + tree + "'").c_str()), 0);
}

TEST(UpdatePopups, BarTimesOutByItsTicksThenThePopupHidesAfterTwiceTheTime)
{
    MMSDialogManager manager;
    PopupCtrl popup(&manager, nullptr);
    // Taken before the popup opens, so the time measured below can only be longer than the bar's
    // own and the lower bounds hold on a slow machine.
    auto shown = Clock::now();
    ASSERT_EQ(popup.popup_firmware_upgrade(1, 1), 1);
    EXPECT_TRUE(popup.isShown());
    EXPECT_TRUE(popup.isPopupOpen());
    EXPECT_FALSE(popup.progressBarTimeOut());
    // 583 px at tick 11 of a 1 s bar: about 1.1 s.
    ASSERT_TRUE(eventually([&] { return popup.progressBarTimeOut(); }, 3s));
    EXPECT_GE(Clock::now() - shown, 1000ms);
    // Its display time is twice the bar's.
    ASSERT_TRUE(eventually([&] { return !popup.isPopupOpen(); }, 4s));
    // The display time is 2 s for this 1 s bar; the bound leaves 100 ms of slack.
    EXPECT_GE(Clock::now() - shown, 1900ms);
    EXPECT_FALSE(popup.isShown());
    EXPECT_TRUE(popup.progressBarTimeOut()) << "the bar stays full";

    // The next popup replaces the last one's windows and hides itself.
    ASSERT_EQ(popup.popup_sys_off(1, 0), 1);
    EXPECT_TRUE(popup.isShown());
    EXPECT_TRUE(eventually([&] { return !popup.isPopupOpen(); }, 3s));
}

TEST(UpdatePopups, HidingThePopupStopsTheBar)
{
    MMSDialogManager manager;
    PopupCtrl popup(&manager, nullptr);
    ASSERT_EQ(popup.popup_firmware_upgrade(120, 2), 1);
    // 300 ms of a 120 s bar is far from full, so the popup is hidden here by the call and not by
    // its own time.
    std::this_thread::sleep_for(300ms);
    popup.showWindow(false);
    EXPECT_FALSE(popup.isShown());
    EXPECT_FALSE(popup.isPopupOpen());
    EXPECT_FALSE(popup.progressBarTimeOut());
}

TEST(UpdatePopups, MissingDialogsShowNothing)
{
    // With an empty tree both popups return 0, where a shown one returns 1.
    in_tree_with({}, [] {
        MMSDialogManager manager;
        PopupCtrl popup(&manager, nullptr);
        EXPECT_EQ(popup.popup_firmware_upgrade(120, 1), 0);
        EXPECT_EQ(popup.popup_sys_off(1, 1), 0);
        EXPECT_FALSE(popup.isShown());
        EXPECT_FALSE(popup.isPopupOpen());
        // Hiding must also be harmless when no window was ever loaded.
        popup.showWindow(false);
    });
    // The main window's dialog alone is not enough: the upgrade popup's own dialog is still
    // missing, so the call returns 0 and must not leave the popup marked as open.
    in_tree_with({"popup_main.xml"}, [] {
        MMSDialogManager manager;
        PopupCtrl popup(&manager, nullptr);
        EXPECT_EQ(popup.popup_firmware_upgrade(120, 1), 0);
        EXPECT_FALSE(popup.isPopupOpen()) << "no popup is open without its dialog";
    });
}

TEST(UpdatePopups, WithoutTheBarDialogTheTimeOutStillComesFromTheTicks)
{
    // The popup's two dialogs are here but not the bar's, so there is no bar to draw while the
    // time-out must still arrive.
    in_tree_with({"popup_main.xml", "popup_upgrade.xml"}, [] {
        MMSDialogManager manager;
        PopupCtrl popup(&manager, nullptr);
        ASSERT_EQ(popup.popup_firmware_upgrade(1, 0), 1);
        EXPECT_TRUE(eventually([&] { return popup.progressBarTimeOut(); }, 3s));
        // The bar is full after about 1.1 s but the popup's display time is 2 s, so it is hidden
        // by hand before it is destroyed.
        popup.showWindow(false);
    });
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The tests need the device's theme tree as working folder. A failed set-up returns 2, apart
    // from the 1 that a failed test gives.
    if (chdir(FWUPDATE_SHARE_TREE) != 0)
        return 2;
    setenv("MMS_BACKEND", "headless", 1);
    unsetenv("MMS_CONTROL_SOCKET");
    char config[] = "/tmp/fwupdate-popup-cfg-XXXXXX";
    int fd = mkstemp(config);
    if (fd < 0)
        return 2;
    // mkstemp is used for its unique name; the stream below opens the file again by that name.
    close(fd);
    std::ofstream(config) << "<mmsrc><graphics backend=\"headless\" width=\"800\" height=\"480\"/></mmsrc>\n";
    // The framework is started once for all the tests, which make only their own managers and
    // popups.
    bool up = mmsInit(829, 1, argv, config, "KestoVia", "MAVO Solution");
    unlink(config);
    return up ? RUN_ALL_TESTS() : 2;
}
