// The board's journal: one line per shell command and device event, in
// $SIM_ROOT/sim/journal.log, so tests and people can see what the
// programs asked of the board.
#pragma once

void sim_journal(const char *format, ...) __attribute__((format(printf, 1, 2)));
