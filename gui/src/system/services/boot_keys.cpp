/*
 * Checks maintenance key files by their CRC and formats the boot-time history as text.
 * verifyKeyFile opens the file and hands it to checkCRCFile, which runs edc_crc over the first
 * block and then carries the running value through the rest. boot_times_lines is independent of
 * that path and works on the record it is given.
 */
#include "system/services/boot_keys.h"

#include <fcntl.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/platform.h"
#include "proto/wire.h"
#include "sysio/console.h"

const char *const KEY_FILE_RESET = "/mnt/SD0/Init_Start_Time.cfg";
const char *const KEY_FILE_DUMP = "/mnt/SD0/Check_Start_Time.cfg";
const char *const BOOT_TIMES_DUMP = "/mnt/SD0/Start_Time.cfg";

namespace {

constexpr uint32_t kPolynomial = 0xD8018001;  // reflected
constexpr size_t kStoredAt = 12;
constexpr size_t kPiece = 1024;

// Entry i is the CRC of the single byte i, so edc_crc can take a whole byte per step instead of
// eight single bits.
std::array<uint32_t, 256> make_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        table[i] = c;
    }
    return table;
}

// Reads up to length bytes, across short reads; what was read.
size_t read_up_to(int fd, uint8_t *out, size_t length)
{
    size_t got = 0;
    while (got < length) {
        ssize_t n = plat_read(fd, out + got, length - got);
        // End of file and a read error both end the loop; the caller sees them only as a shorter
        // count.
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got;
}

}  // namespace

uint32_t edc_crc(uint32_t crc, const uint8_t *bytes, size_t length)
{
    static const std::array<uint32_t, 256> table = make_table();
    for (size_t i = 0; i < length; i++)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool checkCRCFile(int fd, size_t first, uint32_t expected)
{
    // At least 16 bytes, so the stored CRC at 12..15 can be accessed however small first is.
    std::vector<uint8_t> block(first < kStoredAt + 4 ? kStoredAt + 4 : first, 0);
    read_up_to(fd, block.data(), first);
    uint32_t stored = wire_get_u32(block.data() + kStoredAt);
    wire_put_u32(block.data() + kStoredAt, 0);
    // The CRC runs over all of first, even when the file is shorter: a 100-byte file with first =
    // 640 is counted with 540 zeros behind it.
    uint32_t crc = edc_crc(0, block.data(), first);
    uint8_t piece[kPiece];
    // Reading goes on where the first block stopped, so the descriptor must not be moved in
    // between.
    for (ssize_t n; (n = plat_read(fd, piece, sizeof piece)) > 0;)
        crc = edc_crc(crc, piece, size_t(n));
    TRACE("checkCRCFile", "Reading CRC : 0x%08X, Calc CRC:0x%08X", stored, crc);
    return stored == crc && crc == expected;
}

bool verifyKeyFile(const char *path, uint32_t expected)
{
    int fd = plat_open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        TRACE("verifyKeyFile", "[%s] cannot open file.", path);
        return false;
    }
    bool ok = checkCRCFile(fd, KEY_FIRST_BLOCK, expected);
    plat_close(fd);
    if (ok)
        TRACE("verifyKeyFile", "Success CRC");
    else
        TRACE("verifyKeyFile", "%s file CRC error", path);
    return ok;
}

std::vector<std::string> boot_times_lines(const BootStorage &boot)
{
    // The count comes from a stored record, so it is limited to 0..BOOT_TIMES_MAX before it is
    // used as an index.
    int held = boot.timesHeld < 0 ? 0 : (boot.timesHeld > BOOT_TIMES_MAX ? BOOT_TIMES_MAX : boot.timesHeld);
    char line[128];
    snprintf(line, sizeof line, "KESTOVIA BOOT-TIME: (%3d)\r\n", held);
    std::vector<std::string> lines{line};
    for (int i = 0; i < held; i++) {
        time_t stamp = boot.times[size_t(i)];
        struct tm local {};
        localtime_r(&stamp, &local);
        snprintf(line, sizeof line, "[%2d] TIME: %4d/%02d/%02d-%02d/%02d/%02d\r\n", i, local.tm_year + 1900,
                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        lines.emplace_back(line);
    }
    return lines;
}
