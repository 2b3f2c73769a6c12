// Timers: expiry on the timer's own thread, repeat, restart, and stopping
// or deleting a timer from inside its slot or while its slot runs.
#include "fw_env.h"
#include "mms/mms.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

// Checks timers, threads, the mutex and the small time and command helpers against real clocks and
// threads. Timer slots run on the timer's own thread, so the counters are atomic; the tests wait
// for a state with eventually and sleep mainly to show that nothing more happens. Where a slot
// must overlap with stop, delete or disconnect, it sets one promise to say it has begun and then
// blocks on another until the test lets it go.
TEST(MMSTimerTest, OneShotFiresOnceOnItsOwnThread)
{
    MMSTimer timer(true);
    std::atomic<int> count{0};
    std::thread::id slotThread;
    timer.timeOut.connect([&] {
        // A plain variable, written before count is raised; once the test has read count as 1 it
        // may read this too.
        slotThread = std::this_thread::get_id();
        ++count;
    });
    ASSERT_TRUE(timer.start(5));
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(eventually([&] { return count == 1 && !timer.isRunning(); }));
    msleep(60);
    EXPECT_EQ(count, 1);
    EXPECT_NE(slotThread, std::this_thread::get_id());
}

TEST(MMSTimerTest, RepeatsUntilStopped)
{
    MMSTimer timer;
    std::atomic<int> count{0};
    timer.timeOut.connect([&] { ++count; });
    timer.start(5);
    ASSERT_TRUE(eventually([&] { return count >= 3; }));
    timer.stop();
    // A slot may still be running after stop, so the count is taken only once the timer is at
    // rest.
    ASSERT_TRUE(eventually([&] { return !timer.isRunning(); }));
    int after = count;
    msleep(50);
    EXPECT_EQ(count, after);
}

TEST(MMSTimerTest, FirstDelayThenInterval)
{
    MMSTimer timer;
    std::atomic<int> count{0};
    timer.timeOut.connect([&] { ++count; });
    // The interval comes first and the first delay second: nothing has fired at 150 ms, the first
    // expiry is due at 400 ms and the next ones follow 5 ms apart.
    timer.start(5, 400);
    msleep(150);
    EXPECT_EQ(count, 0) << "the first expiry waits for the first delay, not the interval";
    ASSERT_TRUE(eventually([&] { return count >= 2; }));
    timer.stop();
}

TEST(MMSTimerTest, RestartCountsFromNow)
{
    MMSTimer timer(true);
    std::atomic<int> count{0};
    timer.timeOut.connect([&] { ++count; });
    timer.start(600);
    msleep(300);
    // At about 300 ms this moves the due time from 600 to 900 ms after the start.
    ASSERT_TRUE(timer.restart());
    msleep(400);  // 700 ms after start: past the first due time, before the restarted one
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(eventually([&] { return count == 1; }));
}

TEST(MMSTimerTest, StopFromInsideItsSlot)
{
    MMSTimer timer;
    std::atomic<int> count{0};
    timer.timeOut.connect([&] {
        ++count;
        // Called on the timer's own thread, so it must return without waiting for the slot it is
        // called from.
        timer.stop();
    });
    timer.start(2);
    ASSERT_TRUE(eventually([&] { return count == 1 && !timer.isRunning(); }));
    msleep(30);
    EXPECT_EQ(count, 1);
}

TEST(MMSTimerTest, SingleShotRearmedFromItsSlotFiresAgain)
{
    MMSTimer timer(true);
    std::atomic<int> count{0};
    timer.timeOut.connect([&] {
        // Counts 1 and 2 arm the timer again and 3 does not, so it fires three times and comes to
        // rest.
        if (++count < 3)
            timer.start(2);
    });
    timer.start(2);
    ASSERT_TRUE(eventually([&] { return count == 3 && !timer.isRunning(); }));
}

