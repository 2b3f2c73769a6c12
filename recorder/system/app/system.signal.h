// Fatal-signal report with a stack backtrace, the recorder's clean-up
// after a crash, and the orderly shutdown on SIGTERM/SIGINT.
//
// The handler covers SIGBUS, SIGINT, SIGSEGV, SIGQUIT, SIGABRT, SIGTERM and
// SIGFPE.  It prints its red report and the backtrace to stderr using only
// async-signal-safe calls.  Then:
//  - SIGTERM/SIGINT with a shutdown callback registered: the request is
//    handed to the shutdown thread, which calls the callback outside signal
//    context (it may take locks, send messages, wait and exit).  A second
//    SIGTERM/SIGINT while that runs takes the fatal path below.
//  - every other case (the fatal path): default actions are restored, the
//    clean-up callback runs for at most the clean-up limit, and the signal
//    is raised again, so the process ends with that signal's status.
#pragma once

typedef void (*signal_cleanup_fn)(void);
typedef void (*signal_shutdown_fn)(int signum);
typedef void (*signal_job_fn)(void);

// Stores the clean-up callback and installs sig_handler.  The callback runs
// in signal context: it should do only async-signal-safe work and return
// (the handler re-raises the signal after it).  Returns 1.
int signal_register_cleanup(signal_cleanup_fn cleanup);

// Stores the shutdown callback, starts the shutdown thread (once) and
// installs sig_handler.  Returns 1, or 0 when the thread cannot be started
// (SIGTERM/SIGINT then take the fatal path).
int signal_register_shutdown(signal_shutdown_fn shutdown);

// Longest time the clean-up may take before the signal is re-raised
// anyway; 10 s unless set.  0 means no limit.
void signal_set_cleanup_limit(unsigned int seconds);

// Signal number of a shutdown request not yet finished, else 0.
int signal_shutdown_pending(void);

// For the clean-up callback: runs job, work that is not async-signal-safe
// (locks, stdio), on the shutdown thread and waits for it at most limit_ms.
// Returns 1 when the job finished, 0 when there is no shutdown thread, it
// took the signal itself, a job was posted before, or the time ran out.
int signal_run_on_thread(signal_job_fn job, unsigned int limit_ms);

// Default actions for the seven signals.
void signal_reset_default(void);

void sig_handler(int signum);
