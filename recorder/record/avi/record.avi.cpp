// AVI writer: header, chunks, index and the finishing of a file.
#include "record/avi/record.avi.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "encoder/encoder.data_queue.h"
#include "platform/platform.h"
#include "base/qva_malloc.h"
#include "proto/wire.h"
#include "base/system.log.h"

// The reason for the latest failure, shared by all contexts. A successful call does not reset it,
// so it means something only right after a call that reported failure.
int avi_errno = AVI_ERR_NONE;

namespace {

// One limit for all open files, read anew for each chunk, so a change takes effect from the next
// chunk on. It is atomic because it may be set while another thread writes.
std::atomic<uint64_t> size_limit{AVI_MAX_FILE_BYTES};

// Below this gap in the data queue each chunk is flushed at once; above it, chunks collect in the
// stdio buffer.
constexpr int FLUSH_BELOW_GAP_PERCENT = 30;

// Indexed directly by the error code, so the order has to follow the AVI_ERR_ constants. A code
// outside the table gets a general text instead.
const char *const error_texts[] = {
    "avilib - No Error",
    "avilib - AVI file size limit reached",
    "avilib - Error opening AVI file",
    "avilib - Error reading from AVI file",
    "avilib - Error writing to AVI file",
    "avilib - Error writing index (file may still be useable)",
    "avilib - Error closing AVI file",
    "avilib - Operation (read/write) not permitted",
    "avilib - Out of memory (malloc failed)",
    "avilib - Not an AVI file",
    "avilib - AVI file has no header list (corrupted?)",
    "avilib - AVI file has no MOVI list (corrupted?)",
    "avilib - AVI file has no video data",
    "avilib - operation needs an index",
};
constexpr int ERROR_TEXTS = sizeof error_texts / sizeof error_texts[0];

// For the codes from open to close errno holds a useful cause. The test is a plain range, so these
// codes must stay consecutive.
bool has_system_reason(int code) { return code >= AVI_ERR_OPEN && code <= AVI_ERR_CLOSE; }

// Returns -1 so that a caller can record the reason and leave in one statement.
int fail(int code)
{
    avi_errno = code;
    return -1;
}

bool writable(const avi_context_t *avi)
{
    // A null context is refused without touching avi_errno, so the code found there is then an
    // older one.
    if (!avi)
        return false;
    if (avi->mode != AVI_MODE_WRITE) {
        avi_errno = AVI_ERR_NOT_PERM;
        return false;
    }
    return true;
}

void put_tag(uint8_t *p, const char *tag) { memcpy(p, tag, 4); }

// Frames of the other channel converted into this channel's frames, so a
// player lines the later stream up with the earlier one.
uint32_t stream_start(const avi_context_t *avi, int ch)
{
    const avi_video_t &self = avi->video[ch];
    const avi_video_t &other = avi->video[1 - ch];
    // Both rates are adjusted by the width of channel 0, whichever channel is asked about, so the
    // two durations stay comparable.
    uint32_t d_this = avi_usec_per_frame(self.fps, avi->video[0].width);
    uint32_t d_other = avi_usec_per_frame(other.fps, avi->video[0].width);
    // Guards the division below against a missing rate, and the subtraction of 1 against wrapping
    // when the other channel has no frames.
    if (!d_this || other.frames == 0)
        return 0;
    // With channel 0 at 640 wide, 10 frames at 15 fps already written and this channel at 30 fps:
    // 66667 x 9 / 33333 gives 18 frames. The product is formed in 64 bits because it can exceed
    // 32.
    return static_cast<uint32_t>(static_cast<uint64_t>(d_other) * (other.frames - 1) / d_this);
}

bool grow_index(avi_context_t *avi) { return avi_index_reserve(avi, avi->capacity + AVI_INDEX_STEP) == 0; }

bool write_all(FILE *f, const void *data, size_t length)
{
    // True only means that stdio took the bytes. They may still be in its buffer, so an error can
    // surface later, at a flush.
    return length == 0 || fwrite(data, 1, length, f) == length;
}

enum chunk_kind { CHUNK_VIDEO0, CHUNK_AUDIO, CHUNK_TEXT0, CHUNK_VIDEO1, CHUNK_TEXT1 };

const char *chunk_tag(const avi_context_t *avi, int kind)
{
    switch (kind) {
    case CHUNK_VIDEO0: return avi->video[0].tag;
    case CHUNK_VIDEO1: return avi->video[1].tag;
    case CHUNK_AUDIO: return avi->audio.tag;
    case CHUNK_TEXT0: return avi->text.tag[0];
    default: return avi->text.tag[1];
    }
}

bool tag_matches(const char *a, const char *b) { return memcmp(a, b, 4) == 0; }

// Takes one chunk out of the counts it added to.
void uncount_entry(avi_context_t *avi, const avi_index_entry_t &e)
{
    for (avi_video_t &v : avi->video)
        if (v.declared && tag_matches(e.tag, v.tag) && v.frames)
            v.frames--;
    if (avi->audio.declared && tag_matches(e.tag, avi->audio.tag)) {
        avi->audio.bytes -= e.length;
        avi->audio.chunks--;
    }
    // Only the first text channel has a counter, matching write_text(), so the second text tag is
    // not looked at.
    if (avi->text.declared && tag_matches(e.tag, avi->text.tag[0]) && avi->text.chunks)
        avi->text.chunks--;
}

// After a failed write the buffered bytes are lost: the file and its
// context go back to what is known to be on the card.  errno keeps the
// write's reason (ENOSPC tells the writers the card is full).
void rollback(avi_context_t *avi)
{
    int reason = errno;
    // Throws the unwritten bytes away; otherwise a later flush would still put them into the file.
    // The error flag is cleared next because it would stay set.
    __fpurge(avi->file);
    clearerr(avi->file);
    // Entries are in rising offset order, so removal from the back can stop at the first chunk
    // that lies before flushed_end.
    while (avi->entries && avi->index[avi->entries - 1].offset >= avi->flushed_end)
        uncount_entry(avi, avi->index[--avi->entries]);
    avi->data_end = avi->flushed_end;
    fseeko(avi->file, static_cast<off_t>(avi->data_end), SEEK_SET);
    errno = reason;
}

bool flush_to_card(avi_context_t *avi)
{
    if (fflush(avi->file) != 0)
        return false;
    // Moved only after a successful flush, as rollback() relies on it. It takes data_end, so
    // data_end has to cover the new chunk before this is called. The flush hands the bytes to the
    // system and does not force them onto the medium.
    avi->flushed_end = avi->data_end;
    return true;
}

// One chunk at the data end.  A chunk that cannot be written leaves no
// index entry and no count behind, and the next chunk goes where it
// would have gone.
int avi_write_chunk(avi_context_t *avi, const uint8_t *data, uint32_t length, int kind, int key)
{
    // The index is written only at close, so its bytes for the entries held so far are counted
    // now: 1000 entries take up 16000 bytes of the limit. The sum is done in 64 bits so that it
    // cannot wrap.
    if (avi->data_end + uint64_t{AVI_INDEX_ENTRY_BYTES} * avi->entries + length + 32 > avi_size_limit())
        return fail(AVI_ERR_SIZELIM);
    // Room is made before any byte is written. This is why the append further down cannot fail and
    // its result can be ignored.
    if (avi->entries == avi->capacity && !grow_index(avi))
        return fail(AVI_ERR_NO_MEM);
    const char *tag = chunk_tag(avi, kind);
    uint8_t head[8];
    put_tag(head, tag);
    wire_put_u32(head + 4, length);
    static const uint8_t pad = 0;
    uint64_t offset = avi->data_end;
    // The stored length is the true one. An odd payload gets one zero byte after it, because RIFF
    // chunks start at even positions.
    if (!write_all(avi->file, head, sizeof head) || !write_all(avi->file, data, length) ||
        ((length & 1) && !write_all(avi->file, &pad, 1))) {
        rollback(avi);
        return fail(AVI_ERR_WRITE);
    }
    int video = kind == CHUNK_VIDEO0 || kind == CHUNK_VIDEO1;
    // Each audio chunk counts as a key chunk, a video chunk only when the caller says so, and a
    // text chunk never does.
    uint32_t flags = (kind == CHUNK_AUDIO || (video && key)) ? AVI_FLAG_KEY : 0;
    avi_index_append(avi, tag, flags, offset, length);
    // The index entry keeps the position of the chunk's header, not of its payload. A 5-byte
    // payload at offset 1000 moves the end to 1000 + 8 + 5 + 1 = 1014.
    avi->data_end = offset + 8 + length + (length & 1);
    if (data_queue_get_gap_percent() < FLUSH_BELOW_GAP_PERCENT && !flush_to_card(avi)) {
        rollback(avi);
        return fail(AVI_ERR_WRITE);
    }
    return 0;
}

int write_video(avi_context_t *avi, int ch, const uint8_t *data, uint32_t length, int key)
{
    if (!writable(avi))
        return -1;
    avi_video_t &v = avi->video[ch];
    // The shift is worked out once, just before a channel's first frame and only if that is a key
    // frame and the other channel is already running. It has to precede the write, while this
    // channel's count is still 0.
    if (v.frames == 0 && key && avi->video[1 - ch].frames > 0)
        v.start = stream_start(avi, ch);
    if (avi_write_chunk(avi, data, length, ch == 0 ? CHUNK_VIDEO0 : CHUNK_VIDEO1, key) != 0)
        return -1;
    // The entry exists because the chunk was written successfully. Video and text update these two
    // fields; audio leaves them alone.
    avi->last_chunk_offset = avi->index[avi->entries - 1].offset;
    avi->last_chunk_length = length;
    v.frames++;
    return 0;
}

int write_text(avi_context_t *avi, int ch, const uint8_t *data, uint32_t length)
{
    if (!writable(avi))
        return -1;
    if (avi_write_chunk(avi, data, length, ch == 0 ? CHUNK_TEXT0 : CHUNK_TEXT1, 0) != 0)
        return -1;
    avi->last_chunk_offset = avi->index[avi->entries - 1].offset;
    avi->last_chunk_length = length;
    if (ch == 0)
        avi->text.chunks++;
    return 0;
}

void declare_video(avi_context_t *avi, int ch, int width, int height, double fps, const char *codec)
{
    if (!writable(avi))
        return;
    avi_video_t &v = avi->video[ch];
    v.width = width;
    v.height = height;
    v.fps = fps;
    // Pads or cuts the codec name to exactly four characters; a null name becomes four blanks.
    snprintf(v.codec, sizeof v.codec, "%-4.4s", codec ? codec : "");
    // The stream number is given out on the first declaration only. A repeated call may change
    // size and rate, but the number stays, so the tags of chunks already written still match.
    if (!v.declared)
        v.stream = avi->streams++;
    v.declared = 1;
    avi_make_tags(avi);
}

int write_header(avi_context_t *avi, int with_index)
{
    uint8_t header[AVI_HEADER_BYTES];
    avi_build_header(avi, with_index, header);
    // Leaves the file position right behind the header. A caller that goes on writing chunks has
    // to seek back to data_end first.
    if (fseeko(avi->file, 0, SEEK_SET) != 0 || !write_all(avi->file, header, sizeof header))
        return -1;
    return 0;
}

int write_index(avi_context_t *avi)
{
    uint8_t head[8];
    put_tag(head, "idx1");
    wire_put_u32(head + 4, avi->entries * AVI_INDEX_ENTRY_BYTES);
    // Written behind the last chunk without moving data_end, so the index never counts as stream
    // data. The size field leaves out the 8 bytes of its own head: 3 entries give 48.
    if (fseeko(avi->file, static_cast<off_t>(avi->data_end), SEEK_SET) != 0 || !write_all(avi->file, head, 8))
        return -1;
    for (uint32_t i = 0; i < avi->entries; i++) {
        const avi_index_entry_t &e = avi->index[i];
        uint8_t raw[AVI_INDEX_ENTRY_BYTES];
        put_tag(raw, e.tag);
        wire_put_u32(raw + 4, e.flags);
        wire_put_u32(raw + 8, e.offset);
        wire_put_u32(raw + 12, e.length);
        if (!write_all(avi->file, raw, sizeof raw))
            return -1;
    }
    return 0;
}

// Index, header with index, and the cut after the index so that no bytes
// of an earlier, longer content stay behind.
int finish_file(avi_context_t *avi)
{
    int result = 0;
    int indexed = write_index(avi) == 0 && flush_to_card(avi);
    if (!indexed) {
        result = fail(AVI_ERR_WRITE_INDEX);
        // Drops the entries that did not reach the card, so the header written next describes only
        // what is left.
        rollback(avi);
    }
    // Comes after the index because the header has to say whether there is one.
    if (write_header(avi, indexed) != 0)
        result = fail(AVI_ERR_CLOSE);
    // With the data ending at 10000 and 100 entries the file ends at 10000 + 8 + 1600 = 11608;
    // without an index it is cut at the data end.
    uint64_t end = avi->data_end + (indexed ? 8 + uint64_t{AVI_INDEX_ENTRY_BYTES} * avi->entries : 0);
    // The flush has to come before the cut, since buffered bytes written afterwards would not
    // respect the new length.
    if (fflush(avi->file) != 0 || ftruncate(fileno(avi->file), static_cast<off_t>(end)) != 0)
        result = fail(AVI_ERR_CLOSE);
    return result;
}

}  // namespace

