// The picture sizes of the resolution indexes the configuration and the
// device description store; the encoder builds its streams from them and
// the device description's check reads them.
#pragma once

constexpr int RESOLUTIONS = 7;

struct encoder_size_t {
    int width;
    int height;
};
// 1, or 0 for an unknown index (the size is left as it was).
int EncoderGetResolutionSize(encoder_size_t *size, int index, int pal);
