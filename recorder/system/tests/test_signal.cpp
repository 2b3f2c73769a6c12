/*
 * Runs the fatal-signal handling in forked children and judges it from outside, by the wait status
 * and by the text each child left on stdout and stderr. A child registers its callbacks first and
 * then raises a signal or faults for real; the parent searches the captured output for the
 * handler's lines and for markers written by the callbacks. Where order matters, offsets into that
 * output stand for time. Nothing is registered in the test process itself, so one case cannot
 * disturb the next.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "child_run.h"
#include "system/app/system.signal.h"

namespace {

void say(const char *text)
{
    // This runs inside the handler's clean-up, where write() is allowed and stdio is not. The
    // result goes into a variable because a plain cast to void does not quiet GCC's unused-result
    // warning.
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
}

void cleanup_marker() { say("clean-up ran\n"); }

// A real fault (not raise()), so the backtrace has to climb out of the
// kernel's signal frame into this function.
__attribute__((noinline)) void crash_on_protected_page()
{
    // PROT_NONE makes any access fault, so the store below gets its SIGSEGV from the kernel;
    // volatile keeps the compiler from dropping a store that nobody reads.
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
}

bool all_hex(const std::string &text)
{
    // The empty string needs its own check, since find_first_not_of returns npos for it too.
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "%08lx %-32s (sp=%08lx)" with the name text "<name+0xoffset>".
bool frame_line_names(const std::string &line, const char *function)
{
    // For "0040a1b0 <f+0x10>", padded and followed by " (sp=7ffc0010)", name is 8, close is 16 and
    // sp is 41. That gives the texts "0040a1b0", "f+0x10" and "7ffc0010".
    const size_t name = line.find(" <");
    const size_t close = line.find("> ", name);
    const size_t sp = line.rfind(" (sp=");
    // Also keeps the substr lengths below from wrapping: they are unsigned differences that need
    // name, close and sp to be found and in this order.
    if (name == std::string::npos || close == std::string::npos || sp == std::string::npos || sp < close)
        return false;
    const std::string ip_text = line.substr(0, name);
    const std::string name_text = line.substr(name + 2, close - name - 2);
    const std::string sp_text = line.substr(sp + 5, line.size() - sp - 6);
    // The field after the address is at least 32 columns wide (41 - 8 - 1 = 32 in the example),
    // with only blanks between '>' and "(sp=". A longer name simply widens the field.
    const bool padded = sp - name - 1 >= 32 && line.find_first_not_of(' ', close + 1) == sp + 1;
    return ip_text.size() >= 8 && all_hex(ip_text) && padded && line.back() == ')' && sp_text.size() >= 8 &&
           all_hex(sp_text) && name_text.find(function) != std::string::npos &&
           name_text.find("+0x") != std::string::npos;
}

size_t position(const std::string &out, const std::string &text)
{
    const size_t at = out.find(text);
    return at == std::string::npos ? SIZE_MAX : at;
}

TEST(Signal, SegfaultPrintsBacktraceRunsCleanupAndDiesBySigsegv)
{
    const child_result r = run_in_child([] {
        signal_register_cleanup(cleanup_marker);
        crash_on_protected_page();
    });
    const std::string &out = r.output;
    EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe() << "\n" << out;
    // Both streams of the child share one pipe, so a smaller offset means written earlier. The
    // comparisons below demand banner, signal name, backtrace heading, faulting function, closing
    // banner and only then the clean-up.
    const size_t start =
        position(out, "\033[1;31m\n\n START : sig_handler =============================================\n");
    const size_t name = position(out, "sig_handler : SIGSEGV\n");
    const size_t trace = position(out, "\texplicit backtrace:\n");
    const size_t frame = position(out, "crash_on_protected_page");
    const size_t end =
        position(out, " END : sig_handler =============================================\n\n\33[0m");
    const size_t cleanup = position(out, "clean-up ran\n");
    EXPECT_LT(start, name) << out;
    EXPECT_LT(name, trace) << out;
    EXPECT_LT(trace, frame) << out;
    EXPECT_LT(frame, end) << out;
    EXPECT_LT(end, cleanup) << out;
    // The search above accepts the function's name anywhere in the output; here one whole line
    // must also have the frame format. One match is enough, as the other frames belong to other
    // functions.
    std::istringstream lines(out);
    std::string line;
    bool found = false;
    while (std::getline(lines, line))
        found = found || frame_line_names(line, "crash_on_protected_page");
    EXPECT_TRUE(found) << out;
}

// The handler runs on the thread that faulted while the others go on.
TEST(Signal, SegfaultOnAWorkerThreadEndsTheProcess)
{
    const child_result r = run_in_child([] {
        signal_register_cleanup(cleanup_marker);
        std::thread worker(crash_on_protected_page);
        // The join is not expected to return: the worker's fault has to take the whole process
        // down, so the marker after it must be missing from the output.
        worker.join();
        say("main thread went on\n");
    });
    EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe() << "\n" << r.output;
    EXPECT_NE(r.output.find("crash_on_protected_page"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("clean-up ran\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("main thread went on"), std::string::npos) << r.output;
}

TEST(Signal, EveryHandledSignalReportsItselfAndEndsWithItsOwnStatus)
{
    struct Case {
        int signum;
        const char *line;
    };
    // The lines are compared byte for byte: "SIGBUS " and "SIGINT " carry a blank before the
    // newline, "SIGFPE" does not.
    const Case cases[] = {
        {SIGBUS, "sig_handler : SIGBUS \n"},  {SIGINT, "sig_handler : SIGINT \n"},
        {SIGSEGV, "sig_handler : SIGSEGV\n"}, {SIGQUIT, "sig_handler : SIGQUIT\n"},
        {SIGABRT, "sig_handler : SIGABRT\n"}, {SIGTERM, "sig_handler : SIGTERM\n"},
        {SIGFPE, "sig_handler : SIGFPE\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(strsignal(c.signum));
        const child_result r = run_in_child([&] {
            // No shutdown function is registered here, so SIGTERM and SIGINT are reported and kill
            // like the others. With one registered, the first of them starts the orderly shutdown
            // instead.
            signal_register_cleanup(cleanup_marker);
            raise(c.signum);
        });
        EXPECT_TRUE(r.killed_by(c.signum)) << r.describe() << "\n" << r.output;
        EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("clean-up ran\n"), std::string::npos) << r.output;
    }
}

TEST(Signal, CleanupThatHangsIsCutOffAtItsLimit)
{
    const child_result r = run_in_child([] {
        signal_set_cleanup_limit(1);
        signal_register_cleanup([] {
            // pause() returns once a signal has been caught, so the loop makes sure that only the
            // limit of 1 s can end this clean-up. The child must still die by the SIGSEGV that
            // started it.
            for (;;)
                pause();
        });
        raise(SIGSEGV);
    });
    EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe() << "\n" << r.output;
    EXPECT_NE(r.output.find("sig_handler : clean-up did not finish within 1 s\n"), std::string::npos)
        << r.output;
}

TEST(Signal, SecondFatalSignalDuringCleanupTakesTheDefaultAction)
{
    const child_result r = run_in_child([] {
        signal_register_cleanup([] {
            say("cleaning\n");
            // SIGFPE normally gets its own report, as the table of handled signals shows. Raised
            // during clean-up it must kill at once: the status changes from SIGSEGV to SIGFPE, and
            // neither "survived" nor a second report appears.
            raise(SIGFPE);
            say("survived\n");
        });
        raise(SIGSEGV);
    });
    EXPECT_TRUE(r.killed_by(SIGFPE)) << r.describe() << "\n" << r.output;
    EXPECT_NE(r.output.find("cleaning\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("survived"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("sig_handler : SIGFPE"), std::string::npos) << "handler re-entered\n" << r.output;
}

void shutdown_and_exit(int signum)
{
    // The pending value is the signal being served, so SIGTERM gives "orderly shutdown on 15,
    // pending 15" on Linux.
    printf("orderly shutdown on %d, pending %d\n", signum, signal_shutdown_pending());
    // _exit() does not flush stdio, and stdout is a pipe here and so fully buffered; without this
    // the line would be lost.
    fflush(stdout);
    _exit(0);
}

TEST(Signal, TermAndIntRunTheOrderlyShutdownOutsideTheHandler)
{
    for (int signum : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signum));
        const child_result r = run_in_child([signum] {
            signal_register_cleanup(cleanup_marker);
            // Returning ends the child with status 0, the same as a good shutdown. The missing
            // "orderly shutdown" line is what then fails the test.
            if (signal_register_shutdown(shutdown_and_exit) != 1)
                return;
            raise(signum);
            sleep(5);  // the shutdown thread ends the process
            say("shutdown never ran\n");
            _exit(3);
        });
        EXPECT_TRUE(r.exited_with(0)) << r.describe() << "\n" << r.output;
        const std::string expected =
            "orderly shutdown on " + std::to_string(signum) + ", pending " + std::to_string(signum) + "\n";
        EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("clean-up ran"), std::string::npos) << r.output;
    }
}

TEST(Signal, SecondTermWhileShuttingDownIsFatal)
{
    const child_result r = run_in_child([] {
        signal_register_cleanup(cleanup_marker);
        signal_register_shutdown([](int) {
            say("shutting down\n");
            // kill() addresses the process, so the signal may be delivered to whichever thread
            // does not block it, while raise() would aim at the shutdown thread itself.
            kill(getpid(), SIGTERM);
            sleep(5);
            _exit(3);
        });
        raise(SIGTERM);
        sleep(5);
        // Status 3 or 4 would tell which thread outlived its wait, the shutdown thread or the main
        // one.
        _exit(4);
    });
    EXPECT_TRUE(r.killed_by(SIGTERM)) << r.describe() << "\n" << r.output;
    const size_t shutting = r.output.find("shutting down\n");
    const size_t cleanup = r.output.find("clean-up ran\n");
    ASSERT_NE(shutting, std::string::npos) << r.output;
    ASSERT_NE(cleanup, std::string::npos) << r.output;
    EXPECT_LT(shutting, cleanup);
}

void report_job_thread()
{
    // stdio and a lock: what a handler may not do itself.
    printf("job on thread %ld\n", static_cast<long>(gettid()));
    // The process soon dies by a signal, which discards unflushed stdio output.
    fflush(stdout);
}

void hang_job()
{
    for (;;)
        pause();
}

// Makes the shutdown thread itself the one that faults, so that the handler runs on the very
// thread that would have to take the job.
void crash_in_shutdown(int) { crash_on_protected_page(); }

// The clean-up hands work that is not async-signal-safe to the shutdown
// thread and goes on, whether the job finishes, hangs or cannot run.
TEST(Signal, CleanupJobRunsOnTheShutdownThreadWithinItsLimit)
{
    struct Case {
        const char *name;
        bool shutdown_thread;
        signal_job_fn job;
        bool crash_on_shutdown_thread;
        const char *handed;
        // Whether the "job on thread" line must appear. It is false for hang_job as well, which
        // prints nothing even when it is started.
        bool ran;
    };
    const Case cases[] = {
        {"job finishes", true, report_job_thread, false, "handed 1\n", true},
        {"job hangs past its limit", true, hang_job, false, "handed 0\n", false},
        {"no shutdown thread", false, report_job_thread, false, "handed 0\n", false},
        {"the shutdown thread took the signal", true, report_job_thread, true, "handed 0\n", false},
    };
    // Static, so that the clean-up lambda can use it without a capture; a lambda with captures
    // does not convert to a plain function pointer. The child gets the value through fork().
    static signal_job_fn job;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        job = c.job;
        const child_result r = run_in_child([&] {
            printf("handler thread %ld\n", static_cast<long>(gettid()));
            fflush(stdout);
            signal_register_cleanup([] {
                say(signal_run_on_thread(job, 300) ? "handed 1\n" : "handed 0\n");
                say("clean-up went on\n");
            });
            if (c.shutdown_thread && signal_register_shutdown(crash_in_shutdown) != 1)
                return;
            if (c.crash_on_shutdown_thread)
                raise(SIGTERM);
            else
                crash_on_protected_page();
            sleep(5);
        });
        EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe() << "\n" << r.output;
        EXPECT_NE(r.output.find(c.handed), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("clean-up went on\n"), std::string::npos) << r.output;
        const size_t ran = r.output.find("job on thread ");
        EXPECT_EQ(ran != std::string::npos, c.ran) << r.output;
        if (ran != std::string::npos) {
            // In the row whose job ran, the fault happened on the thread that printed "handler
            // thread", so different ids prove that the job left the handler's thread. Its line
            // must also precede "handed 1", as the call returns only after the job.
            long handler = 0, worker = 0;
            sscanf(r.output.c_str() + r.output.find("handler thread "), "handler thread %ld", &handler);
            sscanf(r.output.c_str() + ran, "job on thread %ld", &worker);
            EXPECT_NE(worker, handler) << r.output;
            EXPECT_LT(ran, r.output.find("handed 1\n")) << r.output;
        }
    }
}

TEST(Signal, DefaultActionsAfterResetAndUnhandledSignalsNeverReachTheHandler)
{
    struct Case {
        const char *name;
        int signum;
        bool reset;
    };
    const Case cases[] = {
        {"reset SIGSEGV", SIGSEGV, true},
        {"reset SIGTERM", SIGTERM, true},
        {"SIGUSR1 is not handled", SIGUSR1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const child_result r = run_in_child([&] {
            signal_register_cleanup(cleanup_marker);
            // The reset comes after the registration, so it has to disable the clean-up along with
            // the report. SIGUSR1 kills by default, hence the same expected status without a
            // reset.
            if (c.reset)
                signal_reset_default();
            raise(c.signum);
        });
        EXPECT_TRUE(r.killed_by(c.signum)) << r.describe() << "\n" << r.output;
        EXPECT_EQ(r.output.find("START : sig_handler"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("clean-up ran"), std::string::npos) << r.output;
    }
}

}  // namespace
