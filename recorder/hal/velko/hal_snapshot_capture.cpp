// Capture requests into the display mux's still-image area: set the crop,
// trigger the copy, poll the done bit of the channel.
#include <cstring>

#include "base/qva_time.h"
#include "base/system.log.h"
#include "hal/velko/hal_capture.h"
#include "hal/velko/hal_capture_state.h"
#include "hal/velko/hal_snapshot.h"
#include "hal/velko/hal_snapshot_state.h"
#include "platform/platform.h"
#include "proto/capture_abi.h"

// Copies pictures into the still-image area in three steps per channel: set the crop, trigger the
// copy, then poll until the channel's done bit appears. The crop request carries no channel
// number, so each crop must directly precede its own trigger. The calls that return a status also
// store the capture time in snapshot_hal(), which later names the file. hal_snapshot_capture
// leaves the time to its caller and returns the buffer instead.
#define LOG_MODULE "hal/velko/hal_capture.c"

namespace {

int mux_request(unsigned long request, void *arg) { return plat_ioctl(hal_capture_mux_fd(), request, arg); }

// VIDIOC_USER_JPEG_CAPTURE on a capture stream.
int trigger_stream(int stream)
{
    int32_t unused = 0;
    const capture_dev_t &dev = capture_layer().dev[stream];
    // A stream that is not open gives -1 without a request.
    return dev.fd < 0 ? -1 : plat_ioctl(dev.fd, CAPTURE_JPEG_CAPTURE, &unused);
}

// Polls until the bit comes; true when it did.
bool wait_bit(unsigned long request, int bit, int tries, int spacing_ms)
{
    for (int i = 0; i < tries; i++) {
        // Loaded afresh on each try, because the request overwrites it with its answer. Channel 2
        // is asked for and tested as 1 << 2 = 4.
        int32_t value = bit;
        if (mux_request(request, &value) >= 0 && (value & bit) == bit)
            return true;
        // Also sleeps after the last miss, so 11 tries at 10 ms spend about 110 ms before giving
        // up.
        msleep_select(static_cast<uint32_t>(spacing_ms));
    }
    return false;
}

bool valid_channel(int ch) { return ch >= 0 && ch < CAPTURE_STREAMS; }

}  // namespace

void snapshot_take_time(void) { snapshot_hal().taken = plat_time(nullptr); }

int hal_snapshot_set_crop(int, const struct mux_rect_pair *rects)
{
    // The request takes a writable pointer, so the caller's const rectangles are copied first.
    // rects must not be null.
    struct mux_rect_pair pair = *rects;
    mux_request(IOCTL_SET_MUX_JPEG_SNAP, &pair);
    return 0;
}

uint8_t *hal_snapshot_capture(int ch, const struct mux_rect_pair *rects)
{
    uint8_t *map = hal_capture_mux_map();
    if (!valid_channel(ch) || !map)
        return nullptr;
    hal_snapshot_set_crop(ch, rects);
    // Without the copy the buffer holds an older picture; it is not handed out.
    if (trigger_stream(ch) < 0) {
        vlog_at(LOG_ERR, "[%s:%d] IOCTL VIDIOC_USER_JPEG_CAPTURE ERROR!!!!! : %d channel\n", ch);
        return nullptr;
    }
    if (!wait_bit(IOCTL_GET_MUX_JPEG_DONE, 1 << ch, 11, 10)) {
        vlog_at(LOG_ERR, "[%s:%d] 1.capture failed for snapshot\n");
        return nullptr;
    }
    // Points into the shared mapping, not to a private copy: the caller must use or copy the
    // picture before the next capture of this channel overwrites it.
    return map + MUX_STILL_OFFSET(ch);
}

int hal_snapshot_capture_channel(int ch, const struct mux_rect_pair *a, const struct mux_rect_pair *b)
{
    if (!valid_channel(ch))
        return -1;
    snapshot_take_time();
    // Odd channels take b and even ones a, so channel 3 is cropped with b. Negative numbers were
    // already rejected above.
    hal_snapshot_set_crop(ch, ch % 2 ? b : a);
    int rc = trigger_stream(ch);
    if (rc < 0) {
        vlog_at(LOG_ERR, "[%s:%d] IOCTL VIDIOC_USER_JPEG_CAPTURE ERROR!! : %d capture_idx\n", ch);
        return rc;
    }
    if (!wait_bit(IOCTL_GET_MUX_JPEG_DONE, 1 << ch, 12, 10)) {
        vlog_at(LOG_ERR, "[%s:%d] 2.capture failed for snapshot\n");
        return -1;
    }
    return 0;
}

int hal_snapshot_capture_substreams(int n, const struct mux_rect_pair *a, const struct mux_rect_pair *b)
{
    snapshot_take_time();
    int rc = 0;
    // With n = 2 this covers streams 2 and 3; with n = 0 nothing is captured and the result is 0.
    // A failing stream sets rc to -1, but the remaining ones are still tried.
    for (int i = 2; i <= n + 1 && i < CAPTURE_STREAMS; i++) {
        hal_snapshot_set_crop(i, i == 2 ? a : b);
        if (trigger_stream(i) < 0) {
            vlog_at(LOG_ERR, "[%s:%d] IOCTL VIDIOC_USER_JPEG_CAPTURE ERROR!! : %d channel\n", i);
            rc = -1;
        } else if (!wait_bit(IOCTL_GET_MUX_JPEG_DONE, 1 << i, 11, 10)) {
            vlog_at(LOG_ERR, "[%s:%d] 2.capture failed for snapshot\n");
            rc = -1;
        }
    }
    return rc;
}

int hal_snapshot_capture_all(int kind, int n, const struct mux_rect_pair *a, const struct mux_rect_pair *b)
{
    snapshot_take_time();
    int rc = 0;
    for (int i = 0; i < n && i < CAPTURE_STREAMS; i++) {
        hal_snapshot_set_crop(i, i == 0 ? a : b);
        int32_t channel = i;
        int trigger = kind == 1 ? trigger_stream(i) : mux_request(IOCTL_SET_MUX_SNAPSHOT, &channel);
        if (trigger < 0) {
            vlog_at(LOG_ERR, "[%s:%d] IOCTL VIDIOC_USER_JPEG_CAPTURE ERROR!! : %d channel\n", i);
            rc = -1;
            // No copy was started, so waiting for its done bit would only use up the full timeout.
            continue;
        }
        // The done bit must be read from the request that matches the trigger. Spacing is 500 ms
        // here, so one missing channel can hold the caller for about 5.5 seconds.
        if (!wait_bit(kind == 1 ? IOCTL_GET_MUX_JPEG_DONE : IOCTL_GET_MUX_SNAPSHOT, 1 << i, 11, 500)) {
            vlog_at(LOG_ERR, "[%s:%d] 2.capture failed for snapshot\n");
            rc = -1;
        }
    }
    return rc;
}

time_t hal_snapshot_time(void) { return snapshot_hal().taken; }

int hal_display_show_still(int channel, int width, int height)
{
    // Only record 0 changes; the other records go out as they were last stored.
    mux_frame_t &record = snapshot_hal().still.frame[0];
    record.channel = channel;
    record.width = width;
    record.height = height;
    if (mux_request(IOCTL_SET_MUX_JPEG, &snapshot_hal().still) < 0)
        vlog_at(LOG_ERR, "[%s:%d] >>>>> IOCTL FAIL!!!\n");
    else
        vlog_at(LOG_INFO, "[%s:%d] >>>>> IOCTL SUCCESS!!!, %dx%d\n", width, height);
    return 1;
}