const char *avi_strerror(void)
{
    // One buffer per thread, so the text stays valid until the same thread calls again. errno is
    // read at the time of the call, so other calls in between can change the reason shown.
    static thread_local char text[160];
    int code = avi_errno;
    const char *base = (code >= 0 && code < ERROR_TEXTS) ? error_texts[code] : "avilib - Unkown Error";
    if (!has_system_reason(code))
        return base;
    snprintf(text, sizeof text, "%s - %s", base, strerror(errno));
    return text;
}

void avi_print_error(const char *text)
{
    int code = avi_errno;
    const char *base = (code >= 0 && code < ERROR_TEXTS) ? error_texts[code] : "avilib - Unkown Error";
    vlog(LOG_ALERT, "%s: %s\n", text, base);
    if (has_system_reason(code))
        vlog(LOG_ALERT, "REASON: %s\n", strerror(errno));
}

void avi_set_size_limit(uint64_t bytes) { size_limit = bytes; }

uint64_t avi_size_limit(void) { return size_limit; }

uint32_t avi_usec_per_frame(double fps, int ch0_width)
{
    if (fps < 0.001)
        return 0;
    // At widths 1280 and 1920 the rate is lowered slightly and the result cut off, not rounded. 30
    // fps gives 1000000 / 29.95 = 33388 at 1280 and 1000000 / 29.9 = 33444 at 1920; at other
    // widths it is rounded to 33333.
    double adjust = ch0_width == 1280 ? 0.05 : ch0_width == 1920 ? 0.1 : 0.0;
    if (adjust > 0 && fps - adjust >= 0.001)
        return static_cast<uint32_t>(std::trunc(1000000.0 / (fps - adjust)));
    return static_cast<uint32_t>(std::trunc(1000000.0 / fps + 0.5));
}

