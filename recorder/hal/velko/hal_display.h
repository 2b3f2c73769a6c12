// The display: layouts, zoom, output, rotation and sizes on the display
// mux (/dev/qv_mux), alpha blending of the GUI layer on /dev/fb0.
#pragma once

constexpr int DISPLAY_LAYOUTS = 4;

int hal_display_set_playback_mode(int playback);
int hal_display_set_fps(int fps);
// Layouts 0..3: front+PIP rear, front, rear+PIP front, rear.
int hal_display_set_layout(int output, int layout);
int hal_display_zoom_on(void);
int hal_display_zoom_off(void);
int hal_display_set_onoff(int on);
int hal_display_set_rotate(int rotate);
int hal_display_set_lcd_res(int width, int height);
int hal_display_set_cvbs_res(int pal);
// 0 LCD, 1 composite.
int hal_display_set_output(int output);
void hal_display_get_lcd_size(int *width, int *height);
int hal_display_alphablend_set_level(int level);
int hal_display_alphablend_set_onoff(int on);
int hal_display_alphablend_set_colorkey(int red, int green, int blue);
