// Device access straight to the kernel, used until the platform seam can
// be linked.
#include "backend/devio.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

int devOpen(const char *path, int flags) { return open(path, flags); }
int devClose(int fd) { return close(fd); }
ssize_t devRead(int fd, void *buf, size_t len) { return read(fd, buf, len); }
int devIoctl(int fd, unsigned long request, void *arg) { return ioctl(fd, request, arg); }
void *devMmap(size_t len, int prot, int flags, int fd) { return mmap(nullptr, len, prot, flags, fd, 0); }
int devMunmap(void *addr, size_t len) { return munmap(addr, len); }
void devFingerOnPanel(int &, int &) {}
