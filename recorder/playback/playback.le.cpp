/*
 * Reads bytes, little-endian integers and RIFF chunks from a stdio stream, assembling values byte
 * by byte so the host's byte order does not matter. A failed integer read gives all ones, which
 * real data can also hold, so le_read_chunk_head tests feof instead.
 */
#include "playback/playback.le.h"

#include <sys/types.h>

uint32_t le_get_byte(FILE *f)
{
    int c = fgetc(f);
    return c == EOF ? 0xFF : static_cast<uint32_t>(c);
}

uint32_t le_get_u16(FILE *f)
{
    uint8_t b[2];
    if (fread(b, 1, 2, f) != 2)
        return 0xFFFF;
    return b[0] | static_cast<uint32_t>(b[1]) << 8;
}

uint32_t le_get_u32(FILE *f)
{
    uint8_t b[4];
    if (fread(b, 1, 4, f) != 4)
        return 0xFFFFFFFF;
    return b[0] | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

int le_skip(FILE *f, int64_t n)
{
    if (n <= 0)
        return 0;
    return le_seek(f, n, SEEK_CUR);
}

int le_seek(FILE *f, int64_t offset, int origin)
{
    return fseeko(f, static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

int64_t le_tell(FILE *f) { return static_cast<int64_t>(ftello(f)); }

size_t le_read(FILE *f, void *buf, size_t n) { return fread(buf, 1, n, f); }

bool le_read_chunk_head(FILE *f, uint8_t tag[4], uint32_t *size)
{
    if (fread(tag, 1, 4, f) != 4)
        return false;
    *size = le_get_u32(f);
    // A header that ends exactly at the end of the file still counts, since feof is set only by a
    // read past it.
    return !feof(f);
}

// The sum is 64-bit: 0xFFFFFFFF plus its pad byte would wrap to 0 in 32 bits.
int le_skip_chunk(FILE *f, uint32_t size) { return le_skip(f, int64_t{size} + (size & 1)); }

size_t le_read_chunk(FILE *f, uint8_t *buf, uint32_t size)
{
    const size_t got = fread(buf, 1, size, f);
    if (got == size && (size & 1))
        fgetc(f);
    return got;
}
