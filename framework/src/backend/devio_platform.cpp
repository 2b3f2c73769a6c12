// Device access through the platform seam (sim builds map the paths).
#include "backend/devio.h"
#include "platform/platform.h"
#include "platform/platform_touch_panel.h"

// Forwards each device call to its platform function with the result unchanged. Mappings start at
// offset 0 with no address hint.
int devOpen(const char *path, int flags) { return plat_open(path, flags); }
int devClose(int fd) { return plat_close(fd); }
ssize_t devRead(int fd, void *buf, size_t len) { return plat_read(fd, buf, len); }
int devIoctl(int fd, unsigned long request, void *arg) { return plat_ioctl(fd, request, arg); }
void *devMmap(size_t len, int prot, int flags, int fd) { return plat_mmap(nullptr, len, prot, flags, fd, 0); }
int devMunmap(void *addr, size_t len) { return plat_munmap(addr, len); }

void devFingerOnPanel(int &x, int &y)
{
    // A null table means there is no panel to imitate, so x and y keep the caller's values.
    if (const platform_touch_panel_ops *panel = plat_touch_panel())
        panel->report(&x, &y);
}
