// The board's shell: the commands the programs run with system() are
// carried out against the device root instead of the host.
#pragma once

#include <sys/types.h>

#include <cstdio>

// Returns what system() would: 0 on success, a wait status otherwise
// (127 << 8 for a refused command).
int sim_shell_run(const char *command);

// popen() for the board's shell: the command's output is produced by the
// board and read back through the stream.  Null when refused.
FILE *sim_shell_popen(const char *command, const char *mode);
int sim_shell_pclose(FILE *stream);
