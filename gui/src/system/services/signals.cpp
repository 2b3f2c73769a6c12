/*
 * Reports a signal on standard output and then stops the program or resets the board.
 * install_signal_handlers composes the error lines and reads the board's choice before it hooks
 * the signals. on_signal then either passes a stop signal to the orderly exit and returns, or
 * enters sig_handler, which prints a backtrace and does not come back. Output goes through fixed
 * buffers and write, since heap and stdio calls are not allowed in a signal handler.
 */
#include "system/services/signals.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include <atomic>

#include "platform/platform.h"
#include "sysio/console.h"
#include "system/services/orderly_exit.h"

namespace {

struct SignalText {
    int signal;
    const char *text;
};

const SignalText kSignals[] = {
    {SIGBUS, "Kestovia SIGBUS "},  {SIGINT, "Kestovia SIGINT "},  {SIGSEGV, "Kestovia SIGSEGV"},
    {SIGABRT, "Kestovia SIGABRT"}, {SIGTERM, "Kestovia SIGTERM"}, {SIGQUIT, "Kestovia SIGQUIT"},
};
constexpr size_t kSignalCount = std::size(kSignals);

// The error lines, composed at installation so the handler only writes.
char g_lines[kSignalCount][160];
std::atomic<void (*)()> g_reset{nullptr};
// Whether SIGINT and SIGTERM ask for an orderly end, as the board decides.
volatile sig_atomic_t g_orderlyStop = 0;

// A fixed line buffer with the few conversions the backtrace needs.
struct Line {
    char text[640];
    size_t used = 0;

    void put(const char *s, size_t width = 0)
    {
        // Text that does not fit is cut, with one byte kept for the terminator.
        size_t length = strnlen(s, sizeof text - used - 1);
        memcpy(text + used, s, length);
        used += length;
        // Pads with spaces on the right up to width: "<main>" has 6 characters, so a width of 32
        // adds 26 spaces. Longer text is not shortened to the width.
        while (length++ < width && used < sizeof text - 1)
            text[used++] = ' ';
        text[used] = '\0';
    }
    void hex(unsigned long value, int digits)
    {
        char digitsText[2 * sizeof value + 1];
        int n = 0;
        // Digits come out lowest first, and the do loop gives zero its one digit. For 0x1f with 8
        // digits the buffer holds "f1", is padded to "f1000000" and is then reversed to
        // "0000001f".
        do {
            digitsText[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value && n < int(sizeof digitsText) - 1);
        while (n < digits && n < int(sizeof digitsText) - 1)
            digitsText[n++] = '0';
        char out[sizeof digitsText];
        for (int i = 0; i < n; i++)
            out[i] = digitsText[n - 1 - i];
        out[n] = '\0';
        put(out);
    }
    void decimal(long value)
    {
        if (value < 0) {
            put("-");
            value = -value;
        }
        char out[24];
        int n = int(sizeof out) - 1;
        out[n] = '\0';
        // Filled from the end backwards, so no reversal is needed: 10 stores '0', then '1' before
        // it, and out + n points at "10".
        do {
            out[--n] = char('0' + value % 10);
            value /= 10;
        } while (value && n > 0);
        put(out + n);
    }
    void write_to(int fd) const
    {
        ssize_t ignored = write(fd, text, used);
        (void)ignored;
    }
};

void say(const char *text)
{
    ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
    (void)ignored;
}

void print_frame(unw_cursor_t *cursor)
{
    unw_word_t ip = 0, sp = 0, offset = 0;
    unw_get_reg(cursor, UNW_REG_IP, &ip);
    unw_get_reg(cursor, UNW_REG_SP, &sp);
    char name[257] = "";
    // A failed lookup still prints the frame, with "?" for the name, so the addresses are not
    // lost.
    if (unw_get_proc_name(cursor, name, sizeof name, &offset) != 0)
        strcpy(name, "?");
    Line symbol;
    symbol.put("<");
    symbol.put(name);
    if (offset != 0) {
        symbol.put("+0x");
        symbol.hex(offset, 0);
    }
    symbol.put(">");
    Line line;
    line.hex(ip, 8);
    line.put(" ");
    // The symbol is built in its own Line first because the padding applies to name, offset and
    // brackets together.
    line.put(symbol.text, 32);
    line.put(" (sp=");
    line.hex(sp, 8);
    line.put(")\n");
    line.write_to(STDOUT_FILENO);
}

void pause_one_second()
{
    timespec second{1, 0};
    // nanosleep writes the time left into the same timespec, so a sleep interrupted by a signal
    // resumes with the remainder.
    while (nanosleep(&second, &second) != 0) {
    }
}

const char *line_for(int signal)
{
    for (size_t i = 0; i < kSignalCount; i++)
        if (kSignals[i].signal == signal)
            return g_lines[i];
    return "";
}

// SIGINT and SIGTERM ask for an orderly end where the board says so; on
// the device they are faults like the others.
void on_signal(int signal)
{
    // This branch returns to the interrupted code; the program goes on running until the recorder
    // has closed, unless the request itself exits.
    if (g_orderlyStop && (signal == SIGINT || signal == SIGTERM)) {
        say(line_for(signal));
        orderly_exit_request();
        return;
    }
    sig_handler(signal);
}

}  // namespace

void set_signal_reset(void (*reset)()) { g_reset = reset; }

void do_backtrace()
{
    say("\tKestovia Explicit Backtrace:\n");
    unw_context_t context;
    unw_cursor_t cursor;
    unw_getcontext(&context);
    if (unw_init_local(&cursor, &context) != 0) {
        say("unw_init_local failed!\n");
        return;
    }
    for (;;) {
        print_frame(&cursor);
        // A positive result means the cursor moved to the caller's frame, 0 that the outermost
        // frame was printed, and a negative one that unwinding failed.
        int step = unw_step(&cursor);
        if (step == 0)
            return;
        if (step < 0) {
            unw_word_t ip = 0;
            unw_get_reg(&cursor, UNW_REG_IP, &ip);
            Line line;
            line.put("FAILURE: unw_step() returned ");
            line.decimal(step);
            line.put(" for ip=");
            line.hex(ip, 0);
            line.put("\n");
            line.write_to(STDOUT_FILENO);
            return;
        }
    }
}

void sig_handler(int signal)
{
    say(line_for(signal));
    do_backtrace();
    // Without a micro-controller port nothing can reset the board: the
    // process ends so the fault is not hidden.
    void (*reset)() = g_reset.load();
    // The status follows the shell's convention: SIGSEGV, number 11 on Linux, ends the process
    // with 139.
    if (!reset)
        _exit(128 + signal);
    for (;;) {
        reset();
        pause_one_second();
    }
}

void install_signal_handlers()
{
    g_orderlyStop = plat_orderly_stop_signals() ? 1 : 0;
    // snprintf is not async-signal-safe, so the lines are finished before the first sigaction call
    // below lets a handler read them.
    for (size_t i = 0; i < kSignalCount; i++)
        snprintf(g_lines[i], sizeof g_lines[i], "\33[1;31;49m%s:%s:%d: error: %s\n\33[0m", "src/utils/tools",
                 "sig_handler", __LINE__, kSignals[i].text);
    struct sigaction action {};
    action.sa_handler = on_signal;
    // With an empty mask only the signal being handled is held back, so a different one can still
    // interrupt the handler.
    sigemptyset(&action.sa_mask);
    for (const SignalText &entry : kSignals)
        sigaction(entry.signal, &action, nullptr);
}
