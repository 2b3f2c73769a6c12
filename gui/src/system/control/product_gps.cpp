/*
 * Reads the GPS receiver's serial line and sets the system clock once from the first usable time
 * sentence. openGps() has to succeed before poll() does anything; poll() then collects bytes in
 * line_ and passes each complete sentence to takeSentence(). Once clockSet_ is true, later
 * sentences are still parsed but leave the clock alone.
 */
#include "system/control/product_gps.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/platform.h"
#include "sysio/console.h"

const char *const GPS_LINE_PATH = "/dev/ttyTCC1";

namespace {

constexpr const char *kObject = "ProductCtrl";

// The factory test sets the clock to the factory's own local time,
// whatever zone the device has stored.
constexpr int64_t kFactoryClockOffsetS = 32400;

}  // namespace

ProductGps::ProductGps() { gps_line_clear(&line_); }

ProductGps::~ProductGps()
{
    if (fd_ >= 0)
        plat_close(fd_);
}

bool ProductGps::openGps()
{
    fd_ = plat_open(GPS_LINE_PATH, O_RDWR | O_NONBLOCK);
    if (fd_ < 0)
        return false;
    if (plat_ioctl(fd_, TCGETS, &saved_) != 0)
        return true;  // not a terminal: taken as it is
    INFO("setting speed B9600, 8 bits, no parity");
    termios line = saved_;
    line.c_cflag = B9600 | CS8 | CREAD | CLOCAL;
    cfsetispeed(&line, B9600);
    cfsetospeed(&line, B9600);
    line.c_iflag = ICRNL | IGNPAR;
    line.c_oflag = 0;
    // Canonical mode makes the driver deliver whole lines, and ICRNL lets a carriage return end
    // one.
    line.c_lflag = ICANON;
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    plat_ioctl(fd_, TCFLSH, reinterpret_cast<void *>(TCIFLUSH));
    if (plat_ioctl(fd_, TCSETS, &line) != 0) {
        plat_close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

// Waits with poll() instead of spinning on the non-blocking line.
bool ProductGps::poll(int timeoutMs)
{
    if (fd_ < 0)
        return false;
    pollfd ready = {fd_, POLLIN, 0};
    int got = ::poll(&ready, 1, timeoutMs);
    // An interrupted wait is no failure; false is kept for errors after which the caller should
    // pause.
    if (got < 0)
        return errno == EINTR;
    if (got == 0)
        return true;
    char block[64];
    ssize_t count = plat_read(fd_, block, sizeof block);
    if (count < 0)
        return errno == EAGAIN || errno == EINTR;
    for (ssize_t i = 0; i < count; i++)
        if (gps_line_feed(&line_, block[i]))
            takeSentence();
    return true;
}

void ProductGps::takeSentence()
{
    uint32_t mask = nmea_parse_with(nmea_phrases_dashui, line_.text, &parser_);
    // Cleared before the early returns so that the next sentence always starts on an empty line.
    gps_line_clear(&line_);
    if (!(mask & NMEA_TIME) || clockSet_)
        return;
    int64_t utc = nmea_mkgmtime(&parser_.utc);
    if (utc < 0) {
        console_trace(kObject, "gps_poll", __LINE__, "mktime() Error");
        return;
    }
    // The offset is nine hours: 03:00:00 UTC sets the clock to 12:00:00.
    timespec clock = {time_t(utc + kFactoryClockOffsetS), 0};
    if (plat_set_wall_clock(&clock) != 0) {
        console_trace(kObject, "gps_poll", __LINE__, "clock not set");
        return;
    }
    plat_system("/sbin/hwclock -wu\n");
    // Reached only after the clock was set, so any failure above is tried again with the next time
    // sentence.
    clockSet_ = true;
}
