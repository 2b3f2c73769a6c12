/*
 * Plays an input device whose events travel through a FIFO in the device root. sim_report_send
 * writes a report as a pair of events into it, and the device calls read them out again, so sender
 * and reader may be different processes. The exclusive grab is kept in this process's memory under
 * a mutex, and therefore holds between handles of one process.
 */
#include "sim/report_device.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "proto/report_bits.h"
#include "sim/sim_device.h"
#include "sim/sim_journal.h"
#include "sim/sim_root.h"

namespace {

struct report_open {
    int fifo;
    bool grabbed;
};

std::mutex grab_lock;
// The handle that owns the grab, or null. It is compared by address, so a handle must give it up
// before being deleted.
report_open *grab_holder = nullptr;

std::string fifo_path() { return sim_root() + "/sim/report.fifo"; }

// A FIFO left by an earlier open or run is used again.
bool make_fifo() { return mkfifo(fifo_path().c_str(), 0644) == 0 || errno == EEXIST; }

void *report_open_node(const char *, int)
{
    // Read and write: the FIFO never reads as ended while no report is
    // being written, as an input device stays open without events.
    int fifo = make_fifo() ? open(fifo_path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fifo < 0)
        return nullptr;
    return new report_open{fifo, false};
}

void release_grab(report_open *r)
{
    std::lock_guard<std::mutex> hold(grab_lock);
    // A handle without the grab can be closed without taking it from its owner.
    if (grab_holder == r)
        grab_holder = nullptr;
    r->grabbed = false;
}

int report_close(void *handle)
{
    auto *r = static_cast<report_open *>(handle);
    // Has to come before the delete, or grab_holder would keep a dead address and later grabs
    // would fail with EBUSY.
    release_grab(r);
    close(r->fifo);
    delete r;
    return 0;
}

// Whole records only; none waiting reads as EAGAIN (the reader polls).
ssize_t report_read(void *handle, void *buf, size_t len)
{
    auto *r = static_cast<report_open *>(handle);
    // A smaller buffer would round down to a read of 0 bytes, which looks like the end of the
    // file.
    if (len < sizeof(input_event)) {
        errno = EINVAL;
        return -1;
    }
    return read(r->fifo, buf, len - len % sizeof(input_event));
}

int report_ioctl(void *handle, unsigned long request, void *arg)
{
    auto *r = static_cast<report_open *>(handle);
    if (request != EVIOCGRAB) {
        errno = ENOTTY;
        return -1;
    }
    // The argument is a number carried as a pointer, and zero releases. release_grab locks
    // grab_lock itself, so this branch must finish before the lock below is taken.
    if (arg == nullptr) {
        release_grab(r);
        return 0;
    }
    std::lock_guard<std::mutex> hold(grab_lock);
    // Grabbing again through the same handle succeeds.
    if (grab_holder && grab_holder != r) {
        errno = EBUSY;
        return -1;
    }
    grab_holder = r;
    r->grabbed = true;
    sim_journal("report: grabbed");
    return 0;
}

// Polling works on the FIFO itself, which turns readable when a report arrives.
int report_poll_fd(void *handle) { return static_cast<report_open *>(handle)->fifo; }

const sim_device_ops report_ops = {report_open_node, report_close, report_read, nullptr,       report_ioctl,
                                   nullptr,          nullptr,      nullptr,     report_poll_fd};

input_event event_of(uint16_t type, uint16_t code, int32_t value)
{
    input_event e{};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    e.input_event_sec = now.tv_sec;
    e.input_event_usec = now.tv_nsec / 1000;
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

}  // namespace

void sim_report_attach()
{
    static std::once_flag attached;
    std::call_once(attached, [] { sim_device_register(REPORT_DEVICE_PATH, &report_ops); });
}

int sim_report_send(uint32_t bits)
{
    // Without O_CREAT a missing FIFO fails here, and with O_NONBLOCK so does one that nobody has
    // open for reading (ENXIO). A report is thus not stored for a later reader.
    int fifo = open(fifo_path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0)
        return -1;
    // One write: a report reaches the reader whole.
    input_event events[2] = {event_of(EV_MSC, MSC_RAW, static_cast<int32_t>(bits)),
                             event_of(EV_SYN, SYN_REPORT, 0)};
    ssize_t written = write(fifo, events, sizeof events);
    // Saved because close may overwrite errno.
    int error = errno;
    close(fifo);
    if (written != static_cast<ssize_t>(sizeof events)) {
        // A short write sets no errno of its own, so it is reported as EIO.
        errno = written < 0 ? error : EIO;
        return -1;
    }
    sim_journal("report: 0x%x", bits);
    return 0;
}
