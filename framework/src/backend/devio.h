// The only place the device back end reaches device nodes.
#pragma once

#include <sys/types.h>

#include <cstddef>

int devOpen(const char *path, int flags);
int devClose(int fd);
ssize_t devRead(int fd, void *buf, size_t len);
int devIoctl(int fd, unsigned long request, void *arg);
void *devMmap(size_t len, int prot, int flags, int fd);
int devMunmap(void *addr, size_t len);
// The touch panel's raw report of a finger at screen (x, y), in place, for
// the stand-ins of a finger (desktop window, harness taps); unchanged where
// the platform has no such panel.
void devFingerOnPanel(int &x, int &y);
