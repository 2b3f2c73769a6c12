// The player's AVI header reader: the chunks in front of "movi" into an
// avi_demux_t.  Sizes come from the file, so every skip only moves on and
// the walk ends at the end of the file.
#include <cstring>

#include "playback/playback.format.h"
#include "playback/playback.le.h"
#include "base/qva_malloc.h"
#include "playback/playback.trace.h"
#include "base/system.log.h"

#define LOG_MODULE "playback/playback.avi_header.c"

namespace {

// Packs a tag the way le_get_u32 reads it, first character lowest: "movi" becomes 0x69766F6D. The
// uint8_t casts keep a negative char from spreading its sign into the upper bytes.
constexpr uint32_t code(const char (&c)[5])
{
    return static_cast<uint8_t>(c[0]) | static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}

constexpr uint32_t MAX_SKIPPED_CHUNK = 1000000;
// Counts everything read_strh consumes: 8 bytes of type and handler, then 48 in
// read_stream_fields.
constexpr uint32_t STRH_FIELD_BYTES = 56;
constexpr uint32_t BITMAP_HEADER_BYTES = 40;

// WALK_DONE ends the walk and keeps the streams gathered so far; WALK_FAILED makes avi_read_header
// discard them.
enum walk_t { WALK_ON, WALK_DONE, WALK_FAILED };

struct header_walk {
    FILE *f;
    avi_demux_t *h;
    // End of the list entered last, used by read_strf to cut its chunk. It is INT64_MAX until a
    // list is met.
    int64_t list_end;
};

// RIFF chunks are padded to an even length: 5 takes 6 bytes. The sum is 64-bit, so the largest
// 32-bit size does not wrap.
int64_t padded(uint32_t size) { return static_cast<int64_t>(size) + (size & 1); }

int kind_of(uint32_t type)
{
    static const uint32_t kinds[] = {code("vids"), code("auds"), code("dats"), code("txts")};
    for (int k = 0; k < 4; k++)
        if (type == kinds[k])
            return k;
    return -1;
}

walk_t read_list(header_walk &w, uint32_t size)
{
    const int64_t start = le_tell(w.f);
    if (le_get_u32(w.f) != code("movi")) {
        // Any list other than "movi" is entered, not skipped: its children are read by the same
        // flat loop. The size counts the type code, hence the end is measured from start.
        w.list_end = start + size;
        return WALK_ON;
    }
    w.h->movi_offset = start;
    // With a size of 0 the list is taken to run to the end of the RIFF chunk, whose size leaves
    // out its own 8 bytes of tag and size.
    w.h->movi_end = size ? start + padded(size) : w.h->riff_size + 8;
    return WALK_DONE;
}

void read_avih(header_walk &w, uint32_t size)
{
    for (uint32_t &word : w.h->avih)
        word = le_get_u32(w.f);
    // The ten words take 40 bytes; a usual 56-byte chunk leaves 16 to skip.
    le_skip(w.f, int64_t{size} - 40);
}

void read_stream_fields(FILE *f, avi_stream_t &st, uint32_t usec_per_frame)
{
    st.flags = le_get_u32(f);
    st.priority = static_cast<int32_t>(le_get_u16(f));
    st.language = static_cast<int32_t>(le_get_u16(f));
    st.initial_frames = le_get_u32(f);
    st.scale = le_get_u32(f);
    st.rate = le_get_u32(f);
    st.start = le_get_u32(f);
    st.length = le_get_u32(f);
    st.buffer_size = le_get_u32(f);
    st.quality = le_get_u32(f);
    st.sample_size = le_get_u32(f);
    for (uint16_t &side : st.frame)
        side = static_cast<uint16_t>(le_get_u16(f));
    // A zero in either field would make the rate useless, so the main header's frame time stands
    // in: 33333 usec gives 1000000 / 33333, about 30 fps. Without that it is 25 / 1.
    if (st.scale == 0 || st.rate == 0) {
        st.scale = usec_per_frame ? usec_per_frame : 1;
        st.rate = usec_per_frame ? 1000000 : 25;
    }
    st.start *= st.sample_size ? st.sample_size : 1;
    st.start_again = st.start;
}

walk_t read_strh(header_walk &w, uint32_t size)
{
    const uint32_t type = le_get_u32(w.f);
    const uint32_t handler = le_get_u32(w.f);
    if (type == code("pads") || w.h->stream_count >= AVI_DEMUX_STREAMS) {
        // Type and handler, 8 bytes, have already been read.
        le_skip(w.f, int64_t{size} - 8);
        return WALK_ON;
    }
    avi_stream_t &st = w.h->streams[w.h->stream_count++];
    st.type = type;
    st.handler = handler;
    read_stream_fields(w.f, st, w.h->avih[AVIH_USEC_PER_FRAME]);
    st.kind = kind_of(type);
    // An unknown stream type rejects the whole file, not just this stream.
    if (st.kind < 0)
        return WALK_FAILED;
    // Done after read_stream_fields, so start has already been scaled by the sample size in the
    // file.
    if (st.kind == AVI_KIND_VIDEO)
        st.sample_size = 0;
    le_skip(w.f, int64_t{size} - STRH_FIELD_BYTES);
    return WALK_ON;
}

void read_bitmap(FILE *f, avi_stream_t &st, int64_t size)
{
    le_get_u32(f);  // biSize
    st.width = static_cast<int32_t>(le_get_u32(f));
    st.height = static_cast<int32_t>(le_get_u32(f));
    le_get_u16(f);  // planes
    st.bits_per_pixel = static_cast<int32_t>(le_get_u16(f));
    le_skip(f, 24);
    // Skips what follows the 40 bytes read above, with the pad byte: 43 leaves 3 + 1.
    if (size > BITMAP_HEADER_BYTES && size < (int64_t{1} << 30))
        le_skip(f, size - BITMAP_HEADER_BYTES + (size & 1));
}

void read_strf(header_walk &w, uint32_t size)
{
    // A format chunk describes the stream header before it; with none read there is nothing to
    // fill.
    if (w.h->stream_count == 0) {
        le_skip(w.f, size);
        return;
    }
    int64_t cut = size;
    const int64_t left = w.list_end - le_tell(w.f);
    if (cut > left)
        cut = left;
    avi_stream_t &st = w.h->streams[w.h->stream_count - 1];
    if (st.kind == AVI_KIND_VIDEO)
        read_bitmap(w.f, st, cut);
    else
        le_skip(w.f, cut);
}

walk_t read_chunk(header_walk &w)
{
    const uint32_t tag = le_get_u32(w.f);
    const uint32_t size = le_get_u32(w.f);
    // Checked after both reads, because tag and size mean nothing once the file has ended. This is
    // a normal end: the header still counts if it held a stream.
    if (feof(w.f) || ferror(w.f))
        return WALK_DONE;
    if (tag == code("LIST"))
        return read_list(w, size);
    if (tag == code("avih")) {
        read_avih(w, size);
        return WALK_ON;
    }
    if (tag == code("strh"))
        return read_strh(w, size);
    if (tag == code("strf")) {
        read_strf(w, size);
        return WALK_ON;
    }
    // An unknown chunk above this limit ends the walk instead of being skipped.
    if (size > MAX_SKIPPED_CHUNK)
        return WALK_DONE;
    le_skip(w.f, padded(size));
    return WALK_ON;
}

}  // namespace

