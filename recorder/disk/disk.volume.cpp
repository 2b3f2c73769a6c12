// Card volume requests through the platform seam.
#include "disk/disk.volume.h"

#include <fcntl.h>

#include "platform/platform.h"

int disk_volume_open(const char *root) { return plat_open(root, O_RDONLY); }

int disk_volume_query(int fd, disk_part_geometry_t *out)
{
    uint8_t raw[DISK_GEOMETRY_BYTES] = {};
    // A failed request returns before the decode, so out stays untouched.
    if (fd < 0 || plat_ioctl(fd, DISK_IOCTL_GET_GEOMETRY, raw) != 0)
        return -1;
    disk_geometry_decode(raw, out);
    return 0;
}

void disk_volume_release(int fd)
{
    if (fd < 0)
        return;
    // The request needs the open descriptor, so it precedes the close, which happens whatever the
    // request returns.
    plat_ioctl(fd, DISK_IOCTL_RELEASE, nullptr);
    plat_close(fd);
}
