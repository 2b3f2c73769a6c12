// Index rebuild of a recording cut off or damaged on the card.  A card
// that loses power returns allocated clusters as zeros and can return a
// bad sector anywhere, so every chunk is checked before it is kept: its
// tag is one of this file's streams, its payload lies inside the file, the
// bytes after it start another chunk (or zeros, or the end), a video
// payload holds no zeroed sector and an FSH has its start code.  Past a
// damaged chunk the scan resyncs on the next chunk that passes; a video
// chunk is kept only with the FSH right after it, and the data end at the
// last such pair.  Damaged spans between kept chunks become JUNK chunks,
// so a reader that walks the movi list never meets them.  The scan reads
// the file once, front to back, through a window that holds a chunk with
// the header after it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "proto/fsh.h"
#include "record/avi/record.avi.h"
#include "record/avi/record.scan_window.h"
#include "proto/wire.h"
#include "base/system.log.h"

namespace {

constexpr uint32_t TEXT_PEEK = 28;     // start code up to msec
constexpr uint32_t ZERO_SECTOR = 512;  // an encoded picture never holds this many zeros in a row
constexpr size_t ZERO_BLOCK = ZERO_SECTOR / 2;
constexpr size_t SCAN_WINDOW = 1 << 20;  // larger than any frame the encoder makes
constexpr size_t SCAN_READ = 128 << 10;
constexpr uint32_t LIST_HEADER = 12;

enum chunk_kind {
    KIND_VIDEO0,
    KIND_VIDEO1,
    KIND_AUDIO,
    KIND_TEXT0,
    KIND_TEXT1,
    KIND_LIST,
    KIND_JUNK,
    KIND_END
};

struct chunk_t {
    uint64_t pos;
    uint8_t head[8];
    uint32_t len;
    int kind;
    uint32_t flags;
    fsh_t fsh;  // text chunks
};

uint64_t chunk_end(const chunk_t &c) { return c.pos + 8 + c.len + (c.len & 1); }

bool tag_is(const uint8_t *p, const char *tag) { return memcmp(p, tag, 4) == 0; }

bool zero_word(const uint8_t *p)
{
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word == 0;
}

// Kind of a chunk tag of this file, or -1.
int kind_of(const avi_context_t *avi, const uint8_t *tag)
{
    for (int ch = 0; ch < 2; ch++)
        if (avi->video[ch].declared && tag_is(tag, avi->video[ch].tag))
            return KIND_VIDEO0 + ch;
    if (avi->audio.declared && tag_is(tag, avi->audio.tag))
        return KIND_AUDIO;
    for (int ch = 0; ch < 2; ch++)
        if (avi->text.declared && tag_is(tag, avi->text.tag[ch]))
            return KIND_TEXT0 + ch;
    if (tag_is(tag, "LIST"))
        return KIND_LIST;
    if (tag_is(tag, "JUNK"))
        return KIND_JUNK;
    if (tag_is(tag, "idx1"))
        return KIND_END;
    return -1;
}

// A header that zeros cut short: the start of one of this file's stream
// tags (or nothing), then zeros to its end.
bool zero_cut_header(const avi_context_t *avi, const uint8_t head[8])
{
    size_t kept = 8;
    while (kept > 0 && head[kept - 1] == 0)
        kept--;
    if (kept == 0)
        return true;
    if (kept >= 4)
        return false;  // a whole tag is left: kind_of decides
    const char *tags[] = {avi->video[0].tag, avi->video[1].tag, avi->audio.tag, avi->text.tag[0],
                          avi->text.tag[1]};
    for (const char *tag : tags)
        if (memcmp(tag, head, kept) == 0)
            return true;
    return false;
}

// What follows a good chunk: another chunk, zeros never written (also
// from inside the next header on), or the end of the file.
bool good_successor(const avi_context_t *avi, scan_window_t &w, uint64_t pos)
{
    uint8_t head[8] = {};
    if (pos + 8 > w.size)
        return true;
    if (!scan_window_copy(&w, pos, head, sizeof head))
        return false;
    return kind_of(avi, head) >= 0 || zero_cut_header(avi, head);
}

bool zero_block(const uint8_t *p)
{
    for (size_t i = 0; i < ZERO_BLOCK; i += sizeof(uint64_t))
        if (!zero_word(p + i))
            return false;
    return true;
}

// Whether p[0, n) holds ZERO_SECTOR zeros in a row.  Such a run covers a
// whole zero block of half that size at a multiple of it, so only those
// blocks are tested, a word at a time, and a zero one is measured both
// ways.
bool zero_run_in(const uint8_t *p, size_t n)
{
    size_t i = (ZERO_BLOCK - reinterpret_cast<uintptr_t>(p) % ZERO_BLOCK) % ZERO_BLOCK;
    for (; i + ZERO_BLOCK <= n; i += ZERO_BLOCK) {
        if (!zero_block(p + i))
            continue;
        size_t from = i;
        while (from > 0 && p[from - 1] == 0)
            from--;
        size_t to = i + ZERO_BLOCK;
        while (to < n && p[to] == 0 && to - from < ZERO_SECTOR)
            to++;
        if (to - from >= ZERO_SECTOR)
            return true;
    }
    return false;
}

// A payload larger than the window is tested in pieces that overlap by a
// sector, so a run across two pieces is whole in one of them.
bool holds_zero_sector(scan_window_t &w, uint64_t pos, uint32_t len)
{
    const uint64_t end = pos + len;
    for (uint64_t at = pos;; at += w.capacity - ZERO_SECTOR) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(w.capacity, end - at));
        const uint8_t *p = scan_window_at(&w, at, n);
        if (!p || zero_run_in(p, n))
            return true;
        if (at + n >= end)
            return false;
    }
}