int avi_read_header(format_context_t *s)
{
    if (!s->fpv) {
        vlog_at(LOG_ERR, "[%s:%d] s->fpv : %p\n", static_cast<void *>(s->fpv));
        return -1;
    }
    auto *h = static_cast<avi_demux_t *>(QVA_MALLOC(sizeof(avi_demux_t)));
    s->read_mode = 1;
    vlog(PLAYBACK_TRACE, "avi_read_header \r");
    le_get_u32(s->fpv);  // "RIFF": the probe compared it
    h->riff_size = le_get_u32(s->fpv);
    if (h->riff_size == 0) {
        vlog(LOG_ERR, "invaild AVI File Size \r");
        vlog_at(LOG_ERR, "[%s:%d] AVI File Size : %lld\n", static_cast<long long>(h->riff_size));
        QVA_FREE(h);
        return -1;
    }
    le_get_u32(s->fpv);  // form
    header_walk w{s->fpv, h, INT64_MAX};
    walk_t step = WALK_ON;
    while (step == WALK_ON)
        step = read_chunk(w);
    // Until this check passes h belongs to this function and is freed on failure; s->header is set
    // only on success.
    if (step == WALK_FAILED || h->stream_count == 0) {
        QVA_FREE(h);
        return -1;
    }
    vlog(PLAYBACK_TRACE, "END_OF_HEADER \r");
    s->header = h;
    return 0;
}
