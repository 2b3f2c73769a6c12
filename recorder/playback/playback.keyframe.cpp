#include "playback/playback.keyframe.h"

namespace {

// NAL units looked at: an access unit delimiter and SEI may come first.
constexpr int NAL_UNITS_LOOKED_AT = 4;
constexpr int NAL_IDR = 5;
constexpr int NAL_SPS = 7;

// The offset of the first byte after the next start code (00 00 01) at or
// after from, or len.
size_t next_nal(const uint8_t *data, size_t len, size_t from)
{
    for (size_t i = from; i + 3 <= len; i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i + 3;
    return len;
}

}  // namespace

int h264_is_key_frame(const uint8_t *data, size_t len)
{
    if (!data || len == 0)
        return -1;
    size_t at = next_nal(data, len, 0);
    for (int n = 0; n < NAL_UNITS_LOOKED_AT && at < len; n++) {
        const int type = data[at] & 0x1F;
        if (type == NAL_SPS || type == NAL_IDR)
            return 1;
        if (type >= 1 && type <= 4)
            return 0;  // a non-IDR slice first
        at = next_nal(data, len, at + 1);
    }
    return 0;
}
