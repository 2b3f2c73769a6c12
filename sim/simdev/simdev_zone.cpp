#include "simdev_zone.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "event/event.gps.h"
#include "nand/nand_records.h"

namespace {

// The zone of the TinyStorage record dashui writes; the record's default
// when it was never written or its zone is out of range.
int stored_zone(const std::string &root)
{
    const TinyStorage defaults;
    uint8_t record[NAND_RECORD_SIZE] = {};
    const int fd = open((root + "/dev/ndda1").c_str(), O_RDONLY | O_CLOEXEC);
    const bool read_whole =
        fd >= 0 && pread(fd, record, sizeof record, TINY_STORAGE_OFFSET) == ssize_t(sizeof record);
    if (fd >= 0)
        close(fd);
    if (!read_whole || !nand_magic_ok(record))
        return defaults.timeZone;
    const int32_t zone = tiny_decode(record).timeZone;
    return zone >= 0 && zone < TINY_TIMEZONE_COUNT ? zone : defaults.timeZone;
}

}  // namespace

long simdev_stored_zone_offset(const std::string &root) { return gps_timezone_offset(stored_zone(root)); }