namespace {

// Players snap a stream's rate to the nearest common rate: multiples of
// 1/12 fps and the NTSC rates.
double common_rate_near(double rate)
{
    double best = std::round(rate * 12) / 12;
    for (double ntsc : {12000.0, 15000.0, 24000.0, 30000.0, 48000.0, 60000.0}) {
        double r = ntsc / 1001;
        // For 29.95 the nearest twelfth is 359/12 = 29.917, but 30000/1001 = 29.970 is closer and
        // wins. On a tie the twelfth is kept.
        if (std::fabs(r - rate) < std::fabs(best - rate))
            best = r;
    }
    return best;
}

}  // namespace

double avi_decodable_fps(double fps, int ch0_width)
{
    uint32_t usec = avi_usec_per_frame(fps, ch0_width);
    if (!usec)
        return fps;
    double rate = 1000000.0 / usec;
    // The player would run at least as fast as the header says, so the rate can stay. At 1280
    // wide, 30 fps gives 29.951 in the header, which snaps up to 29.970, and 30 is returned.
    if (common_rate_near(rate) >= rate)
        return fps;
    // The header's rate goes down to the 1/12 step below it, which is the
    // rate the player then takes: frame times never run ahead of it.
    double step = std::floor(rate * 12) / 12;
    // Very slow rates are returned unchanged, which also keeps a step of 0 out of the division
    // below.
    if (step < 1.0)
        return fps;
    double target = std::ceil(1000000.0 / step);
    double adjust = ch0_width == 1280 ? 0.05 : ch0_width == 1920 ? 0.1 : 0.0;
    // Undoes the adjustment in avi_usec_per_frame(). The extra half microsecond makes its cut-off
    // land on the target: 24.966 less 0.05 gives 40134.5, cut to 40134. Without an adjustment that
    // function rounds, so the half is not needed.
    return adjust > 0 ? 1000000.0 / (target + 0.5) + adjust : 1000000.0 / target;
}

