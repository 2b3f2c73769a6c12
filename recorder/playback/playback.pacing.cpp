/*
 * Chooses the video reader's extra sleeps from the integer part of the frame interval, so 33.33
 * and 33.37 ms fall into one class. The skip delay is the interval times a factor from
 * skip_factor. The first-frame delay adds a sleep for the frame's own start value and one for the
 * other channel's; each value is overwritten with CONSUMED when used, so later frames get nothing
 * from it.
 */
#include "playback/playback.pacing.h"

#include "base/system.log.h"
#include "playback/playback.trace.h"

namespace {

constexpr float CONSUMED = -1.0f;

// 15 frames a second is 66.67 ms, which is 66 truncated and 67 rounded; both are accepted.
bool is_15(int n) { return n == 66 || n == 67; }
bool is_20(int n) { return n == 50 || n == 51; }

int ms(float value) { return static_cast<int>(value); }

const char *class_label(int n)
{
    if (n == HD_30_FRAME_MSEC)
        return "HD_30_FRAME_MSEC";
    if (n == FHD_25_FRAME_MSEC || n == FHD_25_FRAME_MSEC + 1)
        return "FHD_25_FRAME_MSEC";
    if (is_15(n))
        return "HD_15_FRAME_MSEC";
    return "HD_20_FRAME_MSEC";
}

// The sleep as a multiple of the interval, or a negative factor for none.
float skip_factor(int channel, int n, int resolution_flag, float s)
{
    if (n == HD_30_FRAME_MSEC)
        return s + 20;
    if (is_20(n))
        return 1;
    if (channel == 0) {
        if ((n == 40 || n == 41) && resolution_flag == 0)
            return s;
        if (is_15(n))
            return resolution_flag == 0 ? s + 30 : s + 25;
    } else if (channel == 1 && is_15(n)) {
        return resolution_flag == 1 ? s + 20 : s + 25;
    }
    return -1;
}

void log_start(int stream, float start, float msec)
{
    vlog(PLAYBACK_TRACE, " g_video_start[%d] : %f, g_frame_msec[%d] : %f\n", stream,
         static_cast<double>(start), stream, static_cast<double>(msec));
}

// One channel's own start value: sleep 0 when consumed.
int own_start(int stream, float &start, float msec, bool two_channels)
{
    if (start < 0)
        return 0;
    log_start(stream, start, msec);
    const int n = static_cast<int>(msec);
    // Interval classes that scale the delay for this stream.
    const bool scaled = n == HD_30_FRAME_MSEC || (stream == 0 && two_channels && n == FHD_25_FRAME_MSEC);
    float sleep = 0;
    if (start == 0) {
        // A start of 0 waits one interval in a file of one channel; with two channels only the
        // classes named here wait.
        const bool waits = !two_channels || scaled || (stream == 0 && is_15(n));
        sleep = waits ? msec : 0;
    } else if (two_channels && start <= 3) {
        // Short starts count double in scaled classes: at 33.33 ms a start of 2 sleeps 2 * 2 *
        // 33.33, or 133 ms, as long as a start of 4 does below.
        sleep = scaled ? 2 * start * msec : msec;
    } else {
        sleep = scaled ? start * msec : msec;
    }
    start = CONSUMED;
    return ms(sleep);
}

// The other channel's start value, used after the frame's own.
int other_start(int stream, float &start, float msec)
{
    if (start < 0)
        return 0;
    log_start(stream, start, msec);
    const int n = static_cast<int>(msec);
    float sleep = 0;
    if (start == 0)
        sleep = n == HD_30_FRAME_MSEC || (stream == 1 && is_15(n)) ? msec : 0;
    else
        sleep = (stream == 1 ? 3 : 5) * msec;
    start = CONSUMED;
    return ms(sleep);
}

}  // namespace

int playback_skip_delay_ms(int channel, float frame_msec, int resolution_flag, float skip_count)
{
    const int n = static_cast<int>(frame_msec);
    const float factor = skip_factor(channel, n, resolution_flag, skip_count);
    if (factor < 0)
        return 0;
    vlog(PLAYBACK_TRACE, " skip_count : %f, frame_msec : %d, g_resolution_flag:%d\n",
         static_cast<double>(skip_count), n, resolution_flag);
    vlog(PLAYBACK_TRACE, "%s\n", class_label(n));
    // With 33.33 ms and 2 frames passed over the factor is 2 + 20 = 22, which gives 733 ms.
    return ms(factor * frame_msec);
}

int playback_first_frame_delay_ms(int channel_count, int channel, float start[2], const float msec[2])
{
    if (channel_count < 2)
        return own_start(0, start[0], msec[0], false);
    // Relies on channel being 0 or 1; any other value would index outside start and msec.
    const int other = 1 - channel;
    const int own = own_start(channel, start[channel], msec[channel], true);
    return own + other_start(other, start[other], msec[other]);
}
