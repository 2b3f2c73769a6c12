// Sim backend: device nodes the board simulates are served in-process,
// everything else is a file under the device root; shell commands and the
// wall clock belong to the board, never to the host.  Linked into sim
// builds and the tests, it registers itself as the "sim" row.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>

#include "sim/card_device.h"
#include "sim/mcu_device.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"
#include "sim/sim_device.h"
#include "sim/sim_root.h"
#include "sim/sim_programs.h"
#include "sim/sim_shell.h"

namespace {

struct open_device {
    const sim_device_ops *ops;
    void *handle;
};

std::mutex table_lock;
std::unordered_map<int, open_device> open_devices;

bool find_open(int fd, open_device &out)
{
    std::lock_guard<std::mutex> hold(table_lock);
    auto found = open_devices.find(fd);
    if (found == open_devices.end())
        return false;
    out = found->second;
    return true;
}

int no_entry()
{
    errno = ENOTTY;
    return -1;
}

int sim_open(const char *path, int flags, mode_t mode)
{
    sim_board_attach();
    std::string normal;
    if (path[0] == '/' && sim_normalise(path, normal)) {
        if (const sim_device_ops *ops = sim_device_find(normal.c_str())) {
            void *handle = ops->open(normal.c_str(), flags);
            if (!handle)
                return -1;
            // A real descriptor number keeps the device's fd unique and
            // closable; a device that can be polled hands out its own.
            int fd = ops->poll_fd ? fcntl(ops->poll_fd(handle), F_DUPFD_CLOEXEC, 0) : eventfd(0, EFD_CLOEXEC);
            if (fd < 0) {
                ops->close(handle);
                return -1;
            }
            std::lock_guard<std::mutex> hold(table_lock);
            open_devices[fd] = {ops, handle};
            return fd;
        }
    }
    char host[PATH_MAX];
    if (sim_map_path(path, host, sizeof host) != 0)
        return -1;
    return ::open(host, flags, mode);
}

int sim_close(int fd)
{
    open_device dev{};
    if (find_open(fd, dev)) {
        {
            std::lock_guard<std::mutex> hold(table_lock);
            open_devices.erase(fd);
        }
        int result = dev.ops->close ? dev.ops->close(dev.handle) : 0;
        ::close(fd);
        return result;
    }
    return ::close(fd);
}

ssize_t sim_read(int fd, void *buf, size_t len)
{
    open_device dev{};
    if (find_open(fd, dev))
        return dev.ops->read ? dev.ops->read(dev.handle, buf, len) : no_entry();
    return ::read(fd, buf, len);
}

ssize_t sim_write(int fd, const void *buf, size_t len)
{
    open_device dev{};
    if (find_open(fd, dev))
        return dev.ops->write ? dev.ops->write(dev.handle, buf, len) : no_entry();
    return ::write(fd, buf, len);
}

int sim_ioctl(int fd, unsigned long request, void *arg)
{
    open_device dev{};
    if (find_open(fd, dev))
        return dev.ops->ioctl ? dev.ops->ioctl(dev.handle, request, arg) : no_entry();
    return ::ioctl(fd, request, arg);
}

void *sim_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
    open_device dev{};
    if (find_open(fd, dev)) {
        if (!dev.ops->mmap) {
            errno = ENODEV;
            return MAP_FAILED;
        }
        return dev.ops->mmap(dev.handle, len, prot, flags, offset);
    }
    return ::mmap(addr, len, prot, flags, fd, offset);
}

// Mappings of simulated devices are owned by their device; the device's
// munmap is asked first and the host's used when it does not know the area.
int sim_munmap(void *addr, size_t len)
{
    std::unordered_map<int, open_device> snapshot;
    {
        std::lock_guard<std::mutex> hold(table_lock);
        snapshot = open_devices;
    }
    for (const auto &entry : snapshot) {
        const open_device &dev = entry.second;
        if (dev.ops->munmap && dev.ops->munmap(dev.handle, addr, len) == 0)
            return 0;
    }
    return ::munmap(addr, len);
}

// A store into a register window a simulated device mapped: the device
// sees the write as the unit would.
void sim_reg_write32(volatile uint32_t *reg, uint32_t value)
{
    *reg = value;
    open_device watchers[4];
    size_t count = 0;
    {
        std::lock_guard<std::mutex> hold(table_lock);
        for (const auto &entry : open_devices)
            if (entry.second.ops->reg_written && count < std::size(watchers))
                watchers[count++] = entry.second;
    }
    for (size_t i = 0; i < count; i++)
        watchers[i].ops->reg_written(watchers[i].handle, reg, value);
}

// Files on the card are the simulated card's, so it can refuse writes
// the way a full card does.
FILE *sim_fopen(const char *path, const char *mode)
{
    char host[PATH_MAX];
    if (sim_map_path(path, host, sizeof host) != 0)
        return nullptr;
    std::string normal;
    if (path[0] == '/' && sim_normalise(path, normal) && normal.rfind("/mnt/SD0/", 0) == 0)
        return sim_card_fopen(host, mode);
    return ::fopen(host, mode);
}

key_t sim_ipc_key(key_t key)
{
    // Tests and parallel device roots keep their queues apart by an offset.
    const char *offset = getenv("SIM_IPC_KEY_OFFSET");
    return offset ? static_cast<key_t>(key + strtol(offset, nullptr, 0)) : key;
}

int sim_board_dark() { return sim_mcu_dark() ? 1 : 0; }

// Whoever runs the simulated board stops it with Ctrl-C or a kill.
int sim_orderly_stop_signals() { return 1; }

const platform_ops sim_ops = {
    .name = "sim",
    .open = sim_open,
    .close = sim_close,
    .read = sim_read,
    .write = sim_write,
    .ioctl = sim_ioctl,
    .mmap = sim_mmap,
    .munmap = sim_munmap,
    .reg_write32 = sim_reg_write32,
    .map_path = sim_map_path,
    .fopen = sim_fopen,
    .shell = sim_shell_run,
    .popen = sim_shell_popen,
    .pclose = sim_shell_pclose,
    .ipc_key = sim_ipc_key,
    .clock_gettime = sim_clock_gettime,
    .set_wall_clock = sim_clock_set_wall,
    .timerfd_settime = sim_clock_timerfd_settime,
    .board_dark = sim_board_dark,
    .orderly_stop_signals = sim_orderly_stop_signals,
    .spawn = sim_program_spawn,
};

[[maybe_unused]] const int registered = platform_register(&sim_ops);

}  // namespace
