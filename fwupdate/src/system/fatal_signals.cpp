/*
 * Handles a fatal signal in two stages: sig_handler() prints the trace, stores the signal number
 * and posts a semaphore, and fatal_thread() wakes from it to close flashing and then reboot or
 * exit. The semaphore and the thread have to exist before the handlers are installed, and
 * set_signal_handlers() keeps that order.
 */
#include "system/fatal_signals.h"

#include <execinfo.h>
#include <semaphore.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iterator>
#include <thread>

#include "platform/platform.h"
#include "sysio/console.h"
#include "update/flash_tool.h"

namespace {

constexpr int kMaxFrames = 50;

struct SignalName {
    int signal;
    const char *line;
};

const SignalName kSignals[] = {
    {SIGINT, "SIGINT \n"},  {SIGSEGV, "SIGSEGV\n"}, {SIGQUIT, "SIGQUIT\n"},
    {SIGABRT, "SIGABRT\n"}, {SIGTERM, "SIGTERM\n"},
};

sem_t g_fatal;
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_orderlyStops = 0;

void say(const char *text)
{
    // write() is used because the interrupted thread may be holding the lock of stdout's buffer.
    ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
    (void)ignored;
}

// Decimal text of a small count, without the formatting functions.
const char *decimal(unsigned value, char (&out)[16])
{
    // Digits are filled in from the end of the buffer, so 50 stores '0' and then '5' in front of
    // it; 0 still gives one digit. The result points into out and lives no longer than it.
    char *p = out + sizeof out - 1;
    *p = '\0';
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value && p > out);
    return p;
}

void print_backtrace(const char *title)
{
    void *frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    char number[16];
    say("\n\n=============================================");
    say(" ");
    say(title);
    say(" Obtained ");
    say(decimal(unsigned(count), number));
    say(" stack frames.\n");
    backtrace_symbols_fd(frames, count, STDOUT_FILENO);
    say("=============================================\n");
}

void sig_handler(int signal)
{
    print_backtrace("Kestovia BackTrace");
    for (const SignalName &entry : kSignals) {
        if (entry.signal == signal) {
            say("\33[22;32m");
            say(entry.line);
            say("\33[0m");
        }
    }
    // The number is stored before the post, so the woken thread reads the right one.
    g_signal = signal;
    sem_post(&g_fatal);
    // The end comes from the fatal thread: a reboot, or the stop.
    for (;;)
        pause();
}

bool orderly_stop(int signal) { return g_orderlyStops && (signal == SIGINT || signal == SIGTERM); }

[[noreturn]] void fatal_thread()
{
    // sem_wait() can also return early when a signal interrupts it, so it is tried again.
    while (sem_wait(&g_fatal) != 0) {
    }
    int signal = g_signal;
    close_flashing();
    if (orderly_stop(signal)) {
        INFO("stopped");
        fflush(stdout);
        // _exit() skips exit handlers and static destructors while other threads still run; it
        // does not flush stdio either, hence the fflush() before it.
        _exit(0);
    }
    TRACE("main", "Reboot");
    // With the defaults back, a SIGTERM sent during the shutdown ends the process instead of
    // parking a thread in the handler.
    reset_signal_handlers();
    for (;;) {
        plat_system("/sbin/reboot");
        sleep(1);
    }
}

}  // namespace

void set_signal_handlers()
{
    g_orderlyStops = plat_orderly_stop_signals() ? 1 : 0;
    sem_init(&g_fatal, 0, 0);
    // The first call loads what backtrace() needs, outside any handler.
    void *warm[1];
    backtrace(warm, 1);
    std::thread(fatal_thread).detach();
    struct sigaction action {};
    action.sa_handler = sig_handler;
    sigemptyset(&action.sa_mask);
    for (const SignalName &entry : kSignals)
        sigaction(entry.signal, &action, nullptr);
}

void reset_signal_handlers()
{
    for (const SignalName &entry : kSignals)
        signal(entry.signal, SIG_DFL);
}
