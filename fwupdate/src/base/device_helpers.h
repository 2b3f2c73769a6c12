// The board's devices as the updater drives them: speaker volume,
// backlight, touch panel, device mode and the display refresh.  Each is
// one shell command whose result is not used.
#pragma once

// Levels 0..5 set the mixer to 0, 15, 18, 21, 24, 26; others do nothing.
void setVolumeLevel(int level);
// Levels 0..3 write 500, 1600, 2900, 5000; a higher level writes 0 (off).
void setBacklightLevel(int level);
void setTouchEnable(bool on);
// Writes the mode to the gpio and the i2c device's mode attributes.
void setDeviceMode(int mode);
// Shows the frame buffer on the panel once; the driver's result, or -1
// before the framework has started.
int requestDisplayRefresh();
