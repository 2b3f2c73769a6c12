// Copies one 1024-byte record between the raw NAND partition and its
// working file in /tmp with dd, exactly 1024 bytes at the record's offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nand/nand_records.h"

struct NandArea {
    const char *label;     // for the console lines
    long offset;           // byte offset in the partition
    const char *workFile;  // the working copy in /tmp
};

extern const char *const NAND_PARTITION;  // "/dev/ndda1"
extern const NandArea TINY_STORAGE_AREA;
extern const NandArea BOOT_STORAGE_AREA;

// Copies the area into its working file and reads that back: up to 1024
// bytes in out (fewer when the partition or the file is short).  False
// when the working file cannot be opened.
bool nand_read(const NandArea &area, std::vector<uint8_t> &out);
// Writes the record to the working file, copies it into the partition,
// syncs, reads the area back and compares.  False, after an error line,
// when any step fails or the area does not hold the record afterwards.
bool nand_write(const NandArea &area, const uint8_t record[NAND_RECORD_SIZE]);
