// Raw stream files: a 16-byte stream header (SFH) and then records, each
// one FSH followed by its payload of len - 72 bytes, little endian.
//
//   offset 0  8 bytes  not read by the player
//   offset 8  int64    size of the whole file, header included; the
//                      readers stop there
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr size_t SFH_SIZE = 16;
constexpr size_t SFH_SIZE_OFFSET = 8;

struct sfh_t {
    uint8_t head[8];
    int64_t size;
};

void sfh_decode(const uint8_t in[SFH_SIZE], sfh_t *out);

// A raw play file: both descriptors on the same file, and its header.
struct play_stream_t {
    int fdv;
    int fda;
    sfh_t sfh;
};

// Opens a raw stream file and checks its first record's start code; the
// descriptor is left at the first record (offset 16).  The descriptor,
// -1 (open, read or start-code failure) or -2 (empty file).
int pb_open_stream_file(const char *path);
// Reads the SFH from offset 0, leaving the descriptor at offset 16; 0 or -1.
int pb_read_stream_header(int fd, sfh_t *out);

// Record readers on a descriptor bounded by end (the SFH size).  Each
// gives the bytes placed in buf (FSH + payload), 0 at the end of the file,
// or -1 for a bad record (a broken start code, or lengths that do not fit
// the record or the file): the descriptor is then one byte past that
// record's start, so the next read resynchronises, and never behind it.
// A record whose payload does not fit cap is passed over.
//
// Video: the next record with video of the channel; while key_found is 0
// only a key frame (vop not 0) is taken, and it sets key_found.
int pb_read_video_record(int fd, int64_t end, uint8_t *buf, size_t cap, int channel,
                         std::atomic<int32_t> &key_found);
int pb_read_audio_record(int fd, int64_t end, uint8_t *buf, size_t cap);
