// The maintenance key files of the boot-time history and its text copy.
// A key file is a file on the card
// whose CRC (the CD-ROM EDC of ECMA-130 over its contents, bytes 12..15
// counted as zeros) equals both the CRC stored at 12 and the value this
// program holds for that file.  A maintenance switch, not a secret: the
// key files are made from the contents said below, in the open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nand/nand_records.h"

extern const char *const KEY_FILE_RESET;   // "/mnt/SD0/Init_Start_Time.cfg"
extern const char *const KEY_FILE_DUMP;    // "/mnt/SD0/Check_Start_Time.cfg"
extern const char *const BOOT_TIMES_DUMP;  // "/mnt/SD0/Start_Time.cfg"

// The expected values, one place: the CRCs of the 640-byte files that hold
// "INIT-BOOTLOG" (clear) or "CHECKBOOTLOG" (copy) in their first 12 bytes
// and zeros behind, with the CRC itself stored little endian at 12.
constexpr uint32_t KEY_VALUE_RESET = 0xDFF79C84;
constexpr uint32_t KEY_VALUE_DUMP = 0xD15D8F9F;
constexpr size_t KEY_FIRST_BLOCK = 640;

// Folds bytes into an EDC CRC (start 0, no final inversion).
uint32_t edc_crc(uint32_t crc, const uint8_t *bytes, size_t length);
// The first block (first bytes, zero-filled behind a shorter file) with
// its stored CRC zeroed, then the rest of the file; true when stored,
// computed and expected all agree.
bool checkCRCFile(int fd, size_t first, uint32_t expected);
bool verifyKeyFile(const char *path, uint32_t expected);

// The text copy of the history: the header line, then one line per
// stored start, oldest first, in local time; each ends in "\r\n".
std::vector<std::string> boot_times_lines(const BootStorage &boot);
