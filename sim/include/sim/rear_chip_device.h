// The rear camera's video receiver chip at i2c 2-0044: its "check"
// attribute reads 1 while a rear camera is plugged in and 0 while none
// is, whatever was last written to it; writes of 1 or 0 only arm or disarm
// the chip's insertion checking.  The plug state is the attribute's file
// in the device root ("1\n" as simdev init lays it out), which
// `simdev report rear-in|rear-out` and tests set.
#pragma once

extern const char *const SIM_REAR_CHECK_PATH;  // "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044/check"

void sim_rear_chip_attach();
// Plugs the rear camera in or takes it out; 0, or -1 with errno set.
int sim_rear_camera_plug(bool plugged);
