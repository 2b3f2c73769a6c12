// The clock reset at start-up: a board whose clock lost its time (a year
// before 2017) starts again from 1 February 2017, the hardware clock too.
#pragma once

// True when the clock was reset.
bool SetSysDefaultDateTime();