namespace {

// "NNxx": two decimal digits of the stream number and a two-letter kind.
void stream_tag(char out[5], int stream, const char *kind)
{
    // Brings any number into 0 to 99, negative ones included, so there are always two digits: 107
    // becomes 07 and -1 becomes 99.
    int n = ((stream % 100) + 100) % 100;
    out[0] = static_cast<char>('0' + n / 10);
    out[1] = static_cast<char>('0' + n % 10);
    out[2] = kind[0];
    out[3] = kind[1];
    out[4] = 0;
}

}  // namespace

// Has to run after each change of a stream number, because chunks are written, and later
// recognised in uncount_entry(), by these tags.
void avi_make_tags(avi_context_t *avi)
{
    for (avi_video_t &v : avi->video)
        stream_tag(v.tag, v.stream, "dc");
    avi_audio_t &a = avi->audio;
    stream_tag(a.tag, a.declared ? a.stream : AVI_NO_AUDIO_STREAM, "wb");
    stream_tag(avi->text.tag[0], avi->text.stream, "tx");
    stream_tag(avi->text.tag[1], avi->text.stream + 1, "tx");
}

int avi_index_reserve(avi_context_t *avi, uint32_t entries)
{
    if (entries <= avi->capacity)
        return 0;
    // Rounded up to a whole number of steps, in 64 bits, so that the range check below sees the
    // true size.
    const uint64_t capacity = (uint64_t{entries} + AVI_INDEX_STEP - 1) / AVI_INDEX_STEP * AVI_INDEX_STEP;
    if (capacity > UINT32_MAX || capacity * sizeof(avi_index_entry_t) > SIZE_MAX)
        return -1;
    // The block may move, so pointers into the index do not survive a call that grows it. On
    // failure the old block and capacity stay valid, which is why the result goes into a separate
    // variable first.
    void *grown = QVA_REALLOC(avi->index, static_cast<size_t>(capacity * sizeof(avi_index_entry_t)));
    if (!grown)
        return -1;
    avi->index = static_cast<avi_index_entry_t *>(grown);
    avi->capacity = static_cast<uint32_t>(capacity);
    return 0;
}

