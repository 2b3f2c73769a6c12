// The OSD line: once a second the status text from the GUI, the date,
// time, GPS speed and the board code drawn with a 16 x 16 font into a
// 1280 x 30 strip that the front capture driver burns into the video.
// The text and the speed pass through the overlay segment (OSD_SHM_KEY).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "proto/shm_segments.h"

constexpr int OVERLAY_WIDTH = 1280;
constexpr int OVERLAY_HEIGHT = 30;
constexpr size_t OVERLAY_Y_SIZE = OVERLAY_WIDTH * OVERLAY_HEIGHT;
constexpr size_t OVERLAY_STRIP_SIZE = OVERLAY_Y_SIZE * 2;  // Y, then U and V of 640 x 15, as allocated
constexpr int OVERLAY_GLYPH = 16;
constexpr int OVERLAY_MAX_GLYPHS = OVERLAY_WIDTH / OVERLAY_GLYPH;
constexpr int OVERLAY_GLYPHS = 64;
constexpr int OVERLAY_GLYPH_BYTES = 32;
constexpr size_t OVERLAY_TEXT_SIZE = 128;
constexpr char OVERLAY_BOARD_CODE[] = "RZM7";

extern const uint8_t kOverlayFont[OVERLAY_GLYPHS][OVERLAY_GLYPH_BYTES];

int init_overlay_manager(void);
void deinit_overlay_manager(void);
double gsensor_raw_to_g(int raw);

// The GUI's text from the shared record, bounded and terminated.
void overlay_read_text(const uint8_t *shm, char out[OSD_SHM_TEXT_SIZE]);
// The line for this moment; with a fix the speed is also stored into the
// shared record (when there is one).  Returns the line's length.
int overlay_format_line(char *out, size_t size, uint8_t *shm, const struct tm *now, int gps_fixed,
                        double gps_speed);
// Clears the strip (Y 0, chroma 128) and draws the text from its top-left
// corner; never more glyphs than the strip is wide, characters outside the
// font as spaces.  Returns the glyphs drawn.
int overlay_draw_line(uint8_t strip[OVERLAY_STRIP_SIZE], const char *text);
// Font slot of a character, or -1 for one that draws as a space.
int overlay_glyph_index(char c);
// Row of the strip in a frame of that resolution; -1 for an unknown one.
int overlay_strip_row(int resolution, int pal);
// One pass of the thread: format, draw, hand to the capture driver.
void overlay_render_once(uint8_t *draw, uint8_t *out, const struct tm *now);
