// The board's report device, /dev/input/event1: an input device that
// delivers the host's own input_event records, one EV_MSC / MSC_RAW event
// with the report bits and a SYN_REPORT for each report.  Its reader takes
// it exclusively (EVIOCGRAB); reports reach it through the FIFO
// $SIM_ROOT/sim/report.fifo, which simdev writes.
#pragma once

#include <cstdint>

void sim_report_attach();

// Sends one report to the reader; 0, or -1 with errno set (ENXIO: no
// reader has the device open).
int sim_report_send(uint32_t bits);
