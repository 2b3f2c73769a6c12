// The simulated accelerometer: the sysfs directory
// /sys/devices/virtual/input/input0/ in the device root.  Its value
// attribute holds one 8-byte sample (int16 x, y, z little endian, 2 unused
// bytes) and is replaced whole on every write.
#pragma once

#include <cstdint>

constexpr int16_t SIM_GSENSOR_REST = 1024;  // 0 g; one g is 512 counts

// Creates the attributes (probed, at rest); 0, or -1 without a device root.
int sim_gsensor_setup();
// Takes the device away: a board without an accelerometer; 0 or -1.
int sim_gsensor_remove();
// Replaces the sample atomically; 0 or -1.
int sim_gsensor_write(int16_t x, int16_t y, int16_t z);