// Reads and checks the chunk at pos; false for a damaged one.
bool read_chunk(const avi_context_t *avi, scan_window_t &w, uint64_t pos, chunk_t &c)
{
    const uint64_t size = w.size;
    c = chunk_t{};
    c.pos = pos;
    const uint8_t *head = scan_window_at(&w, pos, sizeof c.head);
    if (!head)
        return false;
    memcpy(c.head, head, sizeof c.head);
    c.kind = kind_of(avi, c.head);
    c.len = wire_get_u32(c.head + 4);
    if (c.kind < 0)
        return false;
    if (c.kind == KIND_END)
        return true;
    if (c.kind == KIND_LIST)
        return c.len >= 4 && pos + LIST_HEADER <= size;
    if (c.len > size - pos - 8)
        return false;
    // The chunk and the header after it in one read of the window, when
    // they fit; the checks below then find them there.
    const uint64_t span = std::min(chunk_end(c) + 8, size) - pos;
    if (span <= w.capacity)
        scan_window_at(&w, pos, static_cast<size_t>(span));
    if (!good_successor(avi, w, chunk_end(c)))
        return false;
    uint8_t peek[FSH_SIZE] = {};
    uint32_t want = c.len < FSH_SIZE ? c.len : FSH_SIZE;
    if (!scan_window_copy(&w, pos + 8, peek, want))
        return false;
    switch (c.kind) {
    case KIND_VIDEO0:
    case KIND_VIDEO1:
        if (want > 4 && peek[4] == 0x67)  // sequence parameter set after the start code
            c.flags = AVI_FLAG_KEY;
        return !holds_zero_sector(w, pos + 8, c.len);
    case KIND_AUDIO: c.flags = AVI_FLAG_KEY; return true;
    case KIND_TEXT0:
    case KIND_TEXT1:
        if (want < TEXT_PEEK)
            return false;
        fsh_decode(peek, &c.fsh);
        if (c.fsh.startcode != FSH_STARTCODE) {
            vlog(LOG_ERR, "PREMBLE ERROR:%#lx, %#x\n", static_cast<unsigned long>(c.fsh.startcode),
                 FSH_STARTCODE);
            return false;
        }
        return true;
    default: return true;
    }
}

