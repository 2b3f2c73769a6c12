// The simulated LCD's picture for the GUI process: the publisher in the
// recorder's process and the reader of the GUI's LCD picture service.  The
// file's layout is in proto.
#pragma once

#include <cstddef>
#include <cstdint>

#include "proto/lcd_picture.h"

// Scales the picture in a mapped file to argb (width x height); false when
// the bytes hold no complete picture.
bool sim_lcd_picture_to_argb(const uint8_t *file, size_t fileSize, uint32_t *argb, int width, int height);

// Starts (once) the thread that copies the LCD picture into the file ten
// times a second while the mux module is loaded; stop ends it.
void sim_lcd_publisher_start();
void sim_lcd_publisher_stop();
