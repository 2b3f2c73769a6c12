// The receive side of the micro controller's line: bytes are collected in
// one bounded buffer and status frames are cut out of it at their header
// byte, dropping the noise in front of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "m3/m3_frames.h"

class M3RxBuffer {
public:
    static constexpr size_t kCapacity = 1024;

    // Appends the bytes; false (nothing kept) when they would overflow.
    bool append(const uint8_t *bytes, size_t count);
    // Cuts the next whole frame out of the buffer; false when fewer than
    // seven bytes remain from a header on, or no header is left (then the
    // buffer is emptied and one failed scan is counted).
    bool nextFrame(uint8_t out[M3_STATUS_FRAME_SIZE]);

    size_t size() const { return length_; }
    // Consecutive scans that found no header at all; a frame found at the
    // buffer's first byte ends the run.
    int failedScans() const { return failedScans_; }

private:
    void dropFront(size_t count);

    uint8_t bytes_[kCapacity]{};
    size_t length_ = 0;
    int failedScans_ = 0;
};
