// The simulated LCD's picture file.  The simulated display mux runs in the
// recorder's process, so it publishes its LCD picture in a file of the
// device root, and the simulated board's row of the GUI's LCD picture
// service maps that file in the GUI's process.
//
// Under SIM_ROOT, little endian, fixed size: a 16-byte header, then RGB24
// rows of width x height pixels.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char *SIM_LCD_PICTURE_PATH = "/sim/lcd.rgb";

constexpr size_t SIM_LCD_OFF_MAGIC = 0;     // char[4] "LCD1", no terminator
constexpr size_t SIM_LCD_OFF_SEQUENCE = 4;  // uint32: odd while a picture is being written
constexpr size_t SIM_LCD_OFF_WIDTH = 8;     // uint32
constexpr size_t SIM_LCD_OFF_HEIGHT = 12;   // uint32
constexpr size_t SIM_LCD_HEADER_SIZE = 16;  // the rows follow
constexpr char SIM_LCD_MAGIC[4] = {'L', 'C', 'D', '1'};

constexpr size_t SIM_LCD_MAX_PIXELS = 800 * 480;
constexpr size_t SIM_LCD_FILE_SIZE = SIM_LCD_HEADER_SIZE + SIM_LCD_MAX_PIXELS * 3;
