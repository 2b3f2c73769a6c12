// Device backend: every call goes straight to the kernel.
#include "platform/platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Handed to posix_spawn below, so a spawned child starts with this process's environment.
extern char **environ;

namespace {

int dev_open(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int dev_ioctl(int fd, unsigned long request, void *arg) { return ::ioctl(fd, request, arg); }

void *dev_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
    return ::mmap(addr, len, prot, flags, fd, offset);
}

int dev_map_path(const char *path, char *out, size_t out_len)
{
    size_t len = strlen(path);
    // The length leaves out the terminator, so an equal size is refused too: with out_len 16, 15
    // characters fit and 16 fail.
    if (len >= out_len) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(out, path, len + 1);
    return 0;
}

FILE *dev_fopen(const char *path, const char *mode)
{
    char host[PATH_MAX];
    // errno is already ENAMETOOLONG on this path, so the caller sees a null stream with a reason.
    if (dev_map_path(path, host, sizeof host) != 0)
        return nullptr;
    return ::fopen(host, mode);
}

int dev_shell(const char *command) { return ::system(command); }

pid_t dev_spawn(const char *const argv[], int out_fd)
{
    posix_spawn_file_actions_t actions;
    int failed = posix_spawn_file_actions_init(&actions);
    // A negative out_fd leaves the child's standard output as it is.
    if (failed == 0 && out_fd >= 0)
        failed = posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    pid_t pid = -1;
    // argv[0] is used as the path as it stands, with no search of PATH, and argv must end with a
    // null pointer.
    if (failed == 0)
        failed = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // The posix_spawn family returns its error number instead of setting errno, so it is moved
        // there, after the clean-up call that might change errno.
        errno = failed;
        return -1;
    }
    return pid;
}

key_t dev_ipc_key(key_t key) { return key; }

int dev_set_wall_clock(const struct timespec *ts) { return ::clock_settime(CLOCK_REALTIME, ts); }

int dev_timerfd_settime(int fd, int flags, const struct itimerspec *value)
{
    // The timer's previous setting is not asked for.
    return ::timerfd_settime(fd, flags, value, nullptr);
}

}  // namespace

const platform_ops platform_device_ops = {
    .name = "device",
    .open = dev_open,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .ioctl = dev_ioctl,
    .mmap = dev_mmap,
    .munmap = ::munmap,
    .reg_write32 = nullptr,
    .map_path = dev_map_path,
    .fopen = dev_fopen,
    .shell = dev_shell,
    .popen = ::popen,
    .pclose = ::pclose,
    .ipc_key = dev_ipc_key,
    .clock_gettime = ::clock_gettime,
    .set_wall_clock = dev_set_wall_clock,
    .timerfd_settime = dev_timerfd_settime,
    .board_dark = nullptr,
    .orderly_stop_signals = nullptr,
    .spawn = dev_spawn,
};
