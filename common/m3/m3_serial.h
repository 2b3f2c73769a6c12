// The port of the micro controller: one serial line, one mutex around every
// frame written.  Periodic polls only try the mutex and give up when a
// reset or power-off frame is being written; those two wait for it.
#pragma once

#include <termios.h>

#include <cstdint>

#include "m3/m3_frames.h"
#include "mms/mmstools.h"

extern const char *const M3_SERIAL_PATH;  // "/dev/ttyTCC2"

class M3Serial {
public:
    // Opens read-write and non-blocking, keeps the line's settings and
    // makes it raw 8N1 at the speed; the descriptor, or a negative value.
    int open(const char *path, speed_t speed);
    // Restores the kept settings and closes.
    void Close();

    // The polling send: skipped silently while the port is closed or its
    // mutex is held; 30 ms after each byte.
    void send(uint8_t command, uint8_t argument);
    // One byte outside any frame (the resynchronisation byte).
    void sendRaw(uint8_t byte);
    void M3Reset();
    void M3Poweroff();
    // The reset of the fatal-signal handler: no line, no pause, and it does
    // not wait for the mutex.
    void M3SignalReset();

    // Waits up to the seconds for input on the line: select()'s result.
    int waitInput(int seconds) const;

    int descriptor() const { return fd_; }
    MMSMutex &portMutex() { return mutex_; }

private:
    void writeFrame(const uint8_t *frame, unsigned pauseMicroseconds);
    void sendBlocking(uint8_t command, const char *label);

    MMSMutex mutex_;
    int fd_ = -1;
    termios saved_{};
    uint8_t tx_[M3_CMD_FRAME_SIZE]{};
};
