// The simulated display mux: the module's user-space build behind the
// board's device registry.
#include "sim/qv_mux_device.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "qv_mux/qv_mux_user.h"
#include "qv_mux/qv_mux_abi.h"
#include "sim/lcd_picture_file.h"
#include "sim/sim_board.h"
#include "sim/sim_device.h"
#include "sim/sim_journal.h"

namespace {

// Decides which calls a handle takes: mux serves ioctl and mmap, fbrefresh serves write and ioctl,
// proc serves read and write.
enum class node { mux, fbrefresh, proc };

// Holds no pointer to the module. Calls look it up afresh, so a handle kept open across a detach
// gets ENODEV, or reaches the next module attached.
struct open_file {
    node kind;
    long long pos = 0;
    // The refresh device of a mux another process of the board loaded:
    // requests are taken (the GUI's frames show either way) and journaled.
    bool elsewhere = false;
};

// Guards the module pointer and the mapped range, not the calls into the module.
std::mutex module_lock;
std::shared_ptr<qv_mux::QvMux> module;
// The area handed out by mmap, so munmap knows what is ours.
uint8_t *mapped_base = nullptr;
size_t mapped_len = 0;

// The returned copy keeps the module alive for the length of one call, even if a detach empties
// the global meanwhile, and the call itself runs without module_lock held.
std::shared_ptr<qv_mux::QvMux> loaded()
{
    std::lock_guard<std::mutex> hold(module_lock);
    return module;
}

open_file *file_of(void *handle) { return static_cast<open_file *>(handle); }

// Device calls return -1 with errno, like the system calls they stand for.
long as_syscall(long ret)
{
    // Counts and zero pass through; a result of -22 sets errno to 22 and returns -1.
    if (ret >= 0)
        return ret;
    errno = static_cast<int>(-ret);
    return -1;
}

void *open_node(const char *path, int)
{
    auto m = loaded();
    std::string p = path;
    // A path that is neither of the two devices is taken for the proc node, which fits the three
    // paths registered below.
    node kind = p == QV_MUX_DEV_PATH ? node::mux : p == QV_MUX_FBREFRESH_PATH ? node::fbrefresh : node::proc;
    // Covers a process that has no module of its own while the board lists the driver as loaded.
    // Without this case the open would fail with ENODEV.
    if (!m && kind == node::fbrefresh && sim_board_module_listed("qv_mux_drv.ko")) {
        sim_journal("fbrefresh: opened");
        return new open_file{kind, 0, true};
    }
    if (!m) {
        errno = ENODEV;
        return nullptr;
    }
    if (kind == node::mux)
        m->open_mux();
    else if (kind == node::fbrefresh)
        m->open_fbrefresh();
    return new open_file{kind};
}

int close_node(void *handle)
{
    delete file_of(handle);
    return 0;
}

ssize_t read_node(void *handle, void *buf, size_t len)
{
    auto m = loaded();
    if (!m || file_of(handle)->kind != node::proc) {
        errno = m ? EINVAL : ENODEV;
        return -1;
    }
    return as_syscall(m->proc_read(static_cast<char *>(buf), len, &file_of(handle)->pos));
}

ssize_t write_node(void *handle, const void *buf, size_t len)
{
    // Tested before the module lookup, because such a handle normally has no module in this
    // process. The full length is reported as written.
    if (file_of(handle)->elsewhere) {
        sim_journal_detail("fbrefresh: refresh");
        return static_cast<ssize_t>(len);
    }
    auto m = loaded();
    if (!m) {
        errno = ENODEV;
        return -1;
    }
    switch (file_of(handle)->kind) {
    case node::fbrefresh: return m->fbrefresh_write(len);
    case node::proc: return as_syscall(m->proc_write(static_cast<const char *>(buf), len));
    default: errno = EINVAL; return -1;
    }
}

int ioctl_node(void *handle, unsigned long request, void *arg)
{
    // Requests other than the two refresh switches also succeed, but leave no journal line.
    if (file_of(handle)->elsewhere) {
        if (request == IOCTL_SET_FBREFRESH_ON || request == IOCTL_SET_FBREFRESH_OFF)
            sim_journal("fbrefresh: continuous %s", request == IOCTL_SET_FBREFRESH_ON ? "on" : "off");
        return 0;
    }
    auto m = loaded();
    if (!m) {
        errno = ENODEV;
        return -1;
    }
    unsigned int cmd = static_cast<unsigned int>(request);
    switch (file_of(handle)->kind) {
    case node::mux: return static_cast<int>(as_syscall(m->ioctl(cmd, arg)));
    case node::fbrefresh: return static_cast<int>(m->fbrefresh_ioctl(cmd));
    default: errno = ENOTTY; return -1;
    }
}

void *mmap_node(void *handle, size_t len, int, int, off_t)
{
    auto m = loaded();
    if (!m || file_of(handle)->kind != node::mux) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    int err = 0;
    void *p = m->mmap(len, &err);
    if (!p) {
        // The module reports its error as a negative number, while errno takes it positive.
        errno = -err;
        return MAP_FAILED;
    }
    std::lock_guard<std::mutex> hold(module_lock);
    mapped_base = static_cast<uint8_t *>(p);
    // Keeps the longest length seen since attaching: after requests for 8192 and then 4096 bytes
    // it stays 8192.
    mapped_len = std::max(mapped_len, len);
    return p;
}

// Unmaps nothing. It just checks that the address lies within the area handed out, which stays in
// place, and answers EINVAL for any other address.
int munmap_node(void *, void *addr, size_t)
{
    std::lock_guard<std::mutex> hold(module_lock);
    uint8_t *a = static_cast<uint8_t *>(addr);
    if (mapped_base && a >= mapped_base && a < mapped_base + mapped_len)
        return 0;
    errno = EINVAL;
    return -1;
}

const sim_device_ops qv_mux_ops = {open_node,  close_node, read_node,  write_node,
                                   ioctl_node, mmap_node,  munmap_node};

}  // namespace

