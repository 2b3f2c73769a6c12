/*
 * Waits on the report device and a wake-up descriptor together and turns each raw report into
 * signals. The thread opens and grabs the device, reads until stopped or until an error, then
 * closes it. Other threads should end it through stop, which sets quit and makes the wake-up
 * descriptor readable. quit is never cleared, so an instance serves for one run.
 */
#include "device_one/reporter_ctrl.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "proto/report_bits.h"
#include "sysio/console.h"

namespace {

// What each bit does, in the order they are acted on.
enum class Action { LogOnly, SdEvent, GpsConnection, RearCamera, Navigation, GpsPower };

// The table order is the order of emission: a report with both rear camera bits signals insertion
// first and removal last.
const struct {
    uint32_t bit;
    const char *name;  // null: not logged
    Action action;
    bool value;
} kBits[] = {
    {REPORT_NOCAPTURE, "REPORT_NOCAPTURE", Action::LogOnly, false},
    {REPORT_RCAMINSERT, "REPORT_RCAMINSERT", Action::RearCamera, true},
    {REPORT_RCAMREMOVE, "REPORT_RCAMREMOVE", Action::RearCamera, false},
    {REPORT_SDEVENT, nullptr, Action::SdEvent, false},
    {REPORT_GPSCONN, "REPORT_GPSCONN", Action::GpsConnection, true},
    {REPORT_GPSDISCONN, "REPORT_GPSDISCONN", Action::GpsConnection, false},
    {REPORT_NAVIINDET, "REPORT_NAVIINDET", Action::Navigation, true},
    {REPORT_NAVIOUTDET, "REPORT_NAVIOUTDET", Action::Navigation, false},
    {REPORT_GPSPOWERON, nullptr, Action::GpsPower, true},
    {REPORT_GPSPOWEROFF, nullptr, Action::GpsPower, false},
};

}  // namespace

ReporterCtrl *ReporterCtrl::getInstance()
{
    static ReporterCtrl *instance = new ReporterCtrl();
    return instance;
}

ReporterCtrl::ReporterCtrl() : MMSThread("MMSThread", 0, true), wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (wake < 0)
        console_trace(name.c_str(), "ReporterCtrl", __LINE__, "no wake-up descriptor: %s", strerror(errno));
}

ReporterCtrl::~ReporterCtrl()
{
    if (device >= 0)
        plat_close(device);
    if (wake >= 0)
        close(wake);
}

bool ReporterCtrl::ReporterOpen()
{
    device = plat_open(REPORT_DEVICE_PATH, O_RDWR);
    if (device < 0) {
        console_trace(name.c_str(), "ReporterOpen", __LINE__, "could not open device: %s", strerror(errno));
        return false;
    }
    // The grab keeps the events from other readers of the device. Without it the device is given
    // up, and device returns to -1 so that it is not closed a second time.
    if (plat_ioctl(device, EVIOCGRAB, reinterpret_cast<void *>(1)) != 0) {
        console_trace(name.c_str(), "ReporterOpen", __LINE__, "could not grab device: %s", strerror(errno));
        plat_close(device);
        device = -1;
        return false;
    }
    return true;
}

void ReporterCtrl::dispatch(uint32_t bits)
{
    // One report may carry several bits, so the loop goes through the whole table instead of
    // stopping at the first match.
    for (const auto &entry : kBits) {
        if (!(bits & entry.bit))
            continue;
        if (entry.name)
            console_trace(name.c_str(), "threadMain", __LINE__, "%s", entry.name);
        switch (entry.action) {
        case Action::LogOnly: break;
        case Action::SdEvent: sdEvent.emit(); break;
        case Action::GpsConnection: gpsConnection.emit(entry.value); break;
        case Action::RearCamera: rearCamera.emit(entry.value); break;
        case Action::Navigation: navigation.emit(entry.value); break;
        case Action::GpsPower: gpsPower.emit(entry.value); break;
        }
    }
}

void ReporterCtrl::stop()
{
    // quit is set before the write, so the woken thread already sees it. The descriptor's count is
    // not read back, so it stays readable and a stop before the thread polls is not lost.
    quit = true;
    uint64_t one = 1;
    if (wake >= 0 && write(wake, &one, sizeof one) < 0)
        console_trace(name.c_str(), "stop", __LINE__, "wake-up: %s", strerror(errno));
}

void ReporterCtrl::readReports()
{
    pollfd watched[2] = {{device, POLLIN, 0}, {wake, POLLIN, 0}};
    while (!quit) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            console_trace(name.c_str(), "threadMain", __LINE__, "poll: %s", strerror(errno));
            return;
        }
        // Tested before the device, so a stop wins over a report waiting at the same time.
        if (watched[1].revents)
            return;
        if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
        if (!(watched[0].revents & POLLIN))
            continue;
        input_event event{};
        ssize_t got = plat_read(device, &event, sizeof event);
        // An interrupted or empty read is no fault; polling simply resumes.
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got == 0)
            continue;
        // The input layer hands over whole events, so a partial one is treated like a read error
        // and ends the loop.
        if (got != ssize_t(sizeof event)) {
            console_trace(name.c_str(), "threadMain", __LINE__, "report read: %s",
                          got < 0 ? strerror(errno) : "short record");
            return;
        }
        // quit is tested again because stop may have come during the read; the report is then
        // dropped.
        if (event.type == EV_MSC && event.code == MSC_RAW && !quit)
            dispatch(uint32_t(event.value));
    }
}

void ReporterCtrl::threadMain()
{
    // Without a wake-up descriptor the endless poll could not be interrupted by stop, so nothing
    // is read and the device is closed again.
    if (ReporterOpen() && wake >= 0)
        readReports();
    quit = true;
    if (device >= 0) {
        plat_close(device);
        device = -1;
    }
}
