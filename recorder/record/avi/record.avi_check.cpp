// Check and dump of finished recordings (the avidump tool and the tests).
#include "record/avi/record.avi_check.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "proto/fsh.h"
#include "platform/platform.h"
#include "base/qva_malloc.h"
#include "record/avi/record.avi.h"
#include "proto/wire.h"

namespace {

// State of one avi_check_file run, handed to each test. The file is borrowed from the open avi
// context and is closed with it. Each finding adds one to problems, which becomes the return
// value. The size is the upper bound for chunk positions.
struct checker {
    FILE *file;
    FILE *report;
    int problems;
    uint64_t size;
};

// Prints one finding and counts it. Every format must take, in this order, an unsigned, a string
// and two unsigned values; callers with a single number pass 0 for the last one. The tag needs a
// terminator, so callers first copy the four bytes of an entry into a zeroed five-byte array.
void problem(checker &c, const char *format, uint32_t i, const char *tag, uint32_t a, uint32_t b)
{
    fprintf(c.report, format, i, tag, a, b);
    c.problems++;
}

// Seeks from the start of the file each time, so callers need not care where an earlier read left
// the position. A short read counts as failure.
bool read_at(FILE *f, uint64_t offset, uint8_t *buf, size_t len)
{
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && fread(buf, 1, len, f) == len;
}

// Gives channel 0 or 1, or -1 when the tag is no text tag. Just four bytes are compared because
// tags in index entries have no terminator.
int text_channel(const avi_context_t *avi, const char *tag)
{
    for (int ch = 0; ch < 2; ch++)
        if (avi->text.declared && memcmp(tag, avi->text.tag[ch], 4) == 0)
            return ch;
    return -1;
}

int video_channel(const avi_context_t *avi, const char *tag)
{
    for (int ch = 0; ch < 2; ch++)
        if (avi->video[ch].declared && memcmp(tag, avi->video[ch].tag, 4) == 0)
            return ch;
    return -1;
}

// The chunk an entry names must be there with that tag and length.
void check_entry(checker &c, uint32_t i, const avi_index_entry_t &e)
{
    char tag[5] = {};
    memcpy(tag, e.tag, 4);
    uint8_t head[8];
    // The sum is made in 64 bits: an offset of 4294967290 plus 8 would wrap to 2 in 32 bits and
    // pass. A chunk may end exactly at the file size: offset 2048 with length 100 fits in 2156
    // bytes but not in 2155.
    if (uint64_t{e.offset} + 8 + e.length > c.size || !read_at(c.file, e.offset, head, 8)) {
        problem(c, "entry %u (%s): chunk at %u+%u runs past the file\n", i, tag, e.offset, e.length);
        return;
    }
    // The length is compared only once the tag matches, so an entry gives at most one finding
    // here.
    if (memcmp(head, e.tag, 4) != 0)
        problem(c, "entry %u (%s): no such chunk at offset %u (%u)\n", i, tag, e.offset, 0);
    else if (wire_get_u32(head + 4) != e.length)
        problem(c, "entry %u (%s): chunk length %u, index says %u\n", i, tag, wire_get_u32(head + 4),
                e.length);
}

// Each video chunk is followed by its FSH: its channel and video length.
void check_text(checker &c, uint32_t i, const avi_index_entry_t &e, uint32_t pending_vl)
{
    char tag[5] = {};
    memcpy(tag, e.tag, 4);
    uint8_t raw[FSH_SIZE] = {};
    // The length test comes first so that a short chunk is not filled up with bytes of the chunk
    // after it. The 8 skips the chunk's tag and length.
    if (e.length < FSH_SIZE || !read_at(c.file, uint64_t{e.offset} + 8, raw, FSH_SIZE)) {
        problem(c, "entry %u (%s): text chunk of %u bytes holds no FSH (%u)\n", i, tag, e.length, 0);
        return;
    }
    fsh_t fsh{};
    fsh_decode(raw, &fsh);
    // The vl field is looked at only when the start code is right. A video chunk of 5000 bytes
    // followed by an FSH with vl 4990 is one finding.
    if (fsh.startcode != FSH_STARTCODE)
        problem(c, "entry %u (%s): FSH start code %#x (%u)\n", i, tag, fsh.startcode, 0);
    else if (fsh.vl != pending_vl)
        problem(c, "entry %u (%s): FSH vl %u, video chunk %u\n", i, tag, fsh.vl, pending_vl);
}

// A video chunk whose FSH never came: the file ends, or the next frame
// comes, before it.
void report_unpaired(checker &c, const avi_context_t *avi, uint32_t i)
{
    const avi_index_entry_t &e = avi->index[i];
    char tag[5] = {};
    memcpy(tag, e.tag, 4);
    problem(c, "entry %u (%s): video chunk at %u without its FSH (%u)\n", i, tag, e.offset, e.length);
}

// Totals taken from idx1 during the loop, for check_counts to hold against the header. Only
// channel 0 text is counted, as in the header's text length.
struct counts {
    uint32_t video[2];
    uint32_t text0;
    uint64_t audio_bytes;
};

void check_counts(checker &c, const avi_context_t *avi, const counts &n)
{
    for (int ch = 0; ch < 2; ch++)
        if (avi->video[ch].declared && n.video[ch] != avi->video[ch].frames)
            problem(c, "stream %u (%s): header length %u, index holds %u\n", static_cast<uint32_t>(ch),
                    avi->video[ch].tag, avi->video[ch].frames, n.video[ch]);
    if (avi->text.declared && n.text0 != avi->text.chunks)
        problem(c, "stream %u (%s): header length %u, index holds %u\n",
                static_cast<uint32_t>(avi->text.stream), avi->text.tag[0], avi->text.chunks, n.text0);
}

void print_stream(FILE *out, const char *kind, const avi_video_t &v)
{
    fprintf(out, "%s stream %d %s: %s %dx%d %.3f fps, start %u, %u frames\n", kind, v.stream, v.tag, v.codec,
            v.width, v.height, v.fps, v.start, v.frames);
}

}  // namespace

