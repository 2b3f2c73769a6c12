// The updater's line to the micro controller: a keep-alive poll about once
// a second, answers drained and cut into status frames (never acted on),
// and the reset frame at the end of a run.  Only a real select or read
// error reopens the line; while it is being reopened nothing is sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "m3/m3_frames.h"
#include "m3/m3_rx_buffer.h"
#include "m3/m3_serial.h"

class MicomLink {
public:
    static constexpr unsigned kOpenRetryMs = 500;
    static constexpr int kWaitSeconds = 1;
    static constexpr unsigned kBeforeResetMs = 250;
    static constexpr unsigned kBytePauseUs = 1;

    // mute runs before a reset or power-off frame (the speaker goes quiet
    // before the board does).
    explicit MicomLink(std::function<void()> mute) : mute_(std::move(mute)) {}

    // The link thread's body: opens the line (retrying), polls, then waits
    // for answers and polls again, until stop().
    void run(const char *path);
    void stop() { stopped_ = true; }

    // Sends one command frame {0x32, command, value, sum} whole under the
    // line's mutex; nothing while the line is closed or being reopened.
    void serial_tx(uint8_t command, uint8_t value);

    int fd() const { return port_.descriptor(); }
    bool reopenPending() const { return reopenPending_; }
    // Status frames cut out of the answers so far.
    unsigned framesReceived() const { return framesReceived_; }

private:
    bool openLine(const char *path, const char *what);
    void reopen(const char *path);
    enum class Pass { Silence, Piece, Answer, LineError };
    // One wait for input and what it brought.
    Pass receive();

    std::function<void()> mute_;
    M3Serial port_;
    M3RxBuffer rx_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> reopenPending_{false};
    std::atomic<unsigned> framesReceived_{0};
    uint8_t rxFrame_[M3_STATUS_FRAME_SIZE]{};
    uint8_t txFrame_[M3_CMD_FRAME_SIZE]{};
};
