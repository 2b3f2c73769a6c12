// The board's wall clock: the host clock plus an offset kept in the device
// root, so setting the board's time never touches the host's.
#pragma once

#include <ctime>

int sim_clock_gettime(clockid_t clock, struct timespec *ts);
int sim_clock_set_wall(const struct timespec *ts);
// The hardware clock written from the wall clock ("hwclock -w"): its time
// is kept as epoch seconds in sim/hwclock of the device root.
int sim_hwclock_write();
