/*
 * Runs the serial conversation with the controller on the calling thread: open, greet, then wait
 * for bytes, hand complete frames to the client and poll again. The client's answer to a frame can
 * hold back the next poll. Long silence or repeated failed scans trigger a resynchronisation byte
 * and an extra poll.
 */
#include "device_one/m3_link.h"

#include <termios.h>

#include <cerrno>
#include <cstring>

#include "mms/mmstools.h"
#include "platform/platform.h"
#include "sysio/console.h"

namespace {

constexpr unsigned kStampWrap = 1000000;
constexpr size_t kReadBlock = 64;
constexpr uint8_t kResyncByte = 0xFF;
constexpr unsigned kResyncPauseMs = 30;

}  // namespace

// Adding the wrap first keeps the difference positive: stamp 999900 and now 100 give 200 ms.
unsigned m3_ms_since(unsigned stamp) { return (getMTimeStamp() + kStampWrap - stamp) % kStampWrap; }

void M3Link::send(const M3CmdFrame &frame) { port_.send(frame.command, frame.argument); }

bool M3Link::openPort(const char *path)
{
    while (client_.linkRunning()) {
        if (port_.open(path, B19200) >= 0)
            return true;
        msleep(kOpenRetryMs);
    }
    return false;
}

bool M3Link::takeBytes(const uint8_t *bytes, size_t count)
{
    timeouts_ = 0;
    if (!buffer_.append(bytes, count)) {
        INFO("RX BUFFER IS FULL");
        return true;
    }
    bool poll = true;
    uint8_t frame[M3_STATUS_FRAME_SIZE];
    while (buffer_.nextFrame(frame))
        poll = client_.onStatusFrame(frame);
    return poll;
}

bool M3Link::receive()
{
    int fd = port_.descriptor();
    int ready = port_.waitInput(kSelectTimeoutSeconds);
    if (ready < 0) {
        if (errno != EINTR)
            INFO("SERIAL SELECT ERROR");
        return true;
    }
    if (ready == 0) {
        timeouts_++;
        INFO("SERIAL TIMEOUT");
        return true;
    }
    uint8_t block[kReadBlock]{};
    ssize_t count = plat_read(fd, block, sizeof block);
    if (count < 0) {
        INFO("M3 R-ERR");
        timeouts_ = 0;
        return true;
    }
    if (count == 0) {
        INFO("M3 READ 0");
        timeouts_ = 0;
        return true;
    }
    return takeBytes(block, size_t(count));
}

void M3Link::run(const char *path)
{
    if (!openPort(path))
        return;
    send(client_.greetingFrame());
    unsigned pollStamp = getMTimeStamp();
    while (client_.linkRunning()) {
        // Eleven waits of 5 seconds, about 55 seconds of silence, are needed before the first
        // resynchronisation. The counters are not cleared here, so it repeats each pass until they
        // drop.
        if (buffer_.failedScans() > kMaxFailedScans || timeouts_ > kMaxTimeouts) {
            INFO("SEND DUMMY DATA F:%d T:%d FD:%d", buffer_.failedScans(), timeouts_, port_.descriptor());
            port_.sendRaw(kResyncByte);
            msleep(kResyncPauseMs);
            send(client_.pollFrame());
        }
        bool poll = receive();
        client_.onLinkPass();
        if (!poll)
            continue;
        unsigned passed = m3_ms_since(pollStamp);
        // Sleeps out the rest of the second: 400 ms passed leaves 600. After a 5 second timeout
        // the poll goes out at once.
        if (passed < kPollPeriodMs)
            msleep(kPollPeriodMs - passed);
        send(client_.pollFrame());
        pollStamp = getMTimeStamp();
    }
}
