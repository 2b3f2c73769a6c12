// The board's switch files: one word under $SIM_ROOT/sim, so simdev in
// another process can flip what the running devices do.
#pragma once

#include <string>

// Writes value as the switch's word, or removes the switch when null.  The
// word is written beside the switch and renamed over it, so a reader never
// sees a half-written one.
int switch_file_write(const char *name, const char *value);
// The switch's word; "" when there is none.
std::string switch_file_read(const char *name);
