// Little-endian readers over a FILE, shared by the AVI header reader and
// the frame-rate probe.
#pragma once

#include <cstdint>
#include <cstdio>

// One byte, or 0xFF at the end of the file.
uint32_t le_get_byte(FILE *f);
// 16 and 32-bit values; a value read at the end of the file has all its
// bits set.
uint32_t le_get_u16(FILE *f);
uint32_t le_get_u32(FILE *f);
// Moves n bytes on; n at or below 0 moves nothing, so a size smaller than
// what was already read never takes the reader back.  0 or -1.
int le_skip(FILE *f, int64_t n);
int le_seek(FILE *f, int64_t offset, int origin);
int64_t le_tell(FILE *f);
// Bytes read (fewer at the end of the file).
size_t le_read(FILE *f, void *buf, size_t n);

// RIFF chunks: the header (tag and size; false at the end of the file),
// a skip over the padded payload, and a read of the payload into buf (the
// pad byte is passed over; the bytes read are returned).
bool le_read_chunk_head(FILE *f, uint8_t tag[4], uint32_t *size);
int le_skip_chunk(FILE *f, uint32_t size);
size_t le_read_chunk(FILE *f, uint8_t *buf, uint32_t size);
