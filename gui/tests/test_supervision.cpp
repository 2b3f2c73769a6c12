// Supervision of the recorder process, the start-up tree and the signal paths.
#include <signal.h>
#include <sys/msg.h>
#include <sys/wait.h>

#include "gui_test_support.h"
#include "system/services/orderly_exit.h"
#include "system/services/startup_tree.h"
#include "system/services/supervision.h"
#include "system/services/signals.h"

namespace {

// monitorRecord runs in the calling process and blocks until it is done with the child. The caller
// must therefore be the parent, since waitpid accepts only a process's own children. The text
// returned is what was printed on standard error.
std::string monitored(pid_t child)
{
    guitest::Capture err(STDERR_FILENO);
    monitorRecord(child);
    return err.text();
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(MonitorRecord, ReportsAnExitWithItsValue)
{
    pid_t child = fork();
    // _exit skips the exit handlers and stdio buffers copied from the test program, which would
    // otherwise run or be written twice.
    if (child == 0)
        _exit(3);
    std::string printed = monitored(child);
    EXPECT_TRUE(has(printed, "monitorRecord:monitorRecord:")) << printed;
    // The number is the raw wait status, which holds the exit value in its second byte: 3 * 256 =
    // 768.
    EXPECT_TRUE(has(printed, "VRC PID:" + std::to_string(child) + ", status:768")) << printed;
    EXPECT_TRUE(has(printed, "child process exited with value 3")) << printed;
}

TEST(MonitorRecord, ReportsAKillWithItsSignal)
{
    pid_t child = fork();
    // pause returns after a handled signal, so the loop keeps the child alive until it is killed.
    if (child == 0)
        for (;;)
            pause();
    kill(child, SIGKILL);
    std::string printed = monitored(child);
    EXPECT_TRUE(has(printed, "child process exited due to signal 9")) << printed;
}

TEST(MonitorRecord, WaitsThroughAStop)
{
    pid_t child = fork();
    if (child == 0)
        for (;;)
            pause();
    kill(child, SIGSTOP);
    // The test process is blocked inside monitorRecord, so a second child has to send the kill.
    // Its delay of 300 ms leaves time for the stop to be reported first. A kill sent at once could
    // replace the stopped state before waitpid saw it.
    pid_t killer = fork();
    if (killer == 0) {
        usleep(300 * 1000);
        kill(child, SIGKILL);
        _exit(0);
    }
    std::string printed = monitored(child);
    // The killer is a child of the test too and has to be reaped here, or it would remain as a
    // zombie.
    waitpid(killer, nullptr, 0);
    EXPECT_TRUE(has(printed, "child process was stopped by signal 19")) << printed;
    EXPECT_TRUE(has(printed, "child process exited due to signal 9")) << printed;
}

TEST(MonitorRecord, AChildReapedElsewhereEndsTheWaitWithAnError)
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Once the status is collected here, a later waitpid on the same child fails. That error goes
    // to standard output, while the normal report goes to standard error, hence the two captures.
    waitpid(child, nullptr, 0);
    guitest::Capture out(STDOUT_FILENO);
    std::string printed = monitored(child);
    EXPECT_TRUE(has(out.text(), ": error: waitpid " + std::to_string(child)));
    EXPECT_FALSE(has(printed, "VRC PID"));
}

// The steps append their names here, which makes the order of the calls visible.
std::vector<std::string> g_ran;

TEST(StartupTree, StepsRunByStageAndAStageTakesOneStep)
{
    // Registered steps are shared by the whole process, so the table is emptied before the test
    // and again at its end.
    clear_start_steps();
    EXPECT_TRUE(register_start_step(StartStage::ModeCtrl, "ModeCtrl", [] { g_ran.push_back("mode"); }));
    EXPECT_TRUE(register_start_step(StartStage::SystemCtrl, "SysCtrl", [] { g_ran.push_back("sys"); }));
    // A stage that already has a step refuses a second one and keeps the first, so "other" does
    // not appear in the list below.
    EXPECT_FALSE(register_start_step(StartStage::SystemCtrl, "Other", [] { g_ran.push_back("other"); }));
    guitest::Capture err(STDERR_FILENO);
    EXPECT_TRUE(run_start_step(StartStage::SystemCtrl));
    EXPECT_FALSE(run_start_step(StartStage::LiveScreen));
    EXPECT_TRUE(run_start_step(StartStage::ModeCtrl));
    std::string printed = err.text();
    // The order follows the run calls, not the registration: "mode" was registered first but ran
    // second. The empty LiveScreen stage added nothing and returned false.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"sys", "mode"}));
    EXPECT_TRUE(has(printed, "start-up step LiveScreen: not built in")) << printed;
    EXPECT_TRUE(has(printed, "start-up step SystemCtrl: SysCtrl")) << printed;
    EXPECT_TRUE(has_start_step(StartStage::ModeCtrl));
    EXPECT_FALSE(has_start_step(StartStage::BootSequence));
    clear_start_steps();
}

// Runs body in a child whose standard output is captured; returns the wait status.
int in_child(void (*body)(), std::string &printed)
{
    // mkstemp writes the generated name back into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/gui-signal-XXXXXX";
    int file = mkstemp(pattern);
    pid_t child = fork();
    if (child == 0) {
        // Redirecting the descriptor itself also catches output that a signal handler writes
        // without going through stdio.
        dup2(file, STDOUT_FILENO);
        body();
        // This value shows that body returned instead of ending the process. It differs from the
        // exit values the tests expect.
        _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child has ended, so its output is complete. The file is read by name because the open
    // descriptor shares its offset with the child and stands at the end of the written text.
    printed = guitest::read_host_file(pattern);
    close(file);
    unlink(pattern);
    return status;
}

TEST(Signals, InterruptWithoutRecorderEndsInOrder)
{
    std::string printed;
    int status = in_child(
        [] {
            platform_select("sim");
            install_signal_handlers();
            // raise runs the handler before it returns, so an orderly end happens inside this call
            // and the 99 of in_child is not reached.
            raise(SIGTERM);
        },
        printed);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(has(printed, "\33[1;31;49msrc/utils/tools:sig_handler:")) << printed;
    EXPECT_TRUE(has(printed, ": error: Kestovia SIGTERM\n\33[0m")) << printed;
    EXPECT_FALSE(has(printed, "Backtrace")) << printed;
}

TEST(Signals, InterruptWithARecorderAsksItToCloseAndReturns)
{
    std::string printed;
    int status = in_child(
        [] {
            platform_select("sim");
            install_signal_handlers();
            recorderPid = getpid();
            raise(SIGINT);
            // Still running: the recorder is asked to close (here: this
            // process gets the SIGTERM fallback, which asks again and ends).
            for (;;)
                pause();
        },
        printed);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(has(printed, "Kestovia SIGINT ")) << printed;
    EXPECT_TRUE(has(printed, "Kestovia SIGTERM")) << printed;
}

TEST(Signals, AFaultPrintsTheBacktraceAndWithoutAResetPortEnds)
{
    std::string printed;
    int status = in_child(
        [] {
            install_signal_handlers();
            raise(SIGBUS);
        },
        printed);
    ASSERT_TRUE(WIFEXITED(status));
    // No reset function was set, so the process ends with 128 plus the signal number. With SIGBUS
    // as 7 that is 135.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGBUS);
    EXPECT_TRUE(has(printed, ": error: Kestovia SIGBUS \n")) << printed;
    EXPECT_TRUE(has(printed, "\tKestovia Explicit Backtrace:\n")) << printed;
    EXPECT_TRUE(has(printed, "(sp=")) << printed;
}

// in_child takes a plain function pointer, so its lambda cannot capture the loop variable. The
// value is passed through this global, which the child inherits at the fork.
int g_stopSignal = 0;

// On the device nobody stops the program by hand: a stop signal is a
// fault like the others, whether or not a recorder runs.
TEST(Signals, OnTheDeviceAStopSignalTakesTheFaultPath)
{
    for (int signal : {SIGINT, SIGTERM}) {
        g_stopSignal = signal;
        std::string printed;
        int status = in_child(
            [] {
                platform_select("device");
                install_signal_handlers();
                // The exit value 42 stands for the board reset and proves that the handler called
                // this function.
                set_signal_reset([] { _exit(42); });
                // A recorder is named on purpose: on the simulated platform this leads to the
                // close request, while here the fault path must still be taken.
                recorderPid = getpid();
                raise(g_stopSignal);
            },
            printed);
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        EXPECT_EQ(WEXITSTATUS(status), 42) << "the board is reset: " << signal;
        EXPECT_TRUE(has(printed, signal == SIGINT ? "Kestovia SIGINT " : "Kestovia SIGTERM")) << printed;
        EXPECT_TRUE(has(printed, "\tKestovia Explicit Backtrace:\n")) << printed;
    }
}

// The count is kept in the child's copy of memory, so the parent's value stays 0.
std::atomic<int> g_resets{0};

TEST(Signals, AFaultResetsTheBoardEverySecond)
{
    std::string printed;
    int status = in_child(
        [] {
            install_signal_handlers();
            // The first call returns, as if the board had not reset yet. Only a second call ends
            // the child with 42, so that value proves the reset was repeated.
            set_signal_reset([] {
                if (++g_resets == 2)
                    _exit(42);
            });
            raise(SIGABRT);
        },
        printed);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_TRUE(has(printed, "Kestovia SIGABRT")) << printed;
}

}  // namespace

namespace {

// The orderly end sends the close request from the signal handler itself.
TEST(Signals, InterruptAsksTheRecorderToCloseOnTheQueue)
{
    char offset[32];
    // The offset depends on the process id, so test programs running side by side use different
    // keys. Process id 1000 gives 3670016 + 32000 = 3702016, and neighbouring ids lie 32 keys
    // apart.
    snprintf(offset, sizeof offset, "%d", 0x380000 + ((getpid() & 0x7fff) << 5));
    setenv("SIM_IPC_KEY_OFFSET", offset, 1);
    ASSERT_EQ(platform_select("sim"), 0);
    int queue = plat_msgget(4753, IPC_CREAT | 0600);
    ASSERT_GE(queue, 0);
    // A real process stands in for the recorder, so the program has a live id to address. It does
    // not read the queue, which leaves the request there for the test.
    pid_t recorder = fork();
    if (recorder == 0)
        for (;;)
            pause();
    pid_t program = fork();
    if (program == 0) {
        install_signal_handlers();
        // With a queue set, the handler can send the close request as a message instead of falling
        // back to SIGTERM.
        orderly_exit_set_queue(queue);
        recorderPid = recorder;
        raise(SIGINT);
        // This line is reached only if the handler returned. Exit value 7 means the request for an
        // orderly end was noted, 8 that it was not.
        _exit(orderly_exit_requested() ? 7 : 8);
    }
    int status = 0;
    waitpid(program, &status, 0);
    uint8_t image[80]{};
    // The program has already ended, so its message must be waiting. Without IPC_NOWAIT a lost
    // message would hang the test instead of failing it.
    ssize_t got = plat_msgrcv(queue, image, sizeof image, 200, IPC_NOWAIT);
    // The recorder and the queue are removed before the assertions, because a failed ASSERT leaves
    // the function and a message queue outlives the process.
    kill(recorder, SIGKILL);
    waitpid(recorder, nullptr, 0);
    msgctl(queue, IPC_RMID, nullptr);
    unsetenv("SIM_IPC_KEY_OFFSET");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the handler returned and the program went on";
    // The count leaves out the leading type of 4 bytes: 80 - 4 = 76.
    ASSERT_EQ(got, 76);
    EXPECT_EQ(image[0], 200);
    EXPECT_EQ(image[4], 201) << "MSG_POWER_OFF";
}

}  // namespace
