/*
 * Picks one camera's frames out of the interleaved chunks, starting wherever the file stands,
 * which must be a chunk head. Each call carries on behind the last chunk taken, so repeated calls
 * walk the file once. The caller's key_found carries over between calls; clearing it makes the
 * reader wait for a key frame again.
 */
#include "playback/playback.avi_frames.h"

#include <cstring>

#include "base/system.log.h"
#include "playback/playback.keyframe.h"
#include "playback/playback.le.h"

namespace {

int stream_of(const char (*video_tag)[5], const uint8_t tag[4])
{
    for (int s = 0; s < 2; s++)
        if (video_tag[s][0] && memcmp(tag, video_tag[s], 4) == 0)
            return s;
    return -1;
}

}  // namespace

int avi_read_video_frame(FILE *f, const char (*video_tag)[5], const char *text_tag, int channel,
                         std::atomic<int32_t> &key_found, uint8_t *area, size_t cap, float *skipped)
{
    *skipped = 0;
    for (;;) {
        uint8_t head[4];
        uint32_t size = 0;
        if (!le_read_chunk_head(f, head, &size)) {
            vlog(LOG_INFO, " VIDEO end of file : %#x\n", static_cast<unsigned>(ftello(f)));
            return -1;
        }
        // FSH chunks of either camera are told by their "tx" alone.
        const bool text = memcmp(head + 2, text_tag + 2, 2) == 0;
        if (text || stream_of(video_tag, head) != channel || size == 0 || size > cap) {
            if (le_skip_chunk(f, size) != 0)
                return -1;
            continue;
        }
        const size_t got = le_read_chunk(f, area, size);
        if (got != size) {
            vlog(LOG_ERR, " ERROR. read data size. %d : %d\n", static_cast<int>(got), static_cast<int>(size));
            // The incomplete frame is dropped; the next head read then finds the end of the file.
            continue;
        }
        if (!key_found) {
            if (h264_is_key_frame(area, size) != 1) {
                *skipped += 1;
                // The next frame read overwrites the rejected one in area.
                continue;
            }
            key_found = 1;
        }
        return static_cast<int>(size);
    }
}
