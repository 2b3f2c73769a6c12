// The LCD's refresh modes: bursts of three on the 35 ms timer, continuous
// bursts, single refreshes, and the driver's own continuous refresh once
// the refresh device is open.  Before that, refreshes reach the framework's
// frame buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "device_one/lcd_ctrl.h"
#include "gui_test_support.h"
#include "mms/mmsfb.h"
#include "system_test_support.h"

namespace {

using namespace std::chrono_literals;
using systest::eventually;

// Runs LcdCtrl twice over: without the refresh device, where a private MMSFB counts presented
// frames, and with it open, where the device root's journal records the driver's switches. SetUp
// points the global mmsfb at the private buffer and TearDown puts the old pointer back before that
// buffer dies. Each test then reads the presented count, the journal or both to tell which path a
// request took.
class LcdTest : public guitest::DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        ASSERT_EQ(mkdir(path("/sim").c_str(), 0755), 0);
        saved_ = mmsfb;
        mmsfb = &fb_;
        fb_.getFBDev()->setPresenter([this] {
            ++presented;
            return 0;
        });
    }
    void TearDown() override
    {
        mmsfb = saved_;
        DeviceRoot::TearDown();
    }
    // Presented frames stay at count for a while (no timer left running).
    bool staysAt(int count)
    {
        // 150 ms spans four periods of the 35 ms timer, so a timer left running would move the
        // count.
        std::this_thread::sleep_for(150ms);
        return presented == count;
    }
    std::vector<std::string> journal() { return guitest::journal_lines(root, "fbrefresh: "); }

    std::atomic<int> presented{0};
    MMSFB fb_;
    MMSFB *saved_ = nullptr;
};

TEST_F(LcdTest, WithoutTheDeviceBurstsAndSingleRefreshesReachTheFrameBuffer)
{
    LcdCtrl lcd;
    lcd.setAutoRefresh(true);
    EXPECT_FALSE(lcd.autoRefreshOn()) << "nothing to switch before the device is open";

    lcd.refresh();
    ASSERT_TRUE(eventually([&] { return presented == 3; }));
    EXPECT_TRUE(staysAt(3)) << "a burst is three refreshes";

    lcd.refresh();
    // With 3 frames presented here, the count must stop at 6: the second request starts the three
    // again and does not add three more to those pending.
    int atSecond = presented;
    lcd.refresh();
    ASSERT_TRUE(eventually([&] { return presented == atSecond + 3; }));
    EXPECT_TRUE(staysAt(atSecond + 3)) << "a second request restarts the burst";

    lcd.setRefreshTimer(true, true);
    int start = presented;
    // A plain burst would end at start + 3, so passing start + 4 proves it has no end.
    ASSERT_TRUE(eventually([&] { return presented > start + 4; })) << "a continuous burst goes on";
    lcd.refresh();
    int later = presented;
    ASSERT_TRUE(eventually([&] { return presented > later + 4; })) << "a burst request leaves it running";

    lcd.refreshOnce();
    // Read after the call, so this checks only that no more frames follow.
    int once = presented;
    EXPECT_TRUE(staysAt(once)) << "a single refresh stops the burst";
}

TEST_F(LcdTest, TheOpenDeviceTakesTheDriversContinuousRefreshAndEachModeStopsTheOther)
{
    LcdCtrl lcd;
    EXPECT_EQ(lcd.openRefresh(), 0) << "no mux loaded on the board yet";
    guitest::write_host_file(path("/sim/modules"), "qv_mux_drv.ko lcd_width=800 lcd_height=480\n");
    ASSERT_EQ(lcd.openRefresh(), 1);

    lcd.setAutoRefresh(true);
    EXPECT_TRUE(lcd.autoRefreshOn());
    lcd.refresh();
    EXPECT_TRUE(staysAt(0)) << "the driver refreshes already";
    lcd.refreshOnce();
    EXPECT_FALSE(lcd.autoRefreshOn());
    lcd.setAutoRefresh(true);
    lcd.setRefreshTimer(true, false);
    EXPECT_FALSE(lcd.autoRefreshOn()) << "a burst switches the driver's refresh off";
    lcd.stopRefresh();
    // Two offs follow the second on, from the burst request and the stop, so an off is written
    // even when the refresh is already off. The plain refresh() adds no entry.
    EXPECT_EQ(journal(), (std::vector<std::string>{"opened", "continuous on", "continuous off",
                                                   "continuous on", "continuous off", "continuous off"}));
    EXPECT_EQ(presented, 0) << "with the device open the frame buffer is not asked";
}

}  // namespace
