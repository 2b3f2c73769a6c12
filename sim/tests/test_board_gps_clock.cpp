// The board's clock and its GPS receiver as a user meets them: a new root's
// clock runs in local time of the zone stored in NAND, a fix moves it only
// by its real error, and a feed of the GPS line has the receiver plugged in
// (the report driver's gps-on, then gps-off).
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>

#include "proto/report_bits.h"
#include "proto/wire.h"
#include "sim/sim_clock.h"
#include "system/core/system.msgq.h"
#include "vidrec_root.h"

namespace {

// mkdtemp replaces the X's in the pattern and creates the folder; an empty result means it failed.
// The test that asks for a root also removes it.
std::string temp_root()
{
    char pattern[] = "/tmp/sim-board-clock-XXXXXX";
    return mkdtemp(pattern) ? pattern : "";
}

// The NAND record's head: magic at 0, the zone index at 12, at 0x5900000.
void store_zone(const std::string &root, const char *magic, int32_t zone)
{
    // A failing ASSERT returns from this helper only, not from the test that called it.
    ASSERT_EQ(mkdir((root + "/dev").c_str(), 0755), 0);
    const int fd = open((root + "/dev/ndda1").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    uint8_t head[16] = {};
    // Copies exactly four bytes, so magic must be at least that long.
    memcpy(head, magic, 4);
    wire_put_u32(head + 12, static_cast<uint32_t>(zone));
    // Writing far past the end leaves a hole before the record, so the file need not take up that
    // much disk space.
    EXPECT_EQ(pwrite(fd, head, sizeof head, 0x5900000), ssize_t(sizeof head));
    close(fd);
}

// Works on the root that SIM_ROOT names at the time of the call. The two clocks are read one after
// the other in whole seconds, so the result can be off by a second, which is why the tests allow
// 2.
long board_minus_host()
{
    struct timespec board {};
    sim_clock_gettime(CLOCK_REALTIME, &board);
    return long(board.tv_sec - time(nullptr));
}

// Each case builds its own root, stores a zone or none, runs the init command on it and compares
// the board's clock with the host's.
TEST(BoardClock, ANewRootStartsAtLocalTimeOfTheStoredZone)
{
    const struct {
        const char *name;
        const char *magic;  // nullptr: a NAND never written
        int32_t zone;
        // Seconds the board should be ahead of the host: +05:45 is 5 * 3600 + 45 * 60 = 20700, and
        // the default of 32400 is nine hours.
        long offset;
    } cases[] = {
        {"never written: the default zone", nullptr, 0, 32400},
        {"UTC", "MAVO", 34, 0},
        {"the first zone", "MAVO", 0, -39600},
        {"the last zone", "MAVO", 96, 43200},
        {"+05:45", "MAVO", 68, 20700},
        {"no zone of the table", "MAVO", 97, 32400},
        {"a record without its magic", "XAVO", 34, 32400},
    };
    for (const auto &c : cases) {
        const std::string root = temp_root();
        ASSERT_FALSE(root.empty());
        if (c.magic)
            store_zone(root, c.magic, c.zone);
        ASSERT_EQ(system((std::string(SIMDEV_PATH) + " init " + root + " >/dev/null").c_str()), 0);
        // From here on the clock functions called in this process work on this case's root.
        setenv("SIM_ROOT", root.c_str(), 1);
        EXPECT_LE(std::labs(board_minus_host() - c.offset), 2L) << c.name;
        // A board set before keeps its clock through another init.
        const struct timespec set = {1497522030, 0};
        ASSERT_EQ(sim_clock_set_wall(&set), 0);
        ASSERT_EQ(system((std::string(SIMDEV_PATH) + " init " + root + " >/dev/null").c_str()), 0);
        struct timespec board {};
        sim_clock_gettime(CLOCK_REALTIME, &board);
        // Had the second init gone back to the zone's time, the board would be near the host's
        // present time and far from the one set.
        EXPECT_LE(std::labs(long(board.tv_sec - set.tv_sec)), 2L) << c.name << ": kept";
        // Cleared so that the next case does not begin with a root that has been removed.
        unsetenv("SIM_ROOT");
        ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
    }
}

// Arms a timer for one second ahead on the board's clock and waits for it in real time.
TEST(BoardClock, AnAbsoluteTimerOnTheBoardsClockExpiresOnIt)
{
    const std::string root = temp_root();
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(system((std::string(SIMDEV_PATH) + " init " + root + " >/dev/null").c_str()), 0);
    setenv("SIM_ROOT", root.c_str(), 1);
    ASSERT_EQ(platform_select("sim"), 0);
    // With no offset the test would prove nothing, as an unshifted deadline would expire as well.
    // An unwritten NAND puts the board nine hours ahead, so such a deadline would outlast the 30 s
    // of the poll.
    ASSERT_NE(board_minus_host(), 0L) << "the board runs ahead of the host";
    const int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    ASSERT_GE(timer, 0);
    struct timespec now {};
    plat_clock_gettime(CLOCK_REALTIME, &now);
    struct itimerspec at {};
    at.it_value = {now.tv_sec + 1, now.tv_nsec};
    ASSERT_EQ(plat_timerfd_settime(timer, TFD_TIMER_ABSTIME, &at), 0);
    struct pollfd ready = {timer, POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 30000), 1) << "a second on the board's clock never came";
    close(timer);
    unsetenv("SIM_ROOT");
    ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

// Runs a GPS feed as a child process and reads the reports it causes. feed holds the child's pid
// while it still has to be reaped and is -1 otherwise; reports is the fifo's descriptor or -1.
class GpsFeed : public VidrecInDeviceRoot {
protected:
    void TearDown() override
    {
        // A test that reaps its child resets feed, so no signal goes to a pid that may by now
        // belong to another process.
        if (feed > 0) {
            kill(feed, SIGKILL);
            waitpid(feed, nullptr, 0);
        }
        if (reports >= 0)
            close(reports);
        VidrecInDeviceRoot::TearDown();
    }
    void start_feed(const char *kmh, const char *seconds)
    {
        feed = fork();
        ASSERT_GE(feed, 0);
        if (feed == 0) {
            execl(SIMDEV_PATH, SIMDEV_PATH, "gps", "drive", kmh, seconds, static_cast<char *>(nullptr));
            // Reached only if execl fails; _exit keeps the forked copy from carrying on with the
            // tests.
            _exit(98);
        }
    }
    // The reader dashui has of the report device.
    void open_reports()
    {
        const std::string fifo = root + "/sim/report.fifo";
        // A fifo that already exists is as good as a new one.
        ASSERT_TRUE(mkfifo(fifo.c_str(), 0644) == 0 || errno == EEXIST);
        // Holding both ends lets the open succeed without a writer and keeps a departing writer
        // from causing an end of file. Being non-blocking, it lets next_report watch its deadline.
        reports = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(reports, 0);
    }
    // The next report's bits, or -1 when none comes within the time.
    long next_report(int timeout_ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        input_event event[2] = {};
        while (std::chrono::steady_clock::now() < until) {
            // A report arrives as a pair of input events, and the first carries the bits. An empty
            // fifo makes read fail, and the loop tries again after 20 ms.
            if (read(reports, event, sizeof event) == ssize_t(sizeof event))
                return event[0].value;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // The condition is tested before the deadline, so it is checked at least once, and once more
    // after the last sleep.
    static bool wait_until(const std::function<bool()> &done, int timeout_ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    pid_t feed = -1;
    int reports = -1;
};

TEST_F(GpsFeed, TheFirstFixMovesTheClockOnlyByItsError)
{
    queue_default_settings();
    start();
    wait_for(MSG_UI_RECORDER_INITIALIZE, 20000);
    struct timespec before {};
    sim_clock_gettime(CLOCK_REALTIME, &before);
    // The steady clock measures the time passed, because the board's wall clock is the very thing
    // the fix may move.
    const auto fed_at = std::chrono::steady_clock::now();
    start_feed("60", "60");
    // Must match the text sim_clock_set_wall writes to the journal; the seconds follow it
    // directly.
    const std::string set_line = "clock: wall clock set to ";
    std::string journal;
    ASSERT_TRUE(wait_until(
        [&] {
            // Kept outside the lambda, so the text that satisfied the wait is the one parsed
            // below.
            journal = read_file(root + "/sim/journal.log");
            return journal.find(set_line) != std::string::npos;
        },
        40000))
        << "the recorder never set the clock from the fix";
    // The first such line is used, and atol stops at the end of its digits.
    const long set_to = atol(journal.c_str() + journal.find(set_line) + set_line.size());
    // Where the board's clock was running before the fix set it.
    const long running =
        long(before.tv_sec) +
        long(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - fed_at)
                 .count());
    // A fix that ignored the board's zone would move the clock by hours, such as 32400 s for the
    // default zone; 60 s leaves room for the polling and for a small real error.
    EXPECT_LT(std::labs(running - set_to), 60L) << "the fix moved the board's clock";
}

TEST_F(GpsFeed, AFeedHasTheReceiverPluggedInWhileItRuns)
{
    // The reader is in place before a feed starts, so the first report is not missed.
    open_reports();
    const struct {
        const char *name;
        const char *seconds;
        bool stopped;  // ended by SIGTERM instead of running out
    } cases[] = {{"runs out", "2", false}, {"stopped", "300", true}};
    // The 2 s feed ends by itself within the 10 s wait. The 300 s feed would outlast it, so its
    // disconnect report has to come from the SIGTERM.
    for (const auto &c : cases) {
        start_feed("30", c.seconds);
        EXPECT_EQ(next_report(10000), long(REPORT_GPSCONN)) << c.name;
        if (c.stopped)
            kill(feed, SIGTERM);
        EXPECT_EQ(next_report(10000), long(REPORT_GPSDISCONN)) << c.name;
        int status = 0;
        waitpid(feed, &status, 0);
        // The child is reaped, so TearDown must not signal or wait for it again.
        feed = -1;
    }
}

}  // namespace
