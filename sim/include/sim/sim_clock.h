// The board's wall clock: the host clock plus an offset kept in the device
// root, so setting the board's time never touches the host's.
#pragma once

#include <sys/timerfd.h>

#include <ctime>

int sim_clock_gettime(clockid_t clock, struct timespec *ts);
int sim_clock_set_wall(const struct timespec *ts);
// A board's clock is set before it reaches a user: a root whose clock was
// never set starts it at the host's time moved by zone_offset_s (the local
// time of the board's zone).  Not a program's request, so not journaled.
int sim_clock_power_on(long zone_offset_s);
// The host's timerfd runs on the host's clock: an absolute expiry of the
// board's wall clock is moved back by the board's offset before arming.
int sim_clock_timerfd_settime(int fd, int flags, const struct itimerspec *value);
// The hardware clock written from the wall clock ("hwclock -w"): its time
// is kept as epoch seconds in sim/hwclock of the device root.
int sim_hwclock_write();
