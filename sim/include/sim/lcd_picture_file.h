// The simulated LCD's picture for the GUI process: the display mux runs in
// the recorder's process, so its LCD picture is published in a file of the
// device root that the GUI maps to show the video under its colour key.
//
// "/sim/lcd.rgb" (under SIM_ROOT), little endian, fixed size:
//   0  char[4] "LCD1"
//   4  uint32  sequence: odd while a picture is being written
//   8  uint32  width
//   12 uint32  height
//   16 RGB24 rows, room for 800 x 480
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char *SIM_LCD_PICTURE_PATH = "/sim/lcd.rgb";
constexpr size_t SIM_LCD_HEADER_SIZE = 16;
constexpr size_t SIM_LCD_MAX_PIXELS = 800 * 480;
constexpr size_t SIM_LCD_FILE_SIZE = SIM_LCD_HEADER_SIZE + SIM_LCD_MAX_PIXELS * 3;

// Scales the picture in a mapped file to argb (width x height); false when
// the bytes hold no complete picture.
bool sim_lcd_picture_to_argb(const uint8_t *file, size_t fileSize, uint32_t *argb, int width, int height);

// Starts (once) the thread that copies the LCD picture into the file ten
// times a second while the mux module is loaded; stop ends it.
void sim_lcd_publisher_start();
void sim_lcd_publisher_stop();
