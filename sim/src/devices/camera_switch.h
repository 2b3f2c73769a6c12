// The cameras' scene switches: files under $SIM_ROOT/sim, so simdev in
// another process can flip what the running cameras show.
#pragma once

#include <string>

// Writes value as the switch's word, or removes the switch when null.
int camera_switch_write(const char *name, const char *value);
// The switch's word; "" when there is none.
std::string camera_switch_read(const char *name);
