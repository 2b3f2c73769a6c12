// Key frames of an H.264 access unit in Annex B form.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 when a sequence parameter set (NAL type 7) or an IDR slice (type 5)
// comes among the first NAL units, before any other slice; 0 otherwise;
// -1 for no bytes.
int h264_is_key_frame(const uint8_t *data, size_t len);
