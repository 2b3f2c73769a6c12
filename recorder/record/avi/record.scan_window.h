// A window over a file for a forward scan: the scan asks for spans by file
// offset and each byte comes from the card once, in reads of a fixed size
// (or of a longer span asked for), while the scan moves on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

struct scan_window_t {
    int fd;
    uint64_t size;                       // the file's bytes
    size_t read_size;                    // bytes asked of the file at least per read
    size_t capacity;                     // bytes the window holds at most
    std::unique_ptr<uint8_t[]> storage;  // left unfilled: only the part a scan reaches is touched
    uint8_t *area;                       // cache-line aligned, in storage
    uint64_t base;                       // file offset of the first byte held, at area + base % SCAN_ALIGN
    size_t filled;
};

// 0, or -1 when the window cannot be allocated.
int scan_window_open(scan_window_t *w, FILE *f, uint64_t size, size_t capacity, size_t read_size);
// The len bytes at pos, read into the window as needed (the window then
// starts at pos); null when they lie past the end of the file, do not
// fit the window or cannot be read.  Valid until the next call.
const uint8_t *scan_window_at(scan_window_t *w, uint64_t pos, size_t len);
// Copies len bytes at pos, from the window when it holds them, else with
// one read beside it (a look far ahead leaves the window where it is).
bool scan_window_copy(scan_window_t *w, uint64_t pos, void *out, size_t len);
