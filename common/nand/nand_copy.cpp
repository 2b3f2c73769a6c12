/*
 * Moves a record between memory and the partition by way of a working file in two steps: reading
 * runs dd into the file and then loads it, while writing stores the file first and then runs dd
 * the other way. nand_write finishes with a nand_read of the same area, which uses the same
 * working file again. Calls for one area therefore share that file and must not overlap. The
 * content is not interpreted here, not even the magic.
 */
#include "nand/nand_copy.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "sysio/console.h"
#include "sysio/file_io.h"

const char *const NAND_PARTITION = "/dev/ndda1";
const NandArea TINY_STORAGE_AREA = {"TinyStorage", TINY_STORAGE_OFFSET, "/tmp/tinyStorage.cfg"};
const NandArea BOOT_STORAGE_AREA = {"BootStorage", BOOT_STORAGE_OFFSET, "/tmp/BootStorage.cfg"};

namespace {

void copy_into_work_file(const NandArea &area)
{
    char command[256];
    // With bs=1, skip and count are plain bytes, so the record's offset needs no block alignment.
    snprintf(command, sizeof command, "/bin/dd if=%s bs=1 skip=%ld of=%s count=%zu", NAND_PARTITION,
             area.offset, area.workFile, NAND_RECORD_SIZE);
    plat_system(command);
    plat_system("/bin/sync");
}

// The byte count and notrunc keep the copy inside the record's own 1024
// bytes: the neighbouring record and the rest of the partition stay as
// they are.
bool copy_into_partition(const NandArea &area)
{
    char command[256];
    snprintf(command, sizeof command, "/bin/dd if=%s of=%s bs=1 seek=%ld count=%zu conv=notrunc",
             area.workFile, NAND_PARTITION, area.offset, NAND_RECORD_SIZE);
    int copied = plat_system(command);
    plat_system("/bin/sync");
    return copied == 0;
}

}  // namespace

bool nand_read(const NandArea &area, std::vector<uint8_t> &out)
{
    copy_into_work_file(area);
    if (!read_file_bytes(area.workFile, out, NAND_RECORD_SIZE)) {
        TRACE("ENV", "Open Error");
        return false;
    }
    return true;
}

bool nand_write(const NandArea &area, const uint8_t record[NAND_RECORD_SIZE])
{
    if (!write_file_synced(area.workFile, record, NAND_RECORD_SIZE)) {
        TRACE("ENV", "Open Error");
        return false;
    }
    if (!copy_into_partition(area)) {
        ERROR_LINE("%s: copy into %s at %ld failed", area.label, NAND_PARTITION, area.offset);
        return false;
    }
    std::vector<uint8_t> back;
    // The size is tested before memcmp, which would otherwise read past the end of a short vector.
    if (!nand_read(area, back) || back.size() != NAND_RECORD_SIZE ||
        memcmp(back.data(), record, NAND_RECORD_SIZE) != 0) {
        ERROR_LINE("%s: %s at %ld does not hold the record after the write", area.label, NAND_PARTITION,
                   area.offset);
        return false;
    }
    return true;
}
