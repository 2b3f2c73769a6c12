// The factory test's GPS check: the receiver's line read sentence by
// sentence, and the board's clock set once from the first sentence that
// carries the time (UTC with the stored time zone, as the recorder sets
// it).
#pragma once

#include <termios.h>

#include <atomic>

#include "event/nmea/event.gps_line.h"
#include "event/nmea/event.nmea.h"

extern const char *const GPS_LINE_PATH;  // "/dev/ttyTCC1"

class ProductGps {
public:
    ProductGps();
    ~ProductGps();
    ProductGps(const ProductGps &) = delete;
    ProductGps &operator=(const ProductGps &) = delete;

    // Opens the line non-blocking, 9600 8N1 in line mode when it is a
    // terminal; false when it cannot be opened or set up.
    bool openGps();
    // Waits up to timeoutMs for bytes and takes what arrived; false when
    // the line is not open or fails.
    bool poll(int timeoutMs);
    bool clockSet() const { return clockSet_; }

private:
    void takeSentence();

    int fd_ = -1;
    termios saved_{};
    gps_parser_t parser_{};
    gps_line_t line_{};
    std::atomic<bool> clockSet_{false};
};
