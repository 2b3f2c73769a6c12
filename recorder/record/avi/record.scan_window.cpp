/*
 * Serves byte ranges of a file out of one buffer, so a scan moving forward does few reads.
 * scan_window_open must come first; scan_window_at then slides the window to the wanted position,
 * and its pointer holds only until a later call refills the buffer. scan_window_copy leaves the
 * window where it is, so it disturbs no such pointer. Reads use pread and do not move the FILE's
 * position.
 */
#include "record/avi/record.scan_window.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Each byte sits at its file offset's place in a cache line: the copy out
// of the page cache runs several times slower into a buffer misaligned
// with the file.
constexpr size_t SCAN_ALIGN = 64;

bool read_exact_at(int fd, uint8_t *out, size_t len, uint64_t pos)
{
    while (len > 0) {
        ssize_t n = pread(fd, out, len, static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        pos += static_cast<uint64_t>(n);
        len -= static_cast<size_t>(n);
    }
    return true;
}

uint8_t *place_of(const scan_window_t *w, uint64_t pos) { return w->area + pos % SCAN_ALIGN; }

bool holds(const scan_window_t *w, uint64_t pos, size_t len)
{
    return pos >= w->base && pos + len <= w->base + w->filled;
}

const uint8_t *held(const scan_window_t *w, uint64_t pos) { return place_of(w, w->base) + (pos - w->base); }

}  // namespace

int scan_window_open(scan_window_t *w, FILE *f, uint64_t size, size_t capacity, size_t read_size)
{
    w->fd = fileno(f);
    w->size = size;
    w->read_size = read_size;
    w->capacity = capacity;
    w->base = 0;
    w->filled = 0;
    // Aligning area can cost 63 bytes and the offset of pos in its line another 63, hence two
    // spare lines.
    w->storage.reset(new (std::nothrow) uint8_t[capacity + 2 * SCAN_ALIGN]);
    if (!w->storage)
        return -1;
    const auto at = reinterpret_cast<uintptr_t>(w->storage.get());
    w->area = w->storage.get() + (SCAN_ALIGN - at % SCAN_ALIGN) % SCAN_ALIGN;
    return 0;
}

const uint8_t *scan_window_at(scan_window_t *w, uint64_t pos, size_t len)
{
    if (pos > w->size || len > w->size - pos || len > w->capacity)
        return nullptr;
    if (holds(w, pos, len))
        return held(w, pos);
    // Keep what the window already holds from pos on, then fill it up.
    uint8_t *front = place_of(w, pos);
    size_t kept = 0;
    if (pos >= w->base && pos < w->base + w->filled) {
        kept = static_cast<size_t>(w->base + w->filled - pos);
        // Must run before base changes, as held counts from the old base; the two ranges can
        // overlap.
        memmove(front, held(w, pos), kept);
    }
    w->base = pos;
    w->filled = kept;
    size_t want = std::max(len - kept, w->read_size);
    // Neither cap cuts into the len bytes asked for, because the checks at the top bound len by
    // capacity and by the file's end.
    want = static_cast<size_t>(std::min<uint64_t>({want, w->capacity - kept, w->size - (pos + kept)}));
    if (!read_exact_at(w->fd, front + kept, want, pos + kept)) {
        // A partly filled buffer must not answer later calls, so the window is emptied.
        w->filled = 0;
        return nullptr;
    }
    w->filled = kept + want;
    return front;
}

bool scan_window_copy(scan_window_t *w, uint64_t pos, void *out, size_t len)
{
    if (pos > w->size || len > w->size - pos)
        return false;
    if (holds(w, pos, len)) {
        memcpy(out, held(w, pos), len);
        return true;
    }
    return read_exact_at(w->fd, static_cast<uint8_t *>(out), len, pos);
}