TEST(MMSTimerTest, DeletedFromInsideItsSlot)
{
    auto *timer = new MMSTimer;
    std::atomic<int> count{0};
    timer->timeOut.connect([&] {
        // Counted before the delete; nothing of the timer or the slot is used after it.
        ++count;
        delete timer;
    });
    timer->start(2);
    ASSERT_TRUE(eventually([&] { return count == 1; }));
    msleep(30);
    EXPECT_EQ(count, 1);
}

TEST(MMSTimerTest, StopAndDeleteNeverWaitForARunningSlot)
{
    auto *timer = new MMSTimer(true);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    timer->timeOut.connect([&] {
        entered.set_value();
        released.wait();
        finished = true;
    });
    timer->start(1);
    entered.get_future().wait();
    EXPECT_TRUE(timer->stop());
    EXPECT_TRUE(timer->isRunning()) << "the slot is still running";
    delete timer;  // must return while the slot blocks
    EXPECT_FALSE(finished);
    release.set_value();
    // The slot outlives its timer but uses this test's locals, so it has to finish before they go
    // out of scope.
    ASSERT_TRUE(eventually([&] { return finished.load(); }));
}

TEST(MMSTimerTest, DisconnectWhileEmittingDefersAndStopsLaterCalls)
{
    MMSTimer timer;
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> count{0};
    std::atomic<bool> first{true};
    sigc::connection conn = timer.timeOut.connect([&] {
        ++count;
        // A promise can be set only once, so the first call alone announces itself and blocks. A
        // further call would just raise the count and be caught below.
        if (first.exchange(false)) {
            entered.set_value();
            released.wait();
        }
    });
    timer.start(2);
    entered.get_future().wait();
    conn.disconnect();  // returns at once, the slot keeps running
    release.set_value();
    // Time for about twenty intervals with the timer still running, so it is the disconnect and
    // not the stop that holds the count at 1.
    msleep(40);
    timer.stop();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(timer.timeOut.size(), 0u);
}

TEST(MMSThreadTest, RunsThreadMainAndReportsRunning)
{
    // The gate keeps the thread inside threadMain, so both checks below surely meet a running
    // thread. go must be declared before gate, which is initialised from it.
    struct Worker : MMSThread {
        std::promise<void> go;
        std::shared_future<void> gate = go.get_future().share();
        std::atomic<int> runs{0};
        void threadMain() override
        {
            gate.wait();
            ++runs;
        }
    } w;
    ASSERT_TRUE(w.start());
    EXPECT_TRUE(w.isRunning());
    EXPECT_FALSE(w.start()) << "a running thread is not started twice";
    w.go.set_value();
    ASSERT_TRUE(eventually([&] { return !w.isRunning(); }));
    EXPECT_EQ(w.runs, 1);
}

TEST(MMSMutexTest, ErrorCheckingReportsMisuse)
{
    MMSMutex m;
    ASSERT_EQ(m.lock(), 0);
    // The owner's second lock returns an error instead of blocking and does not nest: one unlock
    // frees the mutex, and the next is refused.
    EXPECT_EQ(m.lock(), EDEADLK);
    int fromOther = -1;
    std::thread([&] { fromOther = m.trylock(); }).join();
    EXPECT_EQ(fromOther, EBUSY);
    EXPECT_EQ(m.unlock(), 0);
    EXPECT_EQ(m.unlock(), EPERM);
}

TEST(ToolsTest, StampSleepAndCommandRunner)
{
    unsigned int t0 = getMTimeStamp();
    msleep(30);
    // The stamp wraps at 1000000. With t0 = 999990 and a new stamp of 20 this gives (1000020 -
    // 999990) % 1000000 = 30.
    unsigned int dt = (getMTimeStamp() + 1000000u - t0) % 1000000u;
    EXPECT_GE(dt, 30u);
    EXPECT_LT(getMTimeStamp(), 1000000u);

    pid_t pid = executeCmd("/bin/sh -c false");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "arguments reach the program";
    pid = executeCmd("/bin/true  extra   words");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A program that cannot be run still yields a process id; the failure shows only as the
    // child's exit status.
    pid = executeCmd("/nonexistent/program");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 127);
    EXPECT_EQ(executeCmd("   "), -1);
}
