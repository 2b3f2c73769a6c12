// The 2048-byte header of a recording: the main header, one stream list per
// stream, a JUNK chunk up to the "movi" list.  Every list and chunk is
// opened with a placeholder size and closed by patching it from the bytes
// written into it, so a size and its contents cannot disagree.
#include "record/avi/record.avi.h"

#include <cassert>
#include <cstring>

#include "proto/wire.h"

namespace {

// Movi's list head: its contents are the file's data, not this buffer's.
constexpr uint32_t MOVI_LIST_POS = 2036;

// Write cursor over the caller's buffer. All sizes are worked out from pos, so it must move
// forward by exactly the bytes written or skipped.
struct riff_out {
    uint8_t *buf;
    uint32_t pos;
};

// Contents may fill the buffer up to byte 2035, since the movi list head starts at 2036.
void out_bytes(riff_out &o, const void *data, uint32_t length)
{
    assert(o.pos + length <= MOVI_LIST_POS);
    memcpy(o.buf + o.pos, data, length);
    o.pos += length;
}

void out_tag(riff_out &o, const char *tag) { out_bytes(o, tag, 4); }

void out_u32(riff_out &o, uint32_t v)
{
    uint8_t b[4];
    wire_put_u32(b, v);
    out_bytes(o, b, 4);
}

void out_u16(riff_out &o, uint16_t v)
{
    uint8_t b[2];
    wire_put_u16(b, v);
    out_bytes(o, b, 2);
}

// Fields left zero: the buffer starts zeroed.
void out_skip(riff_out &o, uint32_t length)
{
    assert(o.pos + length <= MOVI_LIST_POS);
    o.pos += length;
}

// Returns the offset of the tag, not of the contents; close_tag needs it to find the size field 4
// bytes further on.
uint32_t open_chunk(riff_out &o, const char *tag)
{
    uint32_t start = o.pos;
    out_tag(o, tag);
    out_u32(o, 0);  // size, patched by close_tag
    return start;
}

// The type comes after the size field, so its four bytes count as list contents.
uint32_t open_list(riff_out &o, const char *type)
{
    uint32_t start = open_chunk(o, "LIST");
    out_tag(o, type);
    return start;
}

// The size leaves out the 8 bytes of tag and size. A strh opened at 100 ends at 172 and gets 64.
// Call it right after the last byte of the contents, and for inner chunks before the list around
// them.
void close_tag(riff_out &o, uint32_t start) { wire_put_u32(o.buf + start + 4, o.pos - start - 8); }

// What differs between stream kinds in strh. Rate divided by scale gives units per second, and
// start and length are counted in those units.
struct stream_header {
    const char *type;
    const char *handler;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length;
    uint32_t buffer_size;
    uint32_t sample_size;
};

void put_strh(riff_out &o, const stream_header &h)
{
    uint32_t strh = open_chunk(o, "strh");
    out_tag(o, h.type);         // fccType
    out_tag(o, h.handler);      // fccHandler
    out_skip(o, 12);            // dwFlags, wPriority, wLanguage, dwInitialFrames
    out_u32(o, h.scale);        // dwScale
    out_u32(o, h.rate);         // dwRate
    out_u32(o, h.start);        // dwStart
    out_u32(o, h.length);       // dwLength
    out_u32(o, h.buffer_size);  // dwSuggestedBufferSize
    out_u32(o, 0xFFFFFFFF);     // dwQuality
    out_u32(o, h.sample_size);  // dwSampleSize
    out_skip(o, 16);            // rcFrame
    close_tag(o, strh);
}

void put_video_list(riff_out &o, const avi_video_t &v, uint32_t usec)
{
    uint32_t list = open_list(o, "strl");
    // The frame time is the scale over a rate of one million, so 40000 microseconds reads as 25
    // frames per second.
    put_strh(o, {"vids", v.codec, usec, 1000000, v.start, v.frames, 0, 0});
    uint32_t strf = open_chunk(o, "strf");
    out_u32(o, 40);  // biSize
    out_u32(o, static_cast<uint32_t>(v.width));
    out_u32(o, static_cast<uint32_t>(v.height));
    out_u16(o, 1);                                                                 // biPlanes
    out_u16(o, 24);                                                                // biBitCount
    out_tag(o, v.codec);                                                           // biCompression
    out_u32(o, static_cast<uint32_t>(v.width) * static_cast<uint32_t>(v.height));  // biSizeImage
    out_skip(o, 16);  // biXPelsPerMeter, biYPelsPerMeter, biClrUsed, biClrImportant
    close_tag(o, strf);
    close_tag(o, list);
}

// Bytes of one sample across all channels: 2 channels of 16 bits give 4. One channel of 4 bits
// would give 0, which is raised to 1 because put_audio_list divides by the result.
uint32_t audio_block(const avi_audio_t &a)
{
    uint32_t block = static_cast<uint32_t>(a.channels * a.bits / 8);
    return block ? block : 1;
}

void put_audio_list(riff_out &o, const avi_audio_t &a)
{
    uint32_t block = audio_block(a);
    uint32_t rate = static_cast<uint32_t>(a.rate);
    uint32_t list = open_list(o, "strl");
    // Length is in blocks, and a partial block is dropped. Mono 16-bit sound at 8000 Hz has block
    // 2 and rate 16000, so 16000 bytes become 8000 blocks, or one second.
    put_strh(o,
             {"auds", "WAV2", block, block * rate, 0, static_cast<uint32_t>(a.bytes / block), rate, block});
    uint32_t strf = open_chunk(o, "strf");
    out_u16(o, static_cast<uint16_t>(a.format));    // wFormatTag
    out_u16(o, static_cast<uint16_t>(a.channels));  // nChannels
    out_u32(o, rate);                               // nSamplesPerSec
    out_u32(o, block * rate);                       // nAvgBytesPerSec
    out_u16(o, static_cast<uint16_t>(block));       // nBlockAlign
    out_u16(o, static_cast<uint16_t>(a.bits));      // wBitsPerSample
    close_tag(o, strf);
    close_tag(o, list);
}

// Uses the frame time of video 0, so one channel 0 text chunk lasts as long as one video 0 frame.
void put_text_list(riff_out &o, const avi_text_t &t, uint32_t usec)
{
    uint32_t list = open_list(o, "strl");
    put_strh(o, {"txts", "USER", usec, 1000000, 0, t.chunks, 0, 0});
    uint32_t strf = open_chunk(o, "strf");
    out_u32(o, 100);
    out_u32(o, static_cast<uint32_t>(t.flag));  // text flag
    out_skip(o, 56);
    close_tag(o, strf);
    close_tag(o, list);
}

// Without an index the 0x10 bit stays clear, so the header does not announce an idx1 to readers.
uint32_t header_flags(const avi_context_t *avi, int with_index)
{
    if (!with_index)
        return 0x10000;
    return avi->must_use_index ? 0x10030 : 0x10010;
}

void put_main_header(riff_out &o, const avi_context_t *avi, int with_index, uint32_t usec0)
{
    const avi_video_t &v0 = avi->video[0];
    // Video 0 is counted without a test. The declared members are added as numbers, so they must
    // be 0 or 1.
    int streams = 1 + avi->video[1].declared + avi->audio.declared + avi->text.declared;
    uint32_t avih = open_chunk(o, "avih");
    out_u32(o, usec0);                             // dwMicroSecPerFrame
    out_u32(o, 10000000);                          // dwMaxBytesPerSec
    out_skip(o, 4);                                // dwPaddingGranularity
    out_u32(o, header_flags(avi, with_index));     // dwFlags
    out_u32(o, v0.frames);                         // dwTotalFrames
    out_skip(o, 4);                                // dwInitialFrames
    out_u32(o, static_cast<uint32_t>(streams));    // dwStreams
    out_skip(o, 4);                                // dwSuggestedBufferSize
    out_u32(o, static_cast<uint32_t>(v0.width));   // dwWidth
    out_u32(o, static_cast<uint32_t>(v0.height));  // dwHeight
    out_skip(o, 16);                               // dwReserved
    close_tag(o, avih);
}

}  // namespace

