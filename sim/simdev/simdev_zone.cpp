#include "simdev_zone.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "event/event.gps.h"
#include "proto/wire.h"

namespace {

// The record in /dev/ndda1: at byte 0x5900000, magic "MAVO" at 0, the
// zone index (little-endian int32) at 12; indexes 0..96, default 81.
constexpr off_t kRecordAt = 0x5900000;
constexpr size_t kZoneAt = 12;
constexpr int kZoneCount = 97;
constexpr int kDefaultZone = 81;

int stored_zone(const std::string &root)
{
    uint8_t head[kZoneAt + 4] = {};
    const int fd = open((root + "/dev/ndda1").c_str(), O_RDONLY | O_CLOEXEC);
    const bool read_whole = fd >= 0 && pread(fd, head, sizeof head, kRecordAt) == ssize_t(sizeof head);
    if (fd >= 0)
        close(fd);
    if (!read_whole || memcmp(head, "MAVO", 4) != 0)
        return kDefaultZone;
    const int32_t zone = wire_get_i32(head + kZoneAt);
    return zone >= 0 && zone < kZoneCount ? zone : kDefaultZone;
}

}  // namespace

long simdev_stored_zone_offset(const std::string &root) { return gps_timezone_offset(stored_zone(root)); }
