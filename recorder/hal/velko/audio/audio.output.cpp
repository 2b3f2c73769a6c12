// Speaker output: writes serialised by one lock, which every exit of a
// write releases.
#include "hal/velko/audio/audio.output.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "base/system.log.h"
#include "platform/platform_audio.h"
#include "proto/wire.h"

namespace {

constexpr int WAIT_MS = 1000;
constexpr useconds_t RESUME_RETRY_US = 100000;

std::mutex playback_lock;

void write_error(long rc)
{
    vlog(LOG_ERR, "write error: drop...  why:%s ........................................\n",
         snd_strerror(static_cast<int>(rc)));
}

// A failed prepare is only logged, since the write that called this ends either way.
void recover_prepare(const platform_audio_ops *b)
{
    int rc = b->prepare(AUDIO_PLAYBACK);
    if (rc < 0)
        write_error(rc);
}

// A suspended stream: resume (retrying while busy), else prepare again.
void recover_suspend(const platform_audio_ops *b)
{
    // Only -EAGAIN repeats the resume, with 100 ms between tries and no upper limit; any other
    // negative result falls through to a fresh prepare.
    int rc;
    while ((rc = b->resume()) == -EAGAIN)
        usleep(RESUME_RETRY_US);
    if (rc < 0)
        recover_prepare(b);
}

}  // namespace

int audio_output_open(void) { return plat_audio()->open(AUDIO_PLAYBACK); }

int audio_output_write(const int16_t *frames, long count)
{
    const platform_audio_ops *b = plat_audio();
    std::lock_guard<std::mutex> hold(playback_lock);
    // A stream in the set-up state is prepared and started before the first frame. The state is
    // asked again after each success, and a failed step ends the call with nothing written.
    while (b->playback_needs_start()) {
        if (b->prepare(AUDIO_PLAYBACK) < 0 || b->start(AUDIO_PLAYBACK) < 0)
            return 0;
    }
    // Counts over the whole call and is not reset by progress. With 1024 frames, a write of 400
    // and then one of 300 is the second stall, so the last 324 frames are dropped.
    int stalls = 0;
    while (count > 0) {
        long rc = b->write(frames, count);
        if (rc > 0) {
            frames += rc;
            count -= rc;
        }
        if ((rc >= 0 && count > 0) || rc == -EAGAIN) {
            if (++stalls >= 2)
                return 0;
            b->wait(AUDIO_PLAYBACK, WAIT_MS);
        } else if (rc == -EPIPE) {
            // Recovery readies the stream for the next call; the frames left in this one are given
            // up.
            recover_prepare(b);
            return 0;
        } else if (rc == -ESTRPIPE) {
            recover_suspend(b);
            return 0;
        } else if (rc < 0) {
            write_error(rc);
            return 0;
        }
    }
    return 0;
}

// Samples are decoded one by one with wire_get_u16 into a local block. A block is 2048 bytes, so a
// clip of 5000 bytes plays two and leaves 904. The lock is taken per block, so another writer can
// get in between two blocks.
int audio_output_play_clip(const uint8_t *buffer, long bytes)
{
    int16_t block[AUDIO_BLOCK_FRAMES];
    for (long at = 0; at + AUDIO_BLOCK_BYTES <= bytes; at += AUDIO_BLOCK_BYTES) {
        for (long i = 0; i < AUDIO_BLOCK_FRAMES; i++)
            block[i] = static_cast<int16_t>(wire_get_u16(buffer + at + 2 * i));
        audio_output_write(block, AUDIO_BLOCK_FRAMES);
    }
    return 0;
}

int audio_output_drain(void)
{
    std::lock_guard<std::mutex> hold(playback_lock);
    return plat_audio()->drain();
}
