// Fatal signals: the handler prints the call chain and the signal's name
// with async-signal-safe calls only, and hands the rest to a thread made
// beforehand, which waits for an image being flashed to finish and then
// reboots the board (on a simulated board a stop from its user just ends
// the program, after the image too).  The signalled thread waits there.
#pragma once

// SIGINT, SIGSEGV, SIGQUIT, SIGABRT and SIGTERM.
void set_signal_handlers();
void reset_signal_handlers();
