// Whether the recorder runs: cleared on the way to power-off (also from
// signal context), read by the recording threads.
#pragma once

void system_set_running(int running);
int system_is_running(void);
