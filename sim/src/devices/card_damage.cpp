/*
 * Damages a card file in place, leaving its length as it is: zeros over a range or over the whole
 * tail, or a false length in one chunk header. The chunk is found by walking the 8-byte headers
 * from the end of the fixed file header.
 */
#include "sim/card_damage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "sim/sim_root.h"

namespace {

constexpr uint64_t FIRST_CHUNK = 2048;  // the recorder's header is a fixed 2048 bytes

int open_card_file(const char *path, uint64_t &size)
{
    char host[PATH_MAX];
    if (sim_map_path(path, host, sizeof host) != 0)
        return -1;
    int fd = open(host, O_RDWR);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

bool put_zeros(int fd, uint64_t offset, uint64_t length)
{
    std::vector<char> zeros(65536, 0);
    while (length > 0) {
        // Written in pieces of at most 64 KiB; a short write counts as failure.
        size_t n = length < zeros.size() ? static_cast<size_t>(length) : zeros.size();
        if (pwrite(fd, zeros.data(), n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n))
            return false;
        offset += n;
        length -= n;
    }
    return true;
}

uint32_t get_u32(const uint8_t *p)
{
    // The top byte is widened first, since shifting it as an int could reach the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int sim_card_zero_block(const char *path, uint64_t offset, uint64_t length)
{
    uint64_t size = 0;
    int fd = open_card_file(path, size);
    if (fd < 0)
        return -1;
    // Clipped to the file, so it never grows: 500 bytes at offset 900 of a 1000-byte file zero
    // only 100. Comparing with size - offset avoids a sum that could wrap, which lets
    // sim_card_zero_tail pass UINT64_MAX. An offset at or past the end succeeds without writing.
    bool ok = offset >= size || put_zeros(fd, offset, length > size - offset ? size - offset : length);
    close(fd);
    return ok ? 0 : -1;
}

int sim_card_zero_tail(const char *path, uint64_t from)
{
    return sim_card_zero_block(path, from, UINT64_MAX);
}

int64_t sim_card_bad_chunk_length(const char *path, uint64_t offset, uint32_t length)
{
    uint64_t size = 0;
    int fd = open_card_file(path, size);
    if (fd < 0)
        return -1;
    int64_t found = -1;
    uint8_t head[8];
    // Chunks are padded to an even length, so one of length 5 moves the walk on by 8 + 5 + 1 = 14
    // bytes.
    for (uint64_t pos = FIRST_CHUNK; pos + 8 <= size;
         pos += 8 + get_u32(head + 4) + (get_u32(head + 4) & 1)) {
        if (pread(fd, head, 8, static_cast<off_t>(pos)) != 8)
            break;
        // The chunk to garble is the first one that starts at or after offset.
        if (pos < offset)
            continue;
        // Little-endian, the same order get_u32 reads.
        uint8_t garbled[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
        if (pwrite(fd, garbled, 4, static_cast<off_t>(pos + 4)) == 4)
            found = static_cast<int64_t>(pos);
        break;
    }
    close(fd);
    if (found < 0)
        errno = ENOENT;
    return found;
}
