// The frame rate a channel is encoded at.  The GUI may send no rates (the
// configured rate stays 0): the encoder then runs at the full rate, and
// whatever compares with the rate units carry must use the same value.
#pragma once

constexpr int ENCODER_FULL_RATE = 30;

constexpr int encoder_rate_in_use(int configured_fps)
{
    return configured_fps > 0 ? configured_fps : ENCODER_FULL_RATE;
}
