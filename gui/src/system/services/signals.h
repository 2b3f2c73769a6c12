// Fatal-signal handling: a backtrace, then the board reset through the
// micro controller.  Where the board asks for it through the platform,
// SIGINT and SIGTERM end the program in order instead.
#pragma once

// Installs sig_handler for SIGBUS, SIGINT, SIGSEGV, SIGQUIT, SIGABRT and
// SIGTERM.  Everything the handler prints, and the board's choice for the
// two stop signals, is settled here, beforehand.
void install_signal_handlers();
[[noreturn]] void sig_handler(int signal);
// Prints the call chain of the calling thread; async-signal-safe.
void do_backtrace();

// The reset the fatal path sends every second: the system controller's
// micro-controller port registers it.  It must be async-signal-safe.
void set_signal_reset(void (*reset)());
