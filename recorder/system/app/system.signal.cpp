// Signal handler: red report and libunwind backtrace, then either the
// orderly shutdown (SIGTERM/SIGINT) or the bounded clean-up and re-raise.
//
// Everything reachable from the handler is async-signal-safe: lines are
// built in stack buffers and written with write(), callbacks and flags are
// lock-free atomics, and the shutdown request and the clean-up's jobs cross
// to a normal thread through a pipe.
#include "system/app/system.signal.h"

#include "base/system.log.h"

#define UNW_LOCAL_ONLY
#include <fcntl.h>
#include <libunwind.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Turns a crash into a report and a time-limited clean-up, and a termination request into a
// callback on an ordinary thread. sig_handler prints, then request_shutdown tries to send the
// signal number down a pipe; if that works the handler returns and t_signal_shutdown makes the
// call. Otherwise run_cleanup runs under an alarm and reraise ends the process. Handler and thread
// share the one signal_state object. Nothing is caught until a register function has installed the
// handler.
#define LOG_MODULE "system/system.signal.c"

namespace {

// Installing and resetting both walk this list, so a signal added here is covered by both. It also
// needs a case in signal_line to be named in the report.
constexpr int HANDLED_SIGNALS[] = {SIGBUS, SIGINT, SIGSEGV, SIGQUIT, SIGABRT, SIGTERM, SIGFPE};
constexpr unsigned int DEFAULT_CLEANUP_LIMIT_S = 10;
constexpr int MAX_FRAMES = 64;
constexpr size_t NAME_BYTES = 256;
// On the pipe, a byte that is no signal number asks for the posted job.
constexpr unsigned char JOB_REQUEST = 0;

struct signal_state {
    std::atomic<signal_cleanup_fn> cleanup{nullptr};
    std::atomic<signal_shutdown_fn> shutdown{nullptr};
    std::atomic<unsigned int> cleanup_limit{DEFAULT_CLEANUP_LIMIT_S};
    // 0 when idle, otherwise the signal number. request_shutdown claims it, and the thread clears
    // it once the callback has returned.
    std::atomic<int> shutdown_pending{0};
    std::atomic<int> fatal_signal{0};  // the signal whose clean-up runs
    std::atomic<bool> thread_started{false};
    std::atomic<pid_t> thread_tid{0};
    std::atomic<signal_job_fn> job{nullptr};  // posted once, by the clean-up
    std::atomic<int> job_done{0};
    // Needs no atomic: it is set before the thread that reads it is created.
    int pipe_read = -1;
    // Stays -1 until the thread exists, so it also tells the handler whether anyone can receive a
    // request.
    std::atomic<int> pipe_write{-1};
};

signal_state sig;

// An atomic that fell back on a lock could deadlock if the signal interrupted the lock's holder,
// so such a platform is refused at compile time.
static_assert(std::atomic<signal_cleanup_fn>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// One output line assembled without stdio.
struct line_buf {
    // Holds 384 bytes, enough for a 255-character name with its addresses and punctuation. Text
    // beyond the end is dropped silently.
    char text[NAME_BYTES + 128];
    size_t len = 0;

    line_buf &str(const char *s)
    {
        while (*s && len < sizeof text)
            text[len++] = *s++;
        return *this;
    }
    line_buf &chr(char c)
    {
        if (len < sizeof text)
            text[len++] = c;
        return *this;
    }
    // Digits are produced lowest first and then emitted in reverse. For 0x1a with min_digits 8, n
    // is 2, so six zeros go out before "1a". Zero still gives one digit.
    line_buf &hex(unsigned long v, size_t min_digits)
    {
        char digits[2 * sizeof v];
        size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 0xf];
            v >>= 4;
        } while (v);
        for (; n < min_digits; min_digits--)
            chr('0');
        while (n)
            chr(digits[--n]);
        return *this;
    }
    line_buf &dec(long v)
    {
        // Negating in unsigned arithmetic keeps the most negative long from overflowing.
        unsigned long magnitude = v < 0 ? 0UL - static_cast<unsigned long>(v) : v;
        if (v < 0)
            chr('-');
        char digits[24];
        size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        while (n)
            chr(digits[--n]);
        return *this;
    }
    // start + width must fit inside text: chr adds nothing once the buffer is full, and the loop
    // would then never end. print_frame needs at most 17 + 32 = 49 bytes.
    line_buf &pad_from(size_t start, size_t width)
    {
        while (len - start < width)
            chr(' ');
        return *this;
    }
    // Carries on after partial writes and interruptions. On any other error the rest of the line
    // is given up, since there is nowhere to report it.
    void write_to(int fd)
    {
        size_t done = 0;
        while (done < len) {
            const ssize_t n = write(fd, text + done, len - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
};

void put(const char *text) { line_buf().str(text).write_to(STDERR_FILENO); }

const char *signal_line(int signum)
{
    switch (signum) {
    case SIGINT: return " : SIGINT \n";
    case SIGQUIT: return " : SIGQUIT\n";
    case SIGABRT: return " : SIGABRT\n";
    case SIGBUS: return " : SIGBUS \n";
    case SIGFPE: return " : SIGFPE\n";
    case SIGSEGV: return " : SIGSEGV\n";
    case SIGTERM: return " : SIGTERM\n";
    default: return nullptr;
    }
}

void print_frame(unw_cursor_t *cursor)
{
    unw_word_t ip = 0;
    unw_word_t sp = 0;
    unw_word_t offset = 0;
    char name[NAME_BYTES];
    unw_get_reg(cursor, UNW_REG_IP, &ip);
    unw_get_reg(cursor, UNW_REG_SP, &sp);
    line_buf line;
    line.hex(ip, 8).chr(' ');
    const size_t name_start = line.len;
    const int found = unw_get_proc_name(cursor, name, sizeof name, &offset);
    // UNW_ENOMEM means the name was cut to fit the buffer; the part that fits is still worth
    // printing.
    if (found == 0 || found == -UNW_ENOMEM) {
        name[sizeof name - 1] = '\0';
        line.chr('<').str(name);
        if (offset)
            line.str("+0x").hex(offset, 1);
        line.chr('>');
    }
    // The name field is padded to 32 columns so the stack pointers line up; a longer name pushes
    // its own further right.
    line.pad_from(name_start, 32).str(" (sp=").hex(sp, 8).str(")\n");
    line.write_to(STDERR_FILENO);
}

void print_backtrace()
{
    put("\texplicit backtrace:\n");
    unw_context_t context;
    unw_cursor_t cursor;
    // The context is captured here, so the trace begins with the handler's own frames before it
    // reaches the interrupted code.
    unw_getcontext(&context);
    if (unw_init_local(&cursor, &context) != 0) {
        put("unw_init_local failed!\n");
        return;
    }
    // The limit ends the walk even if a damaged stack makes the unwinder loop. A step of 0 is the
    // outermost frame and ends it quietly.
    for (int frame = 0; frame < MAX_FRAMES; frame++) {
        print_frame(&cursor);
        const int step = unw_step(&cursor);
        if (step > 0)
            continue;
        if (step < 0) {
            unw_word_t ip = 0;
            unw_get_reg(&cursor, UNW_REG_IP, &ip);
            line_buf line;
            line.str("FAILURE: unw_step() returned ").dec(step).str(" for ip=").hex(ip, 1).chr('\n');
            line.write_to(STDERR_FILENO);
        }
        return;
    }
}

// With no flags, interrupted system calls may fail with EINTR, and a signal is blocked during its
// own handler. The empty mask lets other signals in, which is how SIGALRM can cut into a clean-up.
void set_action(int signum, void (*action)(int))
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = action;
    sa.sa_flags = 0;
    sigaction(signum, &sa, nullptr);
}

void install_handler()
{
    for (int signum : HANDLED_SIGNALS)
        set_action(signum, sig_handler);
}

// Ends the process with signum's own status.  The signal is blocked while
// its handler runs, so it is unblocked before being raised.
[[noreturn]] void reraise(int signum)
{
    // The default action must be in place before the signal is unblocked, or a pending instance
    // would enter sig_handler again.
    set_action(signum, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signum);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signum);
    // Not reached while the default action is fatal; a last resort.
    // cppcheck-suppress unreachableCode
    _exit(128 + signum);
}

// Interrupts a clean-up that overran and raises the original signal, so the exit status shows the
// crash and not SIGALRM.
void cleanup_expired(int)
{
    line_buf line;
    line.str("sig_handler : clean-up did not finish within ").dec(sig.cleanup_limit.load()).str(" s\n");
    line.write_to(STDERR_FILENO);
    reraise(sig.fatal_signal.load());
}

void run_cleanup(int signum)
{
    const signal_cleanup_fn cleanup = sig.cleanup.load();
    if (!cleanup)
        return;
    // Stored before the alarm is set, because cleanup_expired reads it.
    sig.fatal_signal.store(signum);
    const unsigned int limit = sig.cleanup_limit.load();
    if (limit) {
        set_action(SIGALRM, cleanup_expired);
        alarm(limit);
    }
    cleanup();
    alarm(0);
}

// Hands SIGTERM/SIGINT to the shutdown thread; false when there is none or
// a shutdown is already under way.
bool post_to_thread(unsigned char byte)
{
    // The write end is non-blocking, so a full pipe makes this return false instead of stalling
    // the handler.
    const int fd = sig.pipe_write.load();
    ssize_t n;
    do {
        n = write(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

bool request_shutdown(int signum)
{
    if (!sig.shutdown.load() || sig.pipe_write.load() < 0 || (signum != SIGTERM && signum != SIGINT))
        return false;
    int idle = 0;
    // Claims the slot before posting, so when two threads take signals at once only one request is
    // queued.
    if (!sig.shutdown_pending.compare_exchange_strong(idle, signum))
        return false;
    if (post_to_thread(static_cast<unsigned char>(signum)))
        return true;
    // Gives the claim back; otherwise later requests would be refused although none is running.
    sig.shutdown_pending.store(0);
    return false;
}

void run_posted_job()
{
    if (const signal_job_fn job = sig.job.load()) {
        job();
        sig.job_done.store(1);
    }
}

void sleep_ms(long ms)
{
    // ms must stay below 1000, as it all goes into the nanosecond field. The remaining time is
    // written back to left, so an interruption does not restart the sleep.
    struct timespec left = {0, ms * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void *t_signal_shutdown(void *)
{
    vlog_thread_start("t_signal_shutdown");
    // Lets signal_run_on_thread notice that it was called on this very thread.
    sig.thread_tid.store(gettid());
    for (;;) {
        unsigned char byte;
        const ssize_t n = read(sig.pipe_read, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return nullptr;
        // Jobs and shutdown requests share this loop, so a job posted while a shutdown callback
        // runs waits until that returns.
        if (byte == JOB_REQUEST) {
            run_posted_job();
            continue;
        }
        const signal_shutdown_fn shutdown = sig.shutdown.load();
        if (shutdown)
            shutdown(byte);
        sig.shutdown_pending.store(0);
    }
}

bool start_shutdown_thread()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        vlog_at(LOG_ERR, "[%s:%d] shutdown pipe: %s\n", strerror(errno));
        return false;
    }
    // Only the write end is non-blocking; the thread sleeps in read until a byte arrives.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    sig.pipe_read = fds[0];
    pthread_t thread;
    const int rc = pthread_create(&thread, nullptr, t_signal_shutdown, nullptr);
    if (rc != 0) {
        vlog_at(LOG_ERR, "%s:%d:: ERROR. t_signal_shutdown : TH_CREATE\n");
        close(fds[0]);
        close(fds[1]);
        sig.pipe_read = -1;
        return false;
    }
    pthread_detach(thread);
    // Published last, so the handler sees a pipe only when a thread has been created to read it.
    sig.pipe_write.store(fds[1]);
    return true;
}

}  // namespace

int signal_register_cleanup(signal_cleanup_fn cleanup)
{
    sig.cleanup.store(cleanup);
    install_handler();
    return 1;
}

int signal_register_shutdown(signal_shutdown_fn shutdown)
{
    sig.shutdown.store(shutdown);
    bool expected = false;
    // Only the first successful call creates the thread; later calls just replace the callback. A
    // failed start clears the flag so that a later call can try again.
    if (sig.thread_started.compare_exchange_strong(expected, true) && !start_shutdown_thread()) {
        sig.thread_started.store(false);
        return 0;
    }
    install_handler();
    return 1;
}

void signal_set_cleanup_limit(unsigned int seconds) { sig.cleanup_limit.store(seconds); }

int signal_shutdown_pending(void) { return sig.shutdown_pending.load(); }

int signal_run_on_thread(signal_job_fn job, unsigned int limit_ms)
{
    // The thread that took the signal must not wait on itself.
    if (sig.pipe_write.load() < 0 || sig.thread_tid.load() == gettid())
        return 0;
    signal_job_fn none = nullptr;
    if (!sig.job.compare_exchange_strong(none, job))
        return 0;
    if (!post_to_thread(JOB_REQUEST))
        return 0;
    // Counts one-millisecond sleeps, so the real wait is limit_ms or a little longer. A limit of 0
    // does not wait at all.
    for (unsigned int waited = 0; waited < limit_ms && !sig.job_done.load(); waited++)
        sleep_ms(1);
    return sig.job_done.load();
}

void signal_reset_default(void)
{
    for (int signum : HANDLED_SIGNALS)
        set_action(signum, SIG_DFL);
}

void sig_handler(int signum)
{
    // The report's system calls may change errno, so it is put back on the path that returns to
    // the interrupted code.
    const int saved_errno = errno;
    put(COLOR_RED);
    put("\n\n START : sig_handler =============================================\n");
    if (const char *line = signal_line(signum))
        line_buf().str("sig_handler").str(line).write_to(STDERR_FILENO);
    print_backtrace();
    const bool shutdown = request_shutdown(signum);
    // Done before the clean-up, so a second fault inside it ends the process instead of starting
    // another report.
    if (!shutdown)
        signal_reset_default();
    put(" END : sig_handler =============================================\n\n");
    put(COLOR_END);
    if (shutdown) {
        errno = saved_errno;
        return;
    }
    run_cleanup(signum);
    reraise(signum);
}
