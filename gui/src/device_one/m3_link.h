// The receive loop of the micro controller's line: opens the port, greets
// the controller, cuts status frames out of what arrives, runs the owner's
// checks once per pass and polls about once a second.
#pragma once

#include <cstdint>

#include "m3/m3_frames.h"
#include "m3/m3_rx_buffer.h"
#include "m3/m3_serial.h"

class M3LinkClient {
public:
    virtual ~M3LinkClient() = default;
    // The loop runs while this holds.
    virtual bool linkRunning() = 0;
    // One status frame in arrival order; true when the next poll may go out.
    virtual bool onStatusFrame(const uint8_t frame[M3_STATUS_FRAME_SIZE]) = 0;
    // Once per pass, after the frames of the pass.
    virtual void onLinkPass() = 0;
    // The frame that opens the line, and the one sent once a second (and
    // after a resynchronisation byte).
    virtual M3CmdFrame greetingFrame() { return {M3_CMD_START, M3_START_ARGUMENT}; }
    virtual M3CmdFrame pollFrame() { return {M3_CMD_POLL, 0}; }
};

// Milliseconds since a getMTimeStamp() stamp, across its wrap.
unsigned m3_ms_since(unsigned stamp);

class M3Link {
public:
    static constexpr int kSelectTimeoutSeconds = 5;
    static constexpr unsigned kPollPeriodMs = 1000;
    static constexpr unsigned kOpenRetryMs = 500;
    static constexpr int kMaxFailedScans = 3;
    static constexpr int kMaxTimeouts = 10;

    M3Link(M3Serial &port, M3LinkClient &client) : port_(port), client_(client) {}

    // Runs until the client stops it; the port stays open afterwards.
    void run(const char *path);

private:
    bool openPort(const char *path);
    void send(const M3CmdFrame &frame);
    // Waits for and handles what arrives; true when a poll is due.
    bool receive();
    bool takeBytes(const uint8_t *bytes, size_t count);

    M3Serial &port_;
    M3LinkClient &client_;
    M3RxBuffer buffer_;
    int timeouts_ = 0;
};
