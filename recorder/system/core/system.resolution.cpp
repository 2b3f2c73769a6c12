/*
 * Maps a resolution index to a width and height in a fixed table; index 2 gives 720x480, or
 * 720x576 when pal is exactly 1.
 */
#include "system/core/system.resolution.h"

namespace {

const encoder_size_t kSizes[RESOLUTIONS][2] = {
    // {not PAL, PAL}
    {{1920, 1080}, {1920, 1080}}, {{1280, 720}, {1280, 720}}, {{720, 480}, {720, 576}},
    {{720, 240}, {720, 288}},     {{360, 360}, {360, 288}},   {{800, 480}, {800, 480}},
    {{640, 480}, {640, 480}},
};

}  // namespace

int EncoderGetResolutionSize(encoder_size_t *size, int index, int pal)
{
    if (index < 0 || index >= RESOLUTIONS)
        return 0;
    *size = kSizes[index][pal == 1 ? 1 : 0];
    return 1;
}
