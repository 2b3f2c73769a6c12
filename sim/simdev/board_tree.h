// The programs started under the board: every process below the micro
// controller that carries the run, found by parentage whatever its
// process group or session.  The controller adopts the orphans among
// them, so a program whose parent has ended is still below it.
#pragma once

#include <sys/types.h>

// Makes this process the one orphans below it are handed to.
void board_tree_adopt_orphans();
// Ends every process below this one at once, as a power cut does: all of
// them are stopped first, so that none sees another end and acts on it,
// then killed and reaped.
void board_tree_end();
// Whether the process exists and has not ended.
bool board_process_alive(pid_t pid);