// A path that is already taken is reported on stderr, and the remaining paths are still
// registered.
void sim_qv_mux_register()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        for (const char *path : {QV_MUX_DEV_PATH, QV_MUX_FBREFRESH_PATH, QV_MUX_PROC_PATH})
            if (sim_device_register(path, &qv_mux_ops) != 0)
                std::fprintf(stderr, "qv_mux: %s is already served\n", path);
    });
}

int sim_qv_mux_attach(int lcd_width, int lcd_height, int cvbs_gui)
{
    sim_qv_mux_register();
    static std::once_flag detach_at_exit;
    // The module's threads must stop before the process's objects go.
    std::call_once(detach_at_exit, [] { atexit(sim_qv_mux_detach); });
    std::lock_guard<std::mutex> hold(module_lock);
    // One module per process: a second attach fails until the first is detached.
    if (module)
        return -1;
    qv_mux::Options opt;
    opt.lcd_width = lcd_width;
    opt.lcd_height = lcd_height;
    opt.cvbs_gui = cvbs_gui;
    opt.build = qv_mux::Build::B1080;
    opt.real_time = true;
    auto m = std::make_shared<qv_mux::QvMux>(opt);
    m->set_log_sink([](int level, const std::string &line) {
        if (level <= 3)
            std::fprintf(stderr, "[qv_mux] %s", line.c_str());
    });
    // start is tried only after load succeeds. The global is set after both, so device calls
    // cannot meet a module that is half started.
    if (m->load() != 0 || m->start() != 0)
        return -1;
    module = std::move(m);
    // Forgets the range of an earlier module, so an address from it no longer passes munmap_node.
    mapped_base = nullptr;
    mapped_len = 0;
    // module_lock is still held here, so the new thread's first request for a picture waits until
    // this function returns.
    sim_lcd_publisher_start();
    return 0;
}

// Also runs at process exit; a repeated call finds no module and does nothing more.
void sim_qv_mux_detach()
{
    // Comes before module_lock is taken: this waits for the publisher's thread, which takes that
    // lock to fetch a picture.
    sim_lcd_publisher_stop();
    std::shared_ptr<qv_mux::QvMux> m;
    {
        std::lock_guard<std::mutex> hold(module_lock);
        // The swap hides the module from new calls, and unload then runs with the lock released.
        m.swap(module);
    }
    if (m)
        m->unload();
}

// False without a module as well as when the module refuses the frame.
bool sim_qv_mux_push_frame(int channel, const uint8_t *yuv420, int width, int height)
{
    auto m = loaded();
    return m && m->push_frame(channel, yuv420, width, height);
}

bool sim_qv_mux_push_still(int channel, const uint8_t *yuv420, int width, int height)
{
    auto m = loaded();
    return m && m->push_still(channel, yuv420, width, height);
}

bool sim_qv_mux_lcd_picture(std::vector<uint8_t> &rgb, int &width, int &height)
{
    auto m = loaded();
    return m && m->lcd_picture(rgb, width, height);
}
