#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

const platform_ops *const backends[] = {&platform_sim_ops, &platform_device_ops};

const platform_ops *find_backend(const char *name)
{
    for (const platform_ops *ops : backends)
        if (strcmp(ops->name, name) == 0)
            return ops;
    return nullptr;
}

const platform_ops *current = find_backend(PLATFORM_DEFAULT_BACKEND);

int unsupported()
{
    errno = ENOSYS;
    return -1;
}

}  // namespace

static_assert(sizeof(PLATFORM_DEFAULT_BACKEND) > 1, "a default backend must be named");

int platform_select(const char *name)
{
    const platform_ops *ops = find_backend(name);
    if (!ops) {
        errno = EINVAL;
        return -1;
    }
    current = ops;
    return 0;
}

const platform_ops *platform_current(void) { return current; }

int plat_open(const char *path, int flags, mode_t mode)
{
    return current->open ? current->open(path, flags, mode) : unsupported();
}

int plat_close(int fd) { return current->close ? current->close(fd) : unsupported(); }

ssize_t plat_read(int fd, void *buf, size_t len)
{
    return current->read ? current->read(fd, buf, len) : unsupported();
}

ssize_t plat_write(int fd, const void *buf, size_t len)
{
    return current->write ? current->write(fd, buf, len) : unsupported();
}

int plat_ioctl(int fd, unsigned long request, void *arg)
{
    return current->ioctl ? current->ioctl(fd, request, arg) : unsupported();
}

void *plat_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
    if (!current->mmap) {
        errno = ENOSYS;
        return reinterpret_cast<void *>(-1);
    }
    return current->mmap(addr, len, prot, flags, fd, offset);
}

int plat_munmap(void *addr, size_t len)
{
    return current->munmap ? current->munmap(addr, len) : unsupported();
}

int plat_map_path(const char *path, char *out, size_t out_len)
{
    return current->map_path ? current->map_path(path, out, out_len) : unsupported();
}

FILE *plat_fopen(const char *path, const char *mode)
{
    char host[PATH_MAX];
    if (plat_map_path(path, host, sizeof host) != 0)
        return nullptr;
    return fopen(host, mode);
}

int plat_system(const char *command) { return current->shell ? current->shell(command) : unsupported(); }

FILE *plat_popen(const char *command, const char *mode)
{
    if (!current->popen) {
        errno = ENOSYS;
        return nullptr;
    }
    return current->popen(command, mode);
}

int plat_pclose(FILE *stream) { return current->pclose ? current->pclose(stream) : unsupported(); }

key_t plat_ipc_key(key_t key) { return current->ipc_key ? current->ipc_key(key) : key; }

int plat_clock_gettime(clockid_t clock, struct timespec *ts)
{
    return current->clock_gettime ? current->clock_gettime(clock, ts) : unsupported();
}

time_t plat_time(time_t *out)
{
    struct timespec ts {};
    if (plat_clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return static_cast<time_t>(-1);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}

int plat_gettimeofday(struct timeval *tv)
{
    struct timespec ts {};
    if (plat_clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

int plat_set_wall_clock(const struct timespec *ts)
{
    return current->set_wall_clock ? current->set_wall_clock(ts) : unsupported();
}

int plat_board_dark(void) { return current->board_dark ? current->board_dark() : 0; }

int plat_orderly_stop_signals(void)
{
    return current->orderly_stop_signals ? current->orderly_stop_signals() : 0;
}
