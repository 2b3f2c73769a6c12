/*
 * Gives the board its own wall clock as a signed nanosecond offset from the host's CLOCK_REALTIME,
 * kept in a file under the simulator root. Reading the clock adds the offset and arming an
 * absolute timer subtracts it, so both agree on the time. The offset is read from the file at each
 * use, so a change made by one process reaches the others that share the root. Without a root the
 * offset is 0 and setting the clock fails with EPERM.
 */
#include "sim/sim_clock.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "devices/switch_file.h"
#include "sim/sim_journal.h"
#include "sim/sim_root.h"

namespace {

constexpr const char *OFFSET_SWITCH = "/sim/wallclock_offset";

std::string offset_file() { return sim_root() + OFFSET_SWITCH; }

// Offset of the board's wall clock from the host's, in nanoseconds.
long long read_offset()
{
    if (sim_root().empty())
        return 0;
    FILE *file = fopen(offset_file().c_str(), "r");
    if (!file)
        return 0;
    long long offset = 0;
    if (fscanf(file, "%lld", &offset) != 1)
        offset = 0;
    fclose(file);
    return offset;
}

long long to_ns(const struct timespec &ts) { return ts.tv_sec * 1000000000LL + ts.tv_nsec; }

int write_offset(long long offset_ns)
{
    return switch_file_write(OFFSET_SWITCH, (std::to_string(offset_ns) + "\n").c_str());
}

}  // namespace

int sim_clock_gettime(clockid_t clock, struct timespec *ts)
{
    if (clock_gettime(clock, ts) != 0)
        return -1;
    // Clocks such as CLOCK_MONOTONIC pass through unshifted.
    if (clock != CLOCK_REALTIME)
        return 0;
    long long now = to_ns(*ts) + read_offset();
    ts->tv_sec = static_cast<time_t>(now / 1000000000LL);
    ts->tv_nsec = static_cast<long>(now % 1000000000LL);
    return 0;
}

int sim_clock_set_wall(const struct timespec *ts)
{
    if (sim_root().empty()) {
        errno = EPERM;
        return -1;
    }
    struct timespec host {};
    clock_gettime(CLOCK_REALTIME, &host);
    // Storing the difference keeps the board's clock running: set to 100 s while the host is at
    // 160 s, the offset is -60 s, and at host 170 s the board reads 110 s.
    if (write_offset(to_ns(*ts) - to_ns(host)) != 0)
        return -1;
    sim_journal("clock: wall clock set to %ld", static_cast<long>(ts->tv_sec));
    return 0;
}

int sim_clock_power_on(long zone_offset_s)
{
    if (sim_root().empty()) {
        errno = EPERM;
        return -1;
    }
    // An offset file already there wins, so the zone offset seeds a new root and a later power-on
    // keeps a clock that was set.
    if (access(offset_file().c_str(), F_OK) == 0)
        return 0;
    return write_offset(zone_offset_s * 1000000000LL);
}

int sim_clock_timerfd_settime(int fd, int flags, const struct itimerspec *value)
{
    struct itimerspec host = *value;
    // An it_value of zero disarms the timer and has to stay zero; relative times need no shift.
    if ((flags & TFD_TIMER_ABSTIME) && (value->it_value.tv_sec || value->it_value.tv_nsec)) {
        const long long at = to_ns(value->it_value) - read_offset();
        host.it_value = {static_cast<time_t>(at / 1000000000LL), static_cast<long>(at % 1000000000LL)};
    }
    return timerfd_settime(fd, flags, &host, nullptr);
}

int sim_hwclock_write()
{
    struct timespec now {};
    if (sim_root().empty() || sim_clock_gettime(CLOCK_REALTIME, &now) != 0)
        return -1;
    FILE *file = fopen((sim_root() + "/sim/hwclock").c_str(), "w");
    if (!file)
        return -1;
    fprintf(file, "%ld\n", static_cast<long>(now.tv_sec));
    if (fclose(file) != 0)
        return -1;
    sim_journal("clock: hardware clock set to %ld", static_cast<long>(now.tv_sec));
    return 0;
}