// Returns -1 without setting avi_errno; the caller has to record the reason.
int avi_index_append(avi_context_t *avi, const char *tag, uint32_t flags, uint64_t offset, uint32_t length)
{
    if (avi->entries == avi->capacity && !grow_index(avi))
        return -1;
    avi_index_entry_t &e = avi->index[avi->entries++];
    memcpy(e.tag, tag, 4);
    e.flags = flags;
    e.offset = static_cast<uint32_t>(offset);
    e.length = length;
    return 0;
}

void avi_free_context(avi_context_t *avi)
{
    if (!avi)
        return;
    // The file is closed before its buffer is freed, because fclose() still writes out what the
    // buffer holds. The null checks let avi_create_file() use this on a half-built context.
    if (avi->file)
        fclose(avi->file);
    if (avi->stdio_buffer)
        QVA_FREE(avi->stdio_buffer);
    if (avi->index)
        QVA_FREE(avi->index);
    QVA_FREE(avi);
}

avi_context_t *avi_create_file(const char *path)
{
    auto *avi = static_cast<avi_context_t *>(QVA_MALLOC(sizeof(avi_context_t)));
    if (!avi) {
        avi_errno = AVI_ERR_NO_MEM;
        return nullptr;
    }
    *avi = avi_context_t{};
    avi->stdio_buffer = static_cast<char *>(QVA_MALLOC(AVI_STDIO_BUFFER));
    if (!avi->stdio_buffer) {
        avi_free_context(avi);
        avi_errno = AVI_ERR_NO_MEM;
        return nullptr;
    }
    // Exclusive: a recording already on the card is never overwritten.
    avi->file = plat_fopen(path, "w+x");
    if (!avi->file) {
        avi_free_context(avi);
        avi_errno = AVI_ERR_OPEN;
        return nullptr;
    }
    // Must come before the first read or write on the stream, and the buffer has to live as long
    // as the file is open.
    setvbuf(avi->file, avi->stdio_buffer, _IOFBF, AVI_STDIO_BUFFER);
    // Holds the place of the header, which is written over these zeros by avi_update_header() or
    // at close.
    static const uint8_t zeros[AVI_HEADER_BYTES] = {};
    if (!write_all(avi->file, zeros, sizeof zeros)) {
        avi_free_context(avi);
        avi_errno = AVI_ERR_WRITE;
        return nullptr;
    }
    avi->mode = AVI_MODE_WRITE;
    // Chunks are written at the current file position but indexed by data_end, so the two have to
    // agree from the first chunk on.
    avi->data_end = AVI_MOVI_POS;
    avi->flushed_end = AVI_MOVI_POS;
    avi->movi_pos = AVI_MOVI_POS;
    avi->audio.stream = AVI_NO_AUDIO_STREAM;
    avi_make_tags(avi);
    return avi;
}

