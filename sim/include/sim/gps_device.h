// The simulated GPS receiver line "/dev/ttyTCC1": a pseudo-terminal whose
// slave appears as the device root's dev/ttyTCC1.  Bytes written into the
// root's sim/gps.fifo reach the line at 9600 baud.  One process on the
// board serves the line (the first to attach, held by sim/gps.lock); the
// others use it through the same paths.
#pragma once

#include <string>

void sim_gps_attach();

// The FIFO that feeds the line, in the current device root.
std::string sim_gps_fifo_path();