// The first even offset from pos with the tag of a stream chunk (or of
// the index) and room for its header; the file size when there is none.
uint64_t next_tag(const avi_context_t *avi, scan_window_t &w, uint64_t pos)
{
    while (pos + 8 <= w.size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(w.capacity, w.size - pos));
        const uint8_t *p = scan_window_at(&w, pos, n);
        if (!p)
            return w.size;
        size_t i = 0;
        for (; i + 8 <= n; i += 2) {
            if (p[i] == 0) {
                if (zero_word(p + i))
                    i += 6;  // most of a damaged span is zeros, and no tag starts with one
                continue;
            }
            int kind = kind_of(avi, p + i);
            if (kind >= 0 && kind != KIND_LIST && kind != KIND_JUNK)
                return pos + i;
        }
        pos += i;
    }
    return w.size;
}

// The next even offset after pos where a good stream chunk (or the
// index) starts; the file size when there is none.
uint64_t resync(const avi_context_t *avi, scan_window_t &w, uint64_t pos, chunk_t &found)
{
    for (uint64_t at = next_tag(avi, w, pos + 2); at < w.size; at = next_tag(avi, w, at + 2))
        if (read_chunk(avi, w, at, found))
            return at;
    return w.size;
}

struct scan_t {
    uint64_t file_size;
    std::vector<uint64_t> spans;  // start and end of every kept chunk or list header
    uint32_t pair_entries;        // entries up to the last complete video + FSH pair
    uint64_t pair_end;
    chunk_t pending;  // video chunk waiting for its FSH
    bool has_pending;
    int have_time[2];
    int nominal_fps[2];  // the encoder's rate in the kept FSHs
};

void keep_span(scan_t &s, uint64_t start, uint64_t end)
{
    s.spans.push_back(start);
    s.spans.push_back(end);
}

// Room for the rest of the file at the density of entries so far, and
// an eighth more: a step at a time, a long file's index would be copied
// once per step.
int make_room(avi_context_t *avi, const scan_t &s, uint64_t pos)
{
    if (avi->entries < avi->capacity)
        return 0;
    const uint64_t scanned = pos - avi->movi_pos + 1;
    uint64_t want =
        std::max(uint64_t{avi->entries} * (s.file_size - avi->movi_pos) / scanned, uint64_t{avi->capacity});
    want += want / 8;
    return avi_index_reserve(avi, static_cast<uint32_t>(std::min<uint64_t>(want, UINT32_MAX)));
}

int append(avi_context_t *avi, scan_t &s, const chunk_t &c)
{
    if (make_room(avi, s, c.pos) != 0)
        return -1;
    if (avi_index_append(avi, reinterpret_cast<const char *>(c.head), c.flags, c.pos, c.len) != 0)
        return -1;
    keep_span(s, c.pos, chunk_end(c));
    return 0;
}

void note_time(avi_context_t *avi, scan_t &s, int ch, const fsh_t &fsh)
{
    avi_time_t t{fsh.sec, fsh.msec};
    if (!s.have_time[ch])
        avi->first_time[ch] = t;
    avi->last_time[ch] = t;
    s.have_time[ch] = 1;
    if (fsh.fps > s.nominal_fps[ch])
        s.nominal_fps[ch] = fsh.fps;
}

// A text chunk completes the video chunk right before it when it describes
// it; either alone is dropped.
int take_text(avi_context_t *avi, scan_t &s, const chunk_t &c)
{
    int ch = c.kind - KIND_TEXT0;
    bool pairs = s.has_pending && s.pending.kind == KIND_VIDEO0 + ch && c.fsh.vl == s.pending.len;
    s.has_pending = false;
    if (!pairs)
        return 0;
    if (append(avi, s, s.pending) != 0 || append(avi, s, c) != 0)
        return -1;
    note_time(avi, s, ch, c.fsh);
    s.pair_entries = avi->entries;
    s.pair_end = chunk_end(c);
    return 0;
}

int take_chunk(avi_context_t *avi, scan_t &s, const chunk_t &c)
{
    if (c.kind == KIND_TEXT0 || c.kind == KIND_TEXT1)
        return take_text(avi, s, c);
    s.has_pending = false;  // anything else between a video chunk and its FSH breaks the pair
    switch (c.kind) {
    case KIND_VIDEO0:
    case KIND_VIDEO1:
        s.pending = c;
        s.has_pending = true;
        return 0;
    case KIND_AUDIO: return append(avi, s, c);
    case KIND_JUNK: keep_span(s, c.pos, chunk_end(c)); return 0;
    default: return 0;
    }
}

