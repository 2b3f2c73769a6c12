/*
 * Collects bytes behind the unread ones and cuts frames from the front, so a partial frame waits
 * there for its rest. The sum is not checked here.
 */
#include "m3/m3_rx_buffer.h"

#include <cstring>

bool M3RxBuffer::append(const uint8_t *bytes, size_t count)
{
    if (length_ + count > kCapacity)
        return false;
    memcpy(bytes_ + length_, bytes, count);
    length_ += count;
    return true;
}

// count must not exceed length_, or the unsigned remainder wraps.
void M3RxBuffer::dropFront(size_t count)
{
    memmove(bytes_, bytes_ + count, length_ - count);
    length_ -= count;
}

bool M3RxBuffer::nextFrame(uint8_t out[M3_STATUS_FRAME_SIZE])
{
    if (length_ < M3_STATUS_FRAME_SIZE)
        return false;
    const void *found = memchr(bytes_, M3_STATUS_HEADER, length_);
    if (!found) {
        failedScans_++;
        length_ = 0;
        return false;
    }
    size_t position = size_t(static_cast<const uint8_t *>(found) - bytes_);
    if (position == 0)
        failedScans_ = 0;
    else
        dropFront(position);
    // Dropping noise can leave less than a frame; its header stays first for the next call.
    if (length_ < M3_STATUS_FRAME_SIZE)
        return false;
    memcpy(out, bytes_, M3_STATUS_FRAME_SIZE);
    dropFront(M3_STATUS_FRAME_SIZE);
    return true;
}
