// The orderly end asked for by SIGINT or SIGTERM: the recorder is told to
// close, and the program ends once it has.  Safe to call from a signal
// handler.
#pragma once

#include <sys/types.h>

#include <atomic>

// The recorder's process id while it runs; 0 before it was started and
// after it ended.
extern std::atomic<pid_t> recorderPid;

// Remembers the queue the close request goes out on.
void orderly_exit_set_queue(int queueId);
// Async-signal-safe: asks the running recorder to close (or ends the
// program at once when none runs, or on a second request).
void orderly_exit_request();
bool orderly_exit_requested();