void avi_build_header(const avi_context_t *avi, int with_index, uint8_t out[AVI_HEADER_BYTES])
{
    memset(out, 0, AVI_HEADER_BYTES);
    const avi_video_t &v0 = avi->video[0];
    uint32_t usec0 = avi_usec_per_frame(v0.fps, v0.width);
    // The idx1 chunk takes 8 bytes of head and 16 per entry, so 1000 entries make 16008. With
    // data_end at 1000000 the RIFF size below becomes 1016000.
    uint64_t index_bytes = with_index ? 8 + uint64_t{AVI_INDEX_ENTRY_BYTES} * avi->entries : 0;

    riff_out o{out, 0};
    out_tag(o, "RIFF");
    out_u32(o, static_cast<uint32_t>(avi->data_end + index_bytes - 8));  // RIFF size: the whole file
    out_tag(o, "AVI ");
    uint32_t hdrl = open_list(o, "hdrl");
    put_main_header(o, avi, with_index, usec0);
    // Readers number streams by the order of these lists, so the order must agree with the stream
    // numbers in the chunk tags.
    put_video_list(o, v0, usec0);
    if (avi->video[1].declared) {
        const avi_video_t &v1 = avi->video[1];
        put_video_list(o, v1, avi_usec_per_frame(v1.fps, v0.width));
    }
    if (avi->audio.declared && avi->audio.channels)
        put_audio_list(o, avi->audio);
    if (avi->text.declared)
        put_text_list(o, avi->text, usec0);
    close_tag(o, hdrl);

    uint32_t junk = open_chunk(o, "JUNK");
    // The 8 bytes of JUNK's own head are already in pos. If it opens at 900, pos is 908 and 1128
    // bytes are skipped, which ends exactly at 2036.
    out_skip(o, MOVI_LIST_POS - o.pos);
    close_tag(o, junk);
    // Written straight into the buffer because out_bytes stops at this position.
    memcpy(out + MOVI_LIST_POS, "LIST", 4);
    // Counted from the movi type at 2044. With no chunks yet, data_end is 2048 and the size is 4,
    // the type alone.
    wire_put_u32(out + MOVI_LIST_POS + 4,
                 static_cast<uint32_t>(avi->data_end - (MOVI_LIST_POS + 8)));  // movi size
    memcpy(out + MOVI_LIST_POS + 8, "movi", 4);
}
