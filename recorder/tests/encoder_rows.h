// A row of the encoder's parameter table for tests and tools that run the
// simulated video unit: resolution index 6, one I-frame a second, a fixed
// starting quantiser.
#pragma once

#include "hal/velko/hal_encoder.h"

#include <cstdint>

inline encoder_param_t encoder_row(int fps, uint16_t width, uint16_t height, int bitrate, int max_quant)
{
    encoder_param_t r{};
    r.fps = fps;
    r.resolution = 6;
    r.bitrate = bitrate;
    r.width = width;
    r.height = height;
    r.gop = fps;
    r.init_quant = r.min_quant = 20;
    r.max_quant = max_quant;
    return r;
}
