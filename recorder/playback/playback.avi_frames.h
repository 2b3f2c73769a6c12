// The video frames of one camera channel in a play file's movi chunks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The next frame of channel from f into area (at most cap bytes): its size,
// or -1 at the end of the file.  video_tag[0] and [1] are the two video
// streams' chunk tags (an empty tag matches nothing), text_tag the FSH
// stream's.  While key_found is 0 only a key frame is taken, and it sets
// key_found; the frames passed over meanwhile are counted in *skipped.
int avi_read_video_frame(FILE *f, const char (*video_tag)[5], const char *text_tag, int channel,
                         std::atomic<int32_t> &key_found, uint8_t *area, size_t cap, float *skipped);
