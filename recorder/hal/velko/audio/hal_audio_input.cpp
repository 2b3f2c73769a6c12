// Microphone capture: block reads with the device's recovery rules.
#include "hal/velko/audio/hal_audio_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/system.log.h"
#include "platform/platform_audio.h"

#define LOG_MODULE "hal/velko/audio/hal_audio_input.c"

namespace {

constexpr int WAIT_MS = 1000;
constexpr useconds_t PREPARE_RETRY_US = 1000;

// Has no retry limit: the reading thread stays here, trying about every millisecond, until the
// device accepts the prepare.
void prepare_until_ready(const platform_audio_ops *b)
{
    while (b->prepare(AUDIO_CAPTURE) < 0)
        usleep(PREPARE_RETRY_US);
}

}  // namespace

int hal_audio_input_open(void) { return plat_audio()->open(AUDIO_CAPTURE); }

int hal_audio_input_start(void)
{
    const platform_audio_ops *b = plat_audio();
    if (b->prepare(AUDIO_CAPTURE) < 0)
        return -1;
    return b->start(AUDIO_CAPTURE) < 0 ? -1 : 0;
}

long hal_audio_input_read_block(int16_t *block)
{
    const platform_audio_ops *b = plat_audio();
    long done = 0;
    // Counts short reads and -EAGAIN together over the whole block. Reads of 500 and then 300
    // frames end the loop at the second stall: 800 is returned and the last 224 frames are
    // silence.
    int stalls = 0;
    bool failed = false;
    while (done < AUDIO_BLOCK_FRAMES) {
        long rc = b->read(block + done, AUDIO_BLOCK_FRAMES - done);
        if (rc > 0)
            done += rc;
        // Tested before the stall count, so the read that completes the block never waits.
        if (done >= AUDIO_BLOCK_FRAMES)
            break;
        if (rc >= 0 || rc == -EAGAIN) {
            if (++stalls >= 2)
                break;
            b->wait(AUDIO_CAPTURE, WAIT_MS);
        } else if (rc == -EPIPE || rc == -EBADFD) {
            // Frames already gathered are kept and reading goes on behind them; this recovery does
            // not count as a stall.
            prepare_until_ready(b);
        } else {
            failed = true;
            break;
        }
    }
    // Moving done back to 0 makes the fill below wipe the whole block, including frames read
    // before the error.
    if (failed)
        done = 0;
    // What the device did not deliver is silence, not what the block held.
    memset(block + done, 0, static_cast<size_t>(AUDIO_BLOCK_FRAMES - done) * sizeof *block);
    return failed ? -1 : done;
}

int SetAlsaADCPCMVolume(long value)
{
    // Zeroed first, so the log line has defined values even if the backend fills in neither.
    long min = 0, max = 0;
    int rc = plat_audio()->set_adc_volume(value, &min, &max);
    vlog_at(LOG_INFO, ">>>>> [%s:%d] devname:%s, SetAlsaADCPCMVolume(%ld), min:%ld, max:%ld\n", "default",
            value, min, max);
    return rc;
}