int avi_dump_file(const char *path, int index, FILE *out)
{
    avi_context_t *avi = avi_open_file(path, 0, 0);
    if (!avi) {
        fprintf(out, "%s: %s\n", path, avi_strerror());
        return -1;
    }
    fprintf(out, "%s: %d streams, movi at %llu\n", path, avi->streams,
            static_cast<unsigned long long>(avi->movi_pos));
    print_stream(out, "video0", avi->video[0]);
    if (avi->video[1].declared)
        print_stream(out, "video1", avi->video[1]);
    if (avi->audio.declared)
        fprintf(out, "audio stream %d %s: format %d, %d ch, %d Hz, %d bits\n", avi->audio.stream,
                avi->audio.tag, avi->audio.format, avi->audio.channels, avi->audio.rate, avi->audio.bits);
    if (avi->text.declared)
        fprintf(out, "text stream %d %s/%s: flag %d, %u chunks\n", avi->text.stream, avi->text.tag[0],
                avi->text.tag[1], avi->text.flag, avi->text.chunks);
    fprintf(out, "idx1: %u entries\n", avi->entries);
    // With index 0 the loop ends before its first row, though the total above is still printed.
    for (uint32_t i = 0; index && i < avi->entries; i++) {
        const avi_index_entry_t &e = avi->index[i];
        fprintf(out, "%6u %.4s %#06x %10u %8u\n", i, e.tag, e.flags, e.offset, e.length);
    }
    avi_close_file(avi);
    return 0;
}

int avi_check_file(const char *path, FILE *report)
{
    avi_context_t *avi = avi_open_file(path, 0, 0);
    if (!avi) {
        fprintf(report, "%s: %s\n", path, avi_strerror());
        return -1;
    }
    if (avi->entries == 0) {
        fprintf(report, "%s: no idx1\n", path);
        avi_close_file(avi);
        return -1;
    }
    struct stat st {};
    // If fstat fails the size is 0, so every entry is reported as running past the file.
    checker c{avi->file, report, 0,
              fstat(fileno(avi->file), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0};
    counts n{};
    uint32_t pending_vl[2] = {};
    int64_t unpaired = -1;  // the video entry whose FSH has not come yet (audio may come between)
    for (uint32_t i = 0; i < avi->entries; i++) {
        const avi_index_entry_t &e = avi->index[i];
        check_entry(c, i, e);
        int vch = video_channel(avi, e.tag);
        int tch = text_channel(avi, e.tag);
        // This must run before unpaired is overwritten below. With video at entry 0, audio at 1
        // and video at 2, entry 0 is reported when 2 is reached, and then 2 becomes the one
        // waiting.
        if (unpaired >= 0 && vch >= 0)
            report_unpaired(c, avi, static_cast<uint32_t>(unpaired));
        // Text of either channel ends the wait, and audio leaves it as it is. The 64-bit type lets
        // -1 stand beside every possible entry number.
        if (vch >= 0 || tch >= 0)
            unpaired = vch >= 0 ? int64_t{i} : -1;
        if (vch >= 0) {
            n.video[vch]++;
            // Kept per channel and not cleared after a match, so a second text chunk in a row is
            // compared with the same video length.
            pending_vl[vch] = e.length;
        } else if (tch >= 0) {
            n.text0 += tch == 0;
            check_text(c, i, e, pending_vl[tch]);
        } else if (memcmp(e.tag, avi->audio.tag, 4) == 0) {
            n.audio_bytes += e.length;
        } else {
            char tag[5] = {};
            memcpy(tag, e.tag, 4);
            problem(c, "entry %u (%s): unknown tag at %u (%u)\n", i, tag, e.offset, e.length);
        }
    }
    // No later entry can reveal a missing FSH for the last video chunk, so it is reported after
    // the loop.
    if (unpaired >= 0)
        report_unpaired(c, avi, static_cast<uint32_t>(unpaired));
    check_counts(c, avi, n);
    avi_close_file(avi);
    return c.problems;
}
