/*
 * Finds one camera's frame rate and resolution by reading up to the first suitable FSH of its
 * channel. __get_fps_of_decoderfile opens its own handle, so a reader's position in the same file
 * is not disturbed, and picks the walk: avi_fps goes chunk by chunk, raw_fps record by record.
 * *res is written only on a match. Without one the AVI walk returns -1 and the raw walk 0, so
 * neither value is a usable rate.
 */
#include "playback/playback.fps.h"

#include <cstring>

#include "platform/platform.h"
#include "playback/playback.le.h"
#include "playback/playback.stream_file.h"
#include "proto/fsh.h"
#include "record/avi/record.avi.h"
#include "playback/playback.trace.h"
#include "base/system.log.h"

#define LOG_MODULE "playback/playback.fps.c"

namespace {

constexpr uint32_t MAX_FSH_CHUNK = 128;

// Either camera's tag will do here; the decoded fsh.ch decides which camera it is.
bool is_text_tag(const uint8_t tag[4], const char (*text_tag)[5])
{
    return memcmp(tag, text_tag[0], 4) == 0 || memcmp(tag, text_tag[1], 4) == 0;
}

int avi_fps(FILE *f, int channel, int *res, const char (*text_tag)[5])
{
    // Starts right behind the fixed-size header, without parsing it.
    if (le_seek(f, AVI_HEADER_BYTES, SEEK_SET) != 0)
        return -1;
    uint8_t tag[4];
    uint32_t size = 0;
    while (le_read_chunk_head(f, tag, &size)) {
        // A smaller chunk could not fill an FSH and a larger one would overrun raw, so both are
        // skipped like foreign chunks.
        if (!is_text_tag(tag, text_tag) || size > MAX_FSH_CHUNK || size < FSH_SIZE) {
            le_skip_chunk(f, size);
            continue;
        }
        uint8_t raw[MAX_FSH_CHUNK];
        if (le_read_chunk(f, raw, size) != size)
            break;
        fsh_t fsh{};
        fsh_decode(raw, &fsh);
        if (fsh.ch == channel) {
            vlog(PLAYBACK_TRACE, " text chunk size=%u, fps=%d\n", size, fsh.fps);
            *res = fsh.res;
            return fsh.fps;
        }
    }
    vlog_at(LOG_ERR, "[%s:%d] video:: end of play_file. ftell=%ld\n", static_cast<long>(le_tell(f)));
    return -1;
}

int raw_fps(FILE *f, int channel, int *res)
{
    uint8_t head[SFH_SIZE];
    const size_t got = le_read(f, head, SFH_SIZE);
    if (got != SFH_SIZE) {
        vlog_at(LOG_ERR, ">>>>> [%s:%d] read SFH failed:%d\n", static_cast<int>(got));
        return -1;
    }
    sfh_t sfh{};
    sfh_decode(head, &sfh);
    // The SFH's size is taken as covering the SFH itself, so only the rest is left for records.
    // Zero or less reads none and returns 0.
    int64_t budget = sfh.size - static_cast<int64_t>(SFH_SIZE);
    while (budget > 0) {
        uint8_t raw[FSH_SIZE];
        const size_t n = le_read(f, raw, FSH_SIZE);
        if (n != FSH_SIZE) {
            vlog_at(LOG_ERR, ">>>>> [%s:%d] read FSH failed:%d\n", static_cast<int>(n));
            return 0;
        }
        fsh_t fsh{};
        fsh_decode(raw, &fsh);
        // A record without video, such as audio alone, does not settle the rate even on the right
        // channel.
        if (fsh.ch == channel && fsh.vl != 0) {
            *res = fsh.res;
            return fsh.fps;
        }
        le_skip(f, fsh.vl);
        le_skip(f, fsh.al);
        // The header is counted as well, so the budget shrinks and the loop ends even when records
        // are empty.
        budget -= int64_t{FSH_SIZE} + fsh.vl + fsh.al;
    }
    return 0;
}

}  // namespace

int __get_fps_of_decoderfile(const char *path, int channel, int *res, int avi, const char (*text_tag)[5])
{
    FILE *f = plat_fopen(path, "r");
    if (!f) {
        if (avi)
            vlog_at(LOG_ERR, ">>>>> [%s][%d] file open error:%p!\n", static_cast<void *>(f));
        else
            vlog_at(LOG_ERR, "[%s][%d] file open error:%p!\n", static_cast<void *>(f));
        return -1;
    }
    const int fps = avi ? avi_fps(f, channel, res, text_tag) : raw_fps(f, channel, res);
    fclose(f);
    return fps;
}
