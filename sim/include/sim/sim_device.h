// Simulated device nodes of the board.  A device registers the node paths
// it serves (e.g. "/dev/qv_mux"); the platform's sim backend routes every
// open of such a path to it, and every later call on the descriptor.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct sim_device_ops {
    // Returns the per-open state (never null on success) or null with errno set.
    void *(*open)(const char *path, int flags);
    int (*close)(void *handle);
    ssize_t (*read)(void *handle, void *buf, size_t len);
    ssize_t (*write)(void *handle, const void *buf, size_t len);
    int (*ioctl)(void *handle, unsigned long request, void *arg);
    void *(*mmap)(void *handle, size_t len, int prot, int flags, off_t offset);
    int (*munmap)(void *handle, void *addr, size_t len);
    // A 32-bit register store the program made (already in memory); the
    // device ignores stores outside its own mappings.
    void (*reg_written)(void *handle, volatile uint32_t *reg, uint32_t value);
    // A descriptor of the device's own that is readable when the device
    // is (optional): the program is handed a duplicate, so poll() on it
    // works as on the board's node.
    int (*poll_fd)(void *handle);
};

// Registers ops for one device path; returns 0, or -1 when the path is
// already taken.  ops must outlive the process.
int sim_device_register(const char *path, const sim_device_ops *ops);
const sim_device_ops *sim_device_find(const char *path);
