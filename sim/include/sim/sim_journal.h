// The board's journal: one line per thing the programs asked of the board
// (shell commands, module loads, micro controller frames, clock and mixer
// changes, device set-up), in $SIM_ROOT/sim/journal.log, so tests and
// people can see it.  Routine traffic (sensor samples, per-frame overlay
// writes) is kept only with SIM_JOURNAL=verbose in the environment.
#pragma once

void sim_journal(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A routine line: written only in verbose mode.
void sim_journal_detail(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool sim_journal_verbose();
