// Supervision of the recorder process and the reboot path taken when it
// ends unasked.
#pragma once

#include <sys/types.h>

// Blocks until the child pid has ended (exited or killed), reporting what
// happened; a stop is reported and waited through.  The one reaper of the
// recorder: a wait interrupted by a signal is repeated, any other failure
// (the child is gone) is reported and ends the wait.
void monitorRecord(pid_t pid);

// The reboot through the micro controller is the system controller's; it
// registers it here.  Never returns.
void set_direct_reboot(void (*reboot)());
[[noreturn]] void direct_reboot();
