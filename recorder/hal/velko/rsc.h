// LCD and composite output through /dev/fb0, /dev/overlay and
// /dev/composite.  Results 0 or -1.
#pragma once

#include "hal/velko/hal_capture_state.h"

int rsc_lcd_resolution(capture_dev_t *dev);
void rsc_lcd_vsync(int on);
int rsc_composite_init(int pal);
int rsc_composite_start(void);
int rsc_composite_end(void);
