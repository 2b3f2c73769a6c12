/*
 * Routes the plat_ calls to the row of function pointers of the backend in use. The registered
 * rows are kept in one table, and an atomic pointer holds the chosen one. platform_select sets
 * that pointer; otherwise the first call that needs a backend sets it to the build's default, and
 * it stays until the next select. A library's row must therefore be registered before that first
 * call to be picked as the default. Entries a row leaves null are answered here, mostly with
 * ENOSYS.
 */
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform_rows.h"

namespace {

platform_rows<platform_ops, &platform_ops::name> backends{&platform_device_ops};

// Every entry null: what a program gets when its default backend is not linked in.
const platform_ops no_backend = {.name = "none"};

// Null until the first use or a platform_select. Atomic because threads may make their first
// platform call at the same time.
std::atomic<const platform_ops *> chosen{nullptr};

// Never returns null, so callers can read an entry without testing the row. With the default
// missing, the program runs on and its calls fail one by one with ENOSYS.
const platform_ops *default_backend()
{
    if (const platform_ops *ops = backends.find(PLATFORM_DEFAULT_BACKEND))
        return ops;
    fprintf(stderr, "platform: the \"%s\" backend is not linked into this program\n",
            PLATFORM_DEFAULT_BACKEND);
    return &no_backend;
}

// Resolved on first use, so rows registered during start-up are all there.
const platform_ops *backend()
{
    const platform_ops *ops = chosen.load(std::memory_order_acquire);
    if (ops)
        return ops;
    const platform_ops *fallback = default_backend();
    // ops is null here, so the exchange succeeds only if no other thread has chosen in the
    // meantime. On failure it loads the other thread's choice into ops, and that is returned; a
    // concurrent platform_select is thus not overwritten by the default.
    return chosen.compare_exchange_strong(ops, fallback, std::memory_order_acq_rel) ? fallback : ops;
}

// Runs the backend's entry, or fails with ENOSYS where it has none.
template <class R, class... Params, class... Args>
R call(R (*platform_ops::*entry)(Params...), Args... args)
{
    R (*fn)(Params...) = backend()->*entry;
    if (!fn) {
        errno = ENOSYS;
        // Suits the integer results. For a FILE pointer it would not be the null that callers test
        // for, so plat_fopen and plat_popen check their entries themselves.
        return R(-1);
    }
    return fn(args...);
}

}  // namespace

// The size of a string literal counts its closing zero, so an empty name has size 1 and stops the
// build.
static_assert(sizeof(PLATFORM_DEFAULT_BACKEND) > 1, "a default backend must be named");

int platform_register(const platform_ops *ops) { return backends.add(ops); }

// An unknown name leaves the earlier choice in force.
int platform_select(const char *name)
{
    const platform_ops *ops = backends.find(name);
    if (!ops) {
        errno = EINVAL;
        return -1;
    }
    // Pairs with the acquire load in backend(), so a thread that sees the pointer also sees the
    // row behind it.
    chosen.store(ops, std::memory_order_release);
    return 0;
}

const platform_ops *platform_current(void) { return backend(); }

int plat_open(const char *path, int flags, mode_t mode)
{
    return call(&platform_ops::open, path, flags, mode);
}

int plat_close(int fd) { return call(&platform_ops::close, fd); }

ssize_t plat_read(int fd, void *buf, size_t len) { return call(&platform_ops::read, fd, buf, len); }

ssize_t plat_write(int fd, const void *buf, size_t len) { return call(&platform_ops::write, fd, buf, len); }

int plat_ioctl(int fd, unsigned long request, void *arg)
{
    return call(&platform_ops::ioctl, fd, request, arg);
}

void *plat_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
    const platform_ops *ops = backend();
    if (!ops->mmap) {
        errno = ENOSYS;
        // This is the value of MAP_FAILED, which callers of mmap() test for instead of null.
        return reinterpret_cast<void *>(-1);
    }
    return ops->mmap(addr, len, prot, flags, fd, offset);
}

int plat_munmap(void *addr, size_t len) { return call(&platform_ops::munmap, addr, len); }

// Has no result to carry an error, so a row without the entry gets a plain store in place of
// ENOSYS.
void plat_reg_write32(volatile uint32_t *reg, uint32_t value)
{
    const platform_ops *ops = backend();
    if (ops->reg_write32)
        ops->reg_write32(reg, value);
    else
        *reg = value;
}

int plat_map_path(const char *path, char *out, size_t out_len)
{
    return call(&platform_ops::map_path, path, out, out_len);
}

FILE *plat_fopen(const char *path, const char *mode)
{
    const platform_ops *ops = backend();
    if (!ops->fopen) {
        errno = ENOSYS;
        return nullptr;
    }
    return ops->fopen(path, mode);
}

int plat_system(const char *command) { return call(&platform_ops::shell, command); }

FILE *plat_popen(const char *command, const char *mode)
{
    const platform_ops *ops = backend();
    if (!ops->popen) {
        errno = ENOSYS;
        return nullptr;
    }
    return ops->popen(command, mode);
}

int plat_pclose(FILE *stream) { return call(&platform_ops::pclose, stream); }

pid_t plat_spawn(const char *const argv[], int out_fd) { return call(&platform_ops::spawn, argv, out_fd); }

// A missing entry is no failure here: the key is used unchanged.
key_t plat_ipc_key(key_t key)
{
    const platform_ops *ops = backend();
    return ops->ipc_key ? ops->ipc_key(key) : key;
}

int plat_clock_gettime(clockid_t clock, struct timespec *ts)
{
    return call(&platform_ops::clock_gettime, clock, ts);
}

// Built on plat_clock_gettime, so it follows the backend's clock. On failure it returns -1 and
// leaves *out untouched.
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
    // Nanoseconds are cut down, not rounded: 1999999 becomes 1999 microseconds.
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

int plat_set_wall_clock(const struct timespec *ts) { return call(&platform_ops::set_wall_clock, ts); }

int plat_timerfd_settime(int fd, int flags, const struct itimerspec *value)
{
    return call(&platform_ops::timerfd_settime, fd, flags, value);
}

// A backend without the entry means "not dark", an ordinary answer, so errno is left alone.
// plat_orderly_stop_signals below does the same.
int plat_board_dark(void)
{
    const platform_ops *ops = backend();
    return ops->board_dark ? ops->board_dark() : 0;
}

int plat_orderly_stop_signals(void)
{
    const platform_ops *ops = backend();
    return ops->orderly_stop_signals ? ops->orderly_stop_signals() : 0;
}
