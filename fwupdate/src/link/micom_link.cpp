/*
 * Keeps a serial line polled: run() opens the port, sends a poll, then alternates between
 * receive() and serial_tx(), reopening the port after a line error. receive() collects bytes until
 * whole frames can be taken out, and its Pass result decides whether the next poll is due. Setting
 * stopped_ ends both the main loop and the open retries.
 */
#include "link/micom_link.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mms/mmstools.h"
#include "platform/platform.h"
#include "sysio/console.h"

namespace {

constexpr size_t kReadBlock = 64;

}  // namespace

bool MicomLink::openLine(const char *path, const char *what)
{
    while (!stopped_) {
        int fd = port_.open(path, B19200);
        TRACE("SysCtrl", "%s (%s) Port = %d", what, path, fd);
        if (fd >= 0)
            return true;
        msleep(kOpenRetryMs);
    }
    // Reached only when a stop was asked for; a port that fails to open is retried until then.
    return false;
}

void MicomLink::reopen(const char *path)
{
    port_.Close();
    // Drops a half-received frame so its bytes are not joined to those of the new connection.
    rx_ = M3RxBuffer();
    if (openLine(path, "Try ReOpen Serial"))
        reopenPending_ = false;
}

MicomLink::Pass MicomLink::receive()
{
    int fd = port_.descriptor();
    int ready = port_.waitInput(kWaitSeconds);
    if (ready < 0 && errno != EINTR) {
        TRACE("SysCtrl", "SERIAL SELECT ERROR =========================>>>>> %s", strerror(errno));
        return Pass::LineError;
    }
    if (ready < 0)
        return Pass::Piece;
    if (ready == 0) {
        // The pieces of one answer come within milliseconds of each other.
        rx_ = M3RxBuffer();
        return Pass::Silence;
    }
    uint8_t block[kReadBlock];
    port_.portMutex().lock();
    ssize_t count = plat_read(fd, block, sizeof block);
    // Saved at once, because the unlock may change errno.
    int readErrno = errno;
    port_.portMutex().unlock();
    if (count < 0 && (readErrno == EAGAIN || readErrno == EINTR))
        return Pass::Piece;
    if (count <= 0) {
        TRACE("SysCtrl", "read error: %s", count == 0 ? "end of line" : strerror(readErrno));
        return Pass::LineError;
    }
    if (!rx_.append(block, size_t(count)))
        rx_ = M3RxBuffer();
    Pass pass = Pass::Piece;
    // One read can complete several frames; rxFrame_ keeps the last, and a single poll follows
    // them all.
    while (rx_.nextFrame(rxFrame_)) {
        framesReceived_++;
        pass = Pass::Answer;
    }
    return pass;
}

void MicomLink::run(const char *path)
{
    if (!openLine(path, "Open Serial"))
        return;
    serial_tx(M3_CMD_POLL, 0);
    while (!stopped_) {
        Pass pass = receive();
        if (pass == Pass::LineError) {
            // Set before the port closes, so serial_tx() sends nothing until the reopen succeeds.
            reopenPending_ = true;
            reopen(path);
        }
        // A poll follows each answer at once, or a second of silence; a
        // piece of an answer waits for the rest.
        if (pass != Pass::Piece)
            serial_tx(M3_CMD_POLL, 0);
    }
}

void MicomLink::serial_tx(uint8_t command, uint8_t value)
{
    if (port_.descriptor() < 0 || reopenPending_)
        return;
    if (command == M3_CMD_RESET || command == M3_CMD_POWEROFF) {
        // The mute and its wait come before the lock, so reads are not held up meanwhile.
        mute_();
        msleep(kBeforeResetMs);
    }
    port_.portMutex().lock();
    m3_encode_command({command, value}, txFrame_);
    // The lock spans the whole frame, so the bytes of two senders cannot mix despite the pauses.
    for (uint8_t byte : txFrame_) {
        plat_write(port_.descriptor(), &byte, 1);
        usleep(kBytePauseUs);
    }
    port_.portMutex().unlock();
}
