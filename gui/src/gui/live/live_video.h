// The video under the live view on the simulated board: the recorder's
// display mux publishes its LCD picture in the device root, and the GUI's
// desktop window and screenshots show it under the colour key.  On the
// device the file does not exist and the panel shows the video itself.
#pragma once

#include <cstddef>
#include <cstdint>

// Layout of "/sim/lcd.rgb" (little endian): "LCD1", uint32 sequence (odd
// while written), uint32 width, uint32 height, then RGB24 rows.
constexpr size_t LCD_PICTURE_HEADER_SIZE = 16;
constexpr size_t LCD_PICTURE_MAX_PIXELS = 800 * 480;

// Scales the picture in a mapped file to argb (width x height); false when
// the bytes hold no complete picture.
bool lcd_picture_to_argb(const uint8_t *file, size_t fileSize, uint32_t *argb, int width, int height);

// Makes the published picture the framework's video source.
void live_connect_video();
