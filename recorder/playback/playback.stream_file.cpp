// Raw stream files: open, stream header and the record readers.
#include "playback/playback.stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "proto/fsh.h"
#include "proto/wire.h"
#include "playback/playback.trace.h"
#include "base/system.log.h"

// Opens raw stream files, decodes their header and steps through the records behind it. The opener
// checks the file and leaves the descriptor at the first record; the two record readers then share
// one header check, which says whether a record is good, broken or cut short. They have no state
// of their own: progress lives in the descriptor's position, so calls on one descriptor must not
// overlap. A good record is copied out or skipped by its length, a broken one costs one byte, and
// the loops therefore move forward.
#define LOG_MODULE "playback/playback.stream_file.c"

namespace {

// A record's header and where it starts.
struct record_t {
    fsh_t fsh;
    int64_t start;
    // Kept undecoded so that take_payload can hand out the header bytes without reading them
    // again.
    uint8_t raw[FSH_SIZE];
};

// Collects partial reads until len bytes are there. An error ends the loop like the end of the
// file does, so callers compare the count with len and do not test for a negative result.
ssize_t read_full(int fd, void *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = plat_read(fd, static_cast<uint8_t *>(buf) + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int64_t position(int fd) { return lseek(fd, 0, SEEK_CUR); }

void move_to(int fd, int64_t offset) { lseek(fd, static_cast<off_t>(offset), SEEK_SET); }

// HEADER_END stands for any short header read, a read error included.
enum header_result { HEADER_OK, HEADER_END, HEADER_BAD };

// The record header at the descriptor; a bad one leaves the descriptor one
// byte past its start.
header_result read_record_header(int fd, int64_t end, record_t &r, const char *bad_preamble,
                                 const char *short_read)
{
    r.start = position(fd);
    const ssize_t got = read_full(fd, r.raw, FSH_SIZE);
    if (got != static_cast<ssize_t>(FSH_SIZE)) {
        vlog(LOG_ERR, short_read, static_cast<int>(got), static_cast<int>(r.start));
        return HEADER_END;
    }
    fsh_decode(r.raw, &r.fsh);
    const bool preamble = r.fsh.startcode == FSH_STARTCODE;
    // The length must cover the header and both payloads, and the record must end inside the file:
    // with vl=200 and al=0, len has to be at least 272.
    const bool fits = r.fsh.len >= FSH_SIZE + r.fsh.vl + r.fsh.al && r.start + r.fsh.len <= end;
    if (preamble && fits)
        return HEADER_OK;
    if (!preamble)
        vlog(LOG_ERR, bad_preamble, r.fsh.startcode, static_cast<long long>(r.start));
    else
        vlog(LOG_ERR, " ERROR. Invalid record lengths. len=%u, vl=%u, al=%u, %lld\n", r.fsh.len, r.fsh.vl,
             r.fsh.al, static_cast<long long>(r.start));
    // The length of a bad record cannot be trusted for skipping; a len of 0 would hold the reader
    // at the same place.
    move_to(fd, r.start + 1);
    return HEADER_BAD;
}

// Counts from the record's start, so it works from behind the header as well as from behind the
// payload.
void skip_record(int fd, const record_t &r) { move_to(fd, r.start + r.fsh.len); }

// Copies the header and reads the payload behind it; false on a short read
// (the next record is tried).
bool take_payload(int fd, const record_t &r, uint8_t *buf, uint32_t bytes, const char *short_text)
{
    memcpy(buf, r.raw, FSH_SIZE);
    const ssize_t got = read_full(fd, buf + FSH_SIZE, bytes);
    // Done before the result is checked, so success and a short read both leave the descriptor at
    // the next record.
    skip_record(fd, r);
    if (got == static_cast<ssize_t>(bytes))
        return true;
    vlog(LOG_ERR, short_text, static_cast<int>(got), static_cast<int>(bytes));
    return false;
}

}  // namespace

void sfh_decode(const uint8_t in[SFH_SIZE], sfh_t *out)
{
    memcpy(out->head, in, sizeof out->head);
    // The low word comes first; the high word is widened before the shift, which would otherwise
    // push it out of 32 bits.
    out->size = static_cast<int64_t>(wire_get_u32(in + SFH_SIZE_OFFSET)) |
                static_cast<int64_t>(wire_get_u32(in + SFH_SIZE_OFFSET + 4)) << 32;
}

int pb_open_stream_file(const char *path)
{
    vlog(PLAYBACK_TRACE, " try. open streamfile : %s\n", path);
    const int fd = plat_open(path, O_RDONLY | O_LARGEFILE);
    if (fd < 0) {
        vlog(LOG_ERR, " ERROR. open streamfile!!!\n");
        vlog(LOG_ERR, "open streamfile : %s\n", strerror(errno));
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size == 0) {
        plat_close(fd);
        return -2;
    }
    vlog(PLAYBACK_TRACE, " file size is %d byte : %s\n", static_cast<int>(st.st_size), path);
    uint8_t sfh[SFH_SIZE];
    const ssize_t got = read_full(fd, sfh, SFH_SIZE);
    if (got != static_cast<ssize_t>(SFH_SIZE)) {
        vlog(LOG_ERR, " ERROR. read sfh. read_size=%d. offset=%lld. file size=%d\n", static_cast<int>(got),
             static_cast<long long>(position(fd)), static_cast<int>(st.st_size));
        vlog(LOG_ERR, "%s\n", strerror(errno));
        plat_close(fd);
        return -1;
    }
    uint8_t fsh[FSH_SIZE];
    if (read_full(fd, fsh, FSH_SIZE) != static_cast<ssize_t>(FSH_SIZE)) {
        vlog(LOG_ERR, " ERROR. Read FSH\n");
        return fd;  // no complete record: the readers find the end
    }
    // Checks the start code alone; the lengths are left to the record readers.
    if (wire_get_u32(fsh) != FSH_STARTCODE) {
        vlog(LOG_ERR, " ERROR. Invalid PREAMBLE\n");
        plat_close(fd);
        return -1;
    }
    // Goes back over the header just read, so the first record is still there for the readers.
    move_to(fd, SFH_SIZE);
    vlog(PLAYBACK_TRACE, " ok. open streamfile : %s, offset=%lld\n", path, static_cast<long long>(SFH_SIZE));
    return fd;
}

int pb_read_stream_header(int fd, sfh_t *out)
{
    uint8_t raw[SFH_SIZE];
    move_to(fd, 0);
    if (read_full(fd, raw, SFH_SIZE) != static_cast<ssize_t>(SFH_SIZE))
        return -1;
    sfh_decode(raw, out);
    return 0;
}

int pb_read_video_record(int fd, int64_t end, uint8_t *buf, size_t cap, int channel,
                         std::atomic<int32_t> &key_found)
{
    for (;;) {
        // A position equal to end still passes; at the physical end of the file the header read
        // then comes up short and gives 0.
        if (position(fd) > end) {
            vlog(PLAYBACK_TRACE, " reached file end\n");
            return 0;
        }
        record_t r{};
        const header_result h =
            read_record_header(fd, end, r, " ERROR. Invalid PREAMBLE. %#x, %lld\n", " nReadSize :: %d\n");
        // A bad record goes back to the caller at once, so the video reader's file lock is
        // released between tries.
        if (h != HEADER_OK)
            return h == HEADER_END ? 0 : -1;
        // The fit is tested before the key frame, so a key frame too large for buf does not set
        // key_found.
        const bool ours = r.fsh.vl != 0 && r.fsh.ch == channel && FSH_SIZE + r.fsh.vl <= cap;
        if (ours && !key_found.load() && r.fsh.vop != 0)
            key_found.store(1);
        if (!ours || !key_found.load()) {
            skip_record(fd, r);
            continue;
        }
        if (take_payload(fd, r, buf, r.fsh.vl, " ERROR. Read Video Data:%d / %d\n"))
            return static_cast<int>(FSH_SIZE + r.fsh.vl);
    }
}

int pb_read_audio_record(int fd, int64_t end, uint8_t *buf, size_t cap)
{
    for (;;) {
        if (position(fd) >= end)
            return 0;
        record_t r{};
        const header_result h = read_record_header(fd, end, r, " ERROR. Invalid PREAMBLE. %#8x, %lld\n",
                                                   " Error. readsize = %d, file offset = %d\n");
        if (h != HEADER_OK)
            return h == HEADER_END ? 0 : -1;
        // Neither channel nor key frame matters for audio.
        if (r.fsh.al == 0 || FSH_SIZE + r.fsh.al > cap) {
            skip_record(fd, r);
            continue;
        }
        // Audio follows the FSH directly in an audio record.
        if (take_payload(fd, r, buf, r.fsh.al, " ERROR. Read Audio Data:%d / %d\n"))
            return static_cast<int>(FSH_SIZE + r.fsh.al);
    }
}