// Damaged spans between kept chunks become JUNK chunks.
int cover_gaps(FILE *f, const scan_t &s, uint64_t movi_pos)
{
    uint64_t at = movi_pos;
    for (size_t i = 0; i + 1 < s.spans.size() && s.spans[i] < s.pair_end; i += 2) {
        uint64_t gap = s.spans[i] - at;
        if (gap >= 8) {
            uint8_t head[8];
            memcpy(head, "JUNK", 4);
            wire_put_u32(head + 4, static_cast<uint32_t>(gap - 8));
            if (fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0 || fwrite(head, 1, 8, f) != 8)
                return -1;
        }
        at = s.spans[i + 1];
    }
    return 0;
}

// The counts of the streams from the kept entries.
void count_entries(avi_context_t *avi)
{
    avi->video[0].frames = avi->video[1].frames = 0;
    avi->audio.chunks = 0;
    avi->audio.bytes = 0;
    avi->text.chunks = 0;
    for (uint32_t i = 0; i < avi->entries; i++) {
        const avi_index_entry_t &e = avi->index[i];
        int kind = kind_of(avi, reinterpret_cast<const uint8_t *>(e.tag));
        if (kind == KIND_VIDEO0 || kind == KIND_VIDEO1) {
            avi->video[kind - KIND_VIDEO0].frames++;
        } else if (kind == KIND_AUDIO) {
            avi->audio.chunks++;
            avi->audio.bytes += e.length;
        } else if (kind == KIND_TEXT0) {
            avi->text.chunks++;
        }
    }
}

// The rate of the frame times, never above the encoder's rate in the
// FSHs, and one a strict decoder takes without two frames on one
// timestamp.
double rate_from_times(const avi_context_t *avi, const scan_t &s, int ch, uint32_t frames, double fallback)
{
    int64_t first = int64_t{avi->first_time[ch].sec} * 1000 + avi->first_time[ch].msec;
    int64_t last = int64_t{avi->last_time[ch].sec} * 1000 + avi->last_time[ch].msec;
    if (frames < 2 || last <= first)
        return fallback;
    double fps = (frames - 1) * 1000.0 / static_cast<double>(last - first);  // frames - 1 intervals
    if (s.nominal_fps[ch] > 0 && fps > s.nominal_fps[ch])
        fps = s.nominal_fps[ch];
    return (fps >= 1.0 && fps <= 120.0) ? avi_decodable_fps(fps, avi->video[0].width) : fallback;
}

int fail(int code)
{
    avi_errno = code;
    return -1;
}

}  // namespace

int avi_rebuild_index(avi_context_t *avi, FILE *f, uint64_t size)
{
    scan_window_t w{};
    if (scan_window_open(&w, f, size, SCAN_WINDOW, SCAN_READ) != 0)
        return fail(AVI_ERR_NO_MEM);
    scan_t s{};
    s.file_size = size;
    s.pair_end = avi->movi_pos;
    avi->entries = 0;
    uint64_t pos = avi->movi_pos;
    chunk_t c{};
    while (pos + 8 <= size) {
        if (!read_chunk(avi, w, pos, c)) {
            s.has_pending = false;
            pos = resync(avi, w, pos, c);
            if (pos >= size)
                break;
        }
        if (c.kind == KIND_END)
            break;
        if (c.kind == KIND_LIST) {
            keep_span(s, pos, pos + LIST_HEADER);
            pos += LIST_HEADER;
            continue;
        }
        if (take_chunk(avi, s, c) != 0)
            return fail(AVI_ERR_NO_MEM);
        pos = chunk_end(c);
    }
    avi->entries = s.pair_entries;
    count_entries(avi);
    if (avi->video[0].frames == 0)
        return fail(AVI_ERR_NO_VIDS);
    avi->data_end = s.pair_end;
    if (cover_gaps(f, s, avi->movi_pos) != 0)
        return fail(AVI_ERR_WRITE);
    avi->flushed_end = avi->data_end;
    for (int ch = 0; ch < 2; ch++)
        avi->video[ch].fps = rate_from_times(avi, s, ch, avi->video[ch].frames, avi->video[ch].fps);
    return 0;
}