void avi_set_video0(avi_context_t *avi, int width, int height, double fps, const char *codec)
{
    declare_video(avi, 0, width, height, fps, codec);
}

void avi_set_video1(avi_context_t *avi, int width, int height, double fps, const char *codec)
{
    declare_video(avi, 1, width, height, fps, codec);
}

void avi_set_audio(avi_context_t *avi, int channels, int rate, int bits, int format)
{
    if (!writable(avi))
        return;
    avi_audio_t &a = avi->audio;
    a.channels = channels;
    a.rate = rate;
    a.bits = bits;
    a.format = format;
    // Stream numbers follow the order in which video, audio and text are first declared.
    if (!a.declared)
        a.stream = avi->streams++;
    a.declared = 1;
    avi_make_tags(avi);
}

void avi_set_text(avi_context_t *avi, int flag)
{
    if (!writable(avi))
        return;
    if (!avi->text.declared)
        avi->text.stream = avi->streams++;
    avi->text.declared = 1;
    avi->text.flag = flag;
    avi_make_tags(avi);
}

int avi_write_video0(avi_context_t *avi, const uint8_t *data, uint32_t length, int key)
{
    return write_video(avi, 0, data, length, key);
}

int avi_write_video1(avi_context_t *avi, const uint8_t *data, uint32_t length, int key)
{
    return write_video(avi, 1, data, length, key);
}

int avi_write_audio(avi_context_t *avi, const uint8_t *data, uint32_t length)
{
    if (!writable(avi))
        return -1;
    if (avi_write_chunk(avi, data, length, CHUNK_AUDIO, 1) != 0)
        return -1;
    // Counts the payload alone, without the chunk header or the pad byte.
    avi->audio.bytes += length;
    avi->audio.chunks++;
    return 0;
}

int avi_write_text0(avi_context_t *avi, const uint8_t *data, uint32_t length)
{
    return write_text(avi, 0, data, length);
}

int avi_write_text1(avi_context_t *avi, const uint8_t *data, uint32_t length)
{
    return write_text(avi, 1, data, length);
}

int avi_update_header(avi_context_t *avi)
{
    if (!writable(avi))
        return -1;
    // Refreshes the counts in the header while recording goes on, marked as having no index. The
    // seek back is needed because the next chunk goes to the current position, and the flush moves
    // flushed_end up to the data end.
    int ok = write_header(avi, 0) == 0 &&
             fseeko(avi->file, static_cast<off_t>(avi->data_end), SEEK_SET) == 0 && flush_to_card(avi);
    if (!ok) {
        rollback(avi);
        return fail(AVI_ERR_WRITE);
    }
    return 0;
}

int avi_close_file(avi_context_t *avi)
{
    if (!avi)
        return -1;
    // The context is released whatever the result, so the caller must not use it again even after
    // -1.
    int result = avi->mode == AVI_MODE_WRITE ? finish_file(avi) : 0;
    // An earlier failure keeps its own code; a failing fclose() is reported only if all went well
    // before.
    if (fclose(avi->file) != 0 && result == 0)
        result = fail(AVI_ERR_CLOSE);
    // Cleared so that avi_free_context() does not close the file a second time.
    avi->file = nullptr;
    avi_free_context(avi);
    return result;
}

// Counts channel 0 only, and is 0 for a null context.
uint32_t avi_video_frames(const avi_context_t *avi) { return avi ? avi->video[0].frames : 0; }

double avi_frame_rate(const avi_context_t *avi) { return avi ? avi->video[0].fps : 0.0; }
