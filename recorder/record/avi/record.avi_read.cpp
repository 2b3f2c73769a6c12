// AVI parser: the header for playback, and the opening of a file for the
// repair (record.avi_repair rebuilds its index).  Every length read from
// the file is checked against what the file holds.
#include <sys/stat.h>

#include <cstring>

#include "platform/platform.h"
#include "base/qva_malloc.h"
#include "record/avi/record.avi.h"
#include "record/avi/record.scan_window.h"
#include "proto/wire.h"
#include "base/system.log.h"

namespace {

// Caps what a length in the file can make walk_top_level allocate. A longer hdrl is passed over,
// and if no other follows the walk ends in AVI_ERR_NO_HDRL.
constexpr uint32_t MAX_HDRL_BYTES = 64 * 1024;  // ours is 2028 bytes
constexpr size_t TOP_WINDOW = 64 * 1024;        // the header, or many chunk headers, in one read

int fail_null(int code)
{
    avi_errno = code;
    return -1;
}

bool read_exact(FILE *f, void *buf, size_t len) { return fread(buf, 1, len, f) == len; }

// A failed fstat gives 0, and walk_top_level then stops at its first 12 bytes with AVI_ERR_READ.
uint64_t file_size(FILE *f)
{
    struct stat st {};
    return fstat(fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool tag_is(const uint8_t *p, const char *tag) { return memcmp(p, tag, 4) == 0; }

// Zero or null means not found; no real position is zero, as the walk starts at byte 12. Whoever
// passes this in frees hdrl, also after a failed walk.
struct top_level {
    uint8_t *hdrl;
    uint32_t hdrl_len;
    uint64_t movi_pos;
    uint64_t idx1_pos;
    uint32_t idx1_len;
};

// Top-level chunks after "RIFF size AVI ": the header list is loaded, the
// positions of movi and idx1 noted.  The chunk headers come through a
// window: a cut file's zeroed tail is a run of empty "chunks".
int walk_top_level(FILE *f, uint64_t size, top_level &top)
{
    scan_window_t w{};
    if (scan_window_open(&w, f, size, TOP_WINDOW, TOP_WINDOW) != 0)
        return fail_null(AVI_ERR_NO_MEM);
    uint8_t head[12];
    if (!scan_window_copy(&w, 0, head, 12))
        return fail_null(AVI_ERR_READ);
    if (!tag_is(head, "RIFF") || !tag_is(head + 8, "AVI "))
        return fail_null(AVI_ERR_NO_AVI);
    uint64_t pos = 12;
    while (pos + 8 <= size) {
        const uint8_t *at = scan_window_at(&w, pos, 8);
        if (!at)
            break;
        // Copied out because the next scan_window_at may refill the window and leave this pointer
        // on other bytes.
        memcpy(head, at, 8);
        uint32_t len = wire_get_u32(head + 4);
        const uint8_t *type = tag_is(head, "LIST") && len >= 4 ? scan_window_at(&w, pos + 8, 4) : nullptr;
        if (type) {
            memcpy(head + 8, type, 4);
            // type is looked up only when len is at least 4, so len - 4 cannot wrap. The first
            // usable hdrl and the first movi win.
            if (tag_is(head + 8, "hdrl") && !top.hdrl && len - 4 <= MAX_HDRL_BYTES && pos + 8 + len <= size) {
                top.hdrl_len = len - 4;
                top.hdrl = static_cast<uint8_t *>(QVA_MALLOC(top.hdrl_len ? top.hdrl_len : 1));
                if (!top.hdrl)
                    return fail_null(AVI_ERR_NO_MEM);
                if (!scan_window_copy(&w, pos + 12, top.hdrl, top.hdrl_len))
                    return fail_null(AVI_ERR_READ);
            } else if (tag_is(head + 8, "movi") && !top.movi_pos) {
                // Past tag, length and list type, so this is the first chunk inside the list.
                top.movi_pos = pos + 12;
            }
        } else if (tag_is(head, "idx1") && !top.idx1_pos) {
            top.idx1_pos = pos + 8;
            top.idx1_len = len;
        }
        // Chunks are padded to an even length: a len of 5 moves pos by 8 + 5 + 1 = 14. The 64-bit
        // sum keeps a len near 4 GiB from wrapping and sending the walk backwards.
        pos += 8 + uint64_t{len} + (len & 1);
    }
    if (!top.hdrl)
        return fail_null(AVI_ERR_NO_HDRL);
    if (!top.movi_pos)
        return fail_null(AVI_ERR_NO_MOVI);
    return 0;
}

// A strf does not say what type of stream it describes, so the strh before it is remembered as one
// of these.
enum last_kind { KIND_NONE, KIND_VIDS, KIND_AUDS, KIND_TXTS };

// Fills one stream's fields and leaves in kind and vch where the next strf belongs. kind is
// cleared first, so the strf after a short, unknown or surplus strh is ignored instead of landing
// in the previous stream.
void read_strh(avi_context_t *avi, const uint8_t *p, uint32_t len, int stream, last_kind &kind, int &vch)
{
    kind = KIND_NONE;
    if (len < 56)
        return;
    uint32_t scale = wire_get_u32(p + 20);
    uint32_t rate = wire_get_u32(p + 24);
    if (tag_is(p, "vids")) {
        // The first video stream takes slot 0 and the second slot 1; a third finds slot 1 taken.
        vch = avi->video[0].declared ? 1 : 0;
        if (avi->video[vch].declared)
            return;  // a third video stream is not ours
        avi_video_t &v = avi->video[vch];
        v.declared = 1;
        v.stream = stream;
        memcpy(v.codec, p + 4, 4);
        v.codec[4] = 0;
        // A rate of 30000 with a scale of 1001 gives 29.97; a zero scale leaves fps as it was.
        if (scale)
            v.fps = static_cast<double>(rate) / scale;
        v.start = wire_get_u32(p + 28);
        v.frames = wire_get_u32(p + 32);
        kind = KIND_VIDS;
    } else if (tag_is(p, "auds") && !avi->audio.declared) {
        avi->audio.declared = 1;
        avi->audio.stream = stream;
        kind = KIND_AUDS;
    } else if (tag_is(p, "txts") && !avi->text.declared) {
        avi->text.declared = 1;
        avi->text.stream = stream;
        avi->text.chunks = wire_get_u32(p + 32);
        // A text stream listed after the first video stream replaces the rate read from that
        // stream's strh.
        if (scale)
            avi->video[0].fps = static_cast<double>(rate) / scale;
        kind = KIND_TXTS;
    }
}

void read_strf(avi_context_t *avi, const uint8_t *p, uint32_t len, last_kind kind, int vch, int &vformat)
{
    if (kind == KIND_VIDS && len >= 12) {
        avi->video[vch].width = static_cast<int32_t>(wire_get_u32(p + 4));
        avi->video[vch].height = static_cast<int32_t>(wire_get_u32(p + 8));
        // One bit per video slot, 1 for slot 0 and 2 for slot 1; parse_header insists on the
        // first.
        vformat |= 1 << vch;
    } else if (kind == KIND_AUDS && len >= 16) {
        avi->audio.format = wire_get_u16(p);
        avi->audio.channels = wire_get_u16(p + 2);
        avi->audio.rate = static_cast<int>(wire_get_u32(p + 4));
        avi->audio.bits = wire_get_u16(p + 14);
    } else if (kind == KIND_TXTS && len >= 8) {
        avi->text.flag = static_cast<int>(wire_get_u32(p + 4));
    }
}

// Walks the header list: LISTs are entered, strh/strf read in stream order.
int parse_header(avi_context_t *avi, const uint8_t *h, uint32_t len)
{
    int streams = 0;
    int vch = 0;
    int vformat = 0;
    last_kind kind = KIND_NONE;
    uint32_t pos = 0;
    while (pos + 8 <= len) {
        const uint8_t *chunk = h + pos;
        uint32_t clen = wire_get_u32(chunk + 4);
        if (tag_is(chunk, "LIST")) {
            // Steps over tag, length and list type only, so the list's children come up next in
            // this same loop.
            pos += 12;
            continue;
        }
        // The loop condition keeps len - pos - 8 from going below zero, and comparing this way a
        // clen near 4 GiB has no sum to wrap.
        if (clen > len - pos - 8)
            break;  // runs past the header list
        // A strh that read_strh refuses is counted too, so stream numbers keep to the file's
        // order, which AVI chunk tags go by.
        if (tag_is(chunk, "strh"))
            read_strh(avi, chunk + 8, clen, streams++, kind, vch);
        else if (tag_is(chunk, "strf"))
            read_strf(avi, chunk + 8, clen, kind, vch, vformat);
        pos += 8 + clen + (clen & 1);
    }
    avi->streams = streams;
    // Video slot 0 needs both its strh and its strf; slot 1, audio and text may be absent.
    if (!avi->video[0].declared || !(vformat & 1))
        return fail_null(AVI_ERR_NO_VIDS);
    if (!avi->audio.declared)
        avi->audio.stream = AVI_NO_AUDIO_STREAM;
    avi_make_tags(avi);
    return 0;
}

// Loads the index entries in file order. A file without idx1 is no error and adds no entries.
int read_idx1(avi_context_t *avi, FILE *f, const top_level &top, uint64_t size)
{
    if (!top.idx1_pos)
        return 0;
    uint32_t count = top.idx1_len / AVI_INDEX_ENTRY_BYTES;
    // An index cut off by the end of the file keeps its whole entries: at 16 bytes each, 40 bytes
    // left give 2.
    if (top.idx1_pos + uint64_t{count} * AVI_INDEX_ENTRY_BYTES > size)
        count = static_cast<uint32_t>((size - top.idx1_pos) / AVI_INDEX_ENTRY_BYTES);
    if (fseeko(f, static_cast<off_t>(top.idx1_pos), SEEK_SET) != 0)
        return fail_null(AVI_ERR_READ);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t raw[AVI_INDEX_ENTRY_BYTES];
        if (!read_exact(f, raw, sizeof raw))
            return fail_null(AVI_ERR_READ);
        if (avi_index_append(avi, reinterpret_cast<const char *>(raw), wire_get_u32(raw + 4),
                             wire_get_u32(raw + 8), wire_get_u32(raw + 12)) != 0)
            return fail_null(AVI_ERR_NO_MEM);
    }
    return 0;
}

int parse_file(avi_context_t *avi, int repair)
{
    FILE *f = avi->file;
    uint64_t size = file_size(f);
    top_level top{};
    int result = walk_top_level(f, size, top);
    if (result == 0)
        result = parse_header(avi, top.hdrl, top.hdrl_len);
    // Freed before the result is looked at, since a failed walk or parse can leave it allocated as
    // well.
    if (top.hdrl)
        QVA_FREE(top.hdrl);
    if (result != 0)
        return -1;
    // A header written at open holds no frame count yet; a repair counts
    // the frames itself.
    if (!repair && avi->video[0].frames == 0)
        return fail_null(AVI_ERR_NO_VIDS);
    // Must be set before the rebuild, which starts its scan here.
    avi->movi_pos = top.movi_pos;
    if (repair)
        return avi_rebuild_index(avi, f, size);
    if (read_idx1(avi, f, top, size) != 0)
        return -1;
    // read_idx1 moved the file position, so it is put back on the first chunk of the movi list.
    return fseeko(f, static_cast<off_t>(avi->movi_pos), SEEK_SET) == 0 ? 0 : fail_null(AVI_ERR_READ);
}

}  // namespace

avi_context_t *avi_open_file(const char *path, int with_index, int repair)
{
    // Without with_index a repair request becomes a plain read: the file is opened "rb" and
    // avi_rebuild_index is not called.
    repair = repair && with_index;
    auto *avi = static_cast<avi_context_t *>(QVA_MALLOC(sizeof(avi_context_t)));
    if (!avi) {
        avi_errno = AVI_ERR_NO_MEM;
        return nullptr;
    }
    *avi = avi_context_t{};
    avi->file = plat_fopen(path, repair ? "r+b" : "rb");
    if (!avi->file) {
        avi_free_context(avi);
        avi_errno = AVI_ERR_OPEN;
        return nullptr;
    }
    avi->mode = repair ? AVI_MODE_WRITE : AVI_MODE_READ;
    if (parse_file(avi, repair) != 0) {
        // Closed without a write: a file that cannot be parsed stays as it was.
        avi_free_context(avi);
        return nullptr;
    }
    return avi;
}

// Returns the video key entries of the index, packed in file order, in an array the caller frees.
// Null with a count of 0 covers a failure as well as an index without such entries.
avi_index_entry_t *avi_read_keyframe_index(const char *path, uint32_t *count)
{
    if (count)
        *count = 0;
    FILE *f = plat_fopen(path, "rb");
    if (!f) {
        avi_errno = AVI_ERR_OPEN;
        return nullptr;
    }
    uint64_t size = file_size(f);
    top_level top{};
    avi_index_entry_t *keys = nullptr;
    uint32_t found = 0;
    uint32_t n = 0;
    if (walk_top_level(f, size, top) == 0 && top.idx1_pos) {
        n = top.idx1_len / AVI_INDEX_ENTRY_BYTES;
        // An index that runs past the file is dropped whole here, while read_idx1 keeps the part
        // that fits. idx1_pos is never beyond size, so the subtraction cannot wrap.
        if (uint64_t{n} * AVI_INDEX_ENTRY_BYTES > size - top.idx1_pos)
            n = 0;
    }
    if (n && fseeko(f, static_cast<off_t>(size - uint64_t{n} * AVI_INDEX_ENTRY_BYTES), SEEK_SET) == 0) {
        keys = static_cast<avi_index_entry_t *>(QVA_MALLOC(n * sizeof(avi_index_entry_t)));
        if (!keys) {
            vlog_fn(LOG_ERR, "[%s:%d] AVI ERROOOOOOOOOOOOOR\n");
            avi_errno = AVI_ERR_NO_MEM;
        }
        for (uint32_t i = 0; keys && i < n; i++) {
            uint8_t raw[AVI_INDEX_ENTRY_BYTES];
            if (!read_exact(f, raw, sizeof raw))
                break;
            // Keeps "00dc" or "01dc" with nonzero flags and skips "01wb", whatever its flags.
            if (raw[2] != 'd' || raw[3] != 'c' || wire_get_u32(raw + 4) == 0)
                continue;
            avi_index_entry_t &e = keys[found++];
            memcpy(e.tag, raw, 4);
            e.flags = wire_get_u32(raw + 4);
            e.offset = wire_get_u32(raw + 8);
            e.length = wire_get_u32(raw + 12);
        }
    }
    if (top.hdrl)
        QVA_FREE(top.hdrl);
    fclose(f);
    if (found == 0) {
        if (keys)
            QVA_FREE(keys);
        return nullptr;
    }
    if (count)
        *count = found;
    return keys;
}
