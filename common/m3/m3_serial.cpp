#include "m3/m3_serial.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "sysio/console.h"

const char *const M3_SERIAL_PATH = "/dev/ttyTCC2";

namespace {

constexpr unsigned kPollBytePauseMs = 30;
constexpr unsigned kQuietBeforeFrameMs = 50;

}  // namespace

int M3Serial::open(const char *path, speed_t speed)
{
    int fd = plat_open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fd;
    fd_ = fd;
    plat_ioctl(fd_, TCGETS, &saved_);
    termios raw{};
    raw.c_cflag = speed | CS8 | CREAD | CLOCAL;
    cfsetispeed(&raw, speed);
    cfsetospeed(&raw, speed);
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VMIN] = 1;
    plat_ioctl(fd_, TCFLSH, reinterpret_cast<void *>(TCIFLUSH));
    plat_ioctl(fd_, TCFLSH, reinterpret_cast<void *>(TCIOFLUSH));
    if (plat_ioctl(fd_, TCSETS, &raw) != 0)
        ERROR_LINE("cannot set up %s: %s", path, strerror(errno));
    return fd_;
}

int M3Serial::waitInput(int seconds) const
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd_, &readable);
    // Armed before every call: select() leaves the time-out it was given
    // spent, and a spent one would turn the wait into a busy loop.
    timeval timeout{seconds, 0};
    return select(fd_ + 1, &readable, nullptr, nullptr, &timeout);
}

void M3Serial::Close()
{
    if (fd_ < 0)
        return;
    plat_ioctl(fd_, TCSETS, &saved_);
    if (plat_close(fd_) == 0)
        INFO("Close Success");
    else
        ERROR_LINE("Error Closing M3 Serial : %s", strerror(errno));
    fd_ = -1;
}

void M3Serial::writeFrame(const uint8_t *frame, unsigned pauseMicroseconds)
{
    for (size_t i = 0; i < M3_CMD_FRAME_SIZE; i++) {
        if (plat_write(fd_, frame + i, 1) != 1)
            TRACE("M3Serial", "write of byte %zu failed: %s", i, strerror(errno));
        usleep(pauseMicroseconds);
    }
}

void M3Serial::send(uint8_t command, uint8_t argument)
{
    if (fd_ < 0 || mutex_.trylock() != 0)
        return;
    m3_encode_command({command, argument}, tx_);
    writeFrame(tx_, kPollBytePauseMs * 1000);
    mutex_.unlock();
}

void M3Serial::sendRaw(uint8_t byte)
{
    if (fd_ >= 0)
        plat_write(fd_, &byte, 1);
}

void M3Serial::sendBlocking(uint8_t command, const char *label)
{
    uint8_t frame[M3_CMD_FRAME_SIZE];
    m3_encode_command({command, 0}, frame);
    ERROR_LINE("%s TX :: [%02X] [%02X] [%02X] %02X]", label, frame[0], frame[1], frame[2], frame[3]);
    if (fd_ < 0)
        return;
    mutex_.lock();
    msleep(kQuietBeforeFrameMs);
    memcpy(tx_, frame, sizeof frame);
    writeFrame(tx_, 1);
    mutex_.unlock();
}

void M3Serial::M3Reset() { sendBlocking(M3_CMD_RESET, "RESET"); }

void M3Serial::M3Poweroff() { sendBlocking(M3_CMD_POWEROFF, "POWEROFF"); }

void M3Serial::M3SignalReset()
{
    // From the fatal-signal handler: no console line and no waiting.  The
    // signal may have cut a frame short on this very thread, or a thread
    // that holds the mutex may never run again; the reset goes out anyway.
    if (fd_ < 0)
        return;
    uint8_t frame[M3_CMD_FRAME_SIZE];
    m3_encode_command({M3_CMD_RESET, 0}, frame);
    bool locked = mutex_.trylock() == 0;
    for (uint8_t byte : frame)
        plat_write(fd_, &byte, 1);
    if (locked)
        mutex_.unlock();
}
