// Operations on the capture streams used by the rest of the recorder.
#include "hal/velko/hal_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/system.log.h"
#include "hal/velko/rsc.h"
#include "hal/velko/v4l2.h"
#include "platform/platform.h"

#define LOG_MODULE "hal/velko/hal_capture.c"

namespace {

// Reach this through capture_layer(), which sets the defaults on first use; before that the
// descriptors and the mutex are not set up.
capture_layer_t layer_state;

void layer_defaults(capture_layer_t &layer)
{
    memset(static_cast<void *>(&layer), 0, sizeof layer);
    for (int i = 0; i < CAPTURE_STREAMS; i++)
        v4l2_init_device(&layer.dev[i], i, 0, 0);
    // The memset left 0 here, which is a valid descriptor number, so -1 has to mark the mux as not
    // opened.
    layer.qv_mux_fd = -1;
    layer.display_mode = DISPLAY_MODE_NONE;
    pthread_mutex_init(&layer.info_lock, nullptr);
}

bool valid_stream(int stream) { return stream >= 0 && stream < CAPTURE_STREAMS; }

// Gives null for a stream number outside the table, so callers test the pointer instead of
// repeating the range check.
capture_dev_t *stream_dev(int stream)
{
    return valid_stream(stream) ? &capture_layer().dev[stream] : nullptr;
}

// Takes the size from the stream's own parameter row, so the table must have been copied into the
// layer first.
int open_stream(int n)
{
    capture_layer_t &layer = capture_layer();
    char path[32];
    v4l2_init_device(&layer.dev[n], n, layer.params[n].width, layer.params[n].height);
    snprintf(path, sizeof path, "/dev/video%d", n);
    if (open_device(&layer.dev[n], path) < 0)
        return -1;
    vlog(LOG_INFO, ">>>>> app(capture init) : idx:%d, width:%d, height:%d\n", n, layer.dev[n].width,
         layer.dev[n].height);
    return 0;
}

// A stream's descriptor, or one opened for this call (*opened set).
int stream_fd_for_call(int stream, bool *opened)
{
    *opened = false;
    // An open stream lends its descriptor and *opened stays false, so the caller must not close
    // it. Otherwise the device node is opened for this one call and the caller closes it when
    // *opened is true.
    capture_dev_t *dev = stream_dev(stream);
    if (dev && dev->fd >= 0)
        return dev->fd;
    char path[32];
    snprintf(path, sizeof path, "/dev/video%d", stream);
    int fd = plat_open(path, O_RDWR);
    if (fd < 0) {
        vlog_at(LOG_ERR, "[%s:%d] ERROR ::  CAMERA Driver Open : ID:%d, fd[%d]\n", stream, fd);
        // Sets the flag that hal_capture_failed() reports, so a failed open here counts as fatal
        // for the recorder and not just for this call.
        capture_layer().failed = 1;
        return -1;
    }
    *opened = true;
    return fd;
}

// Encodes the record once and hands it to streams 0 and 1 only. A stream that is not open is
// skipped and driver errors are not reported. Both callers hold info_lock around it.
void send_data(unsigned long request, const uint8_t *payload, int32_t size)
{
    uint8_t record[CAPTURE_DATA_SIZE];
    capture_data_encode(size, payload, record);
    for (int stream = 0; stream < 2; stream++) {
        int fd = capture_layer().dev[stream].fd;
        if (fd >= 0)
            plat_ioctl(fd, request, record);
    }
}

int stream0_command(unsigned long request)
{
    int32_t unused = 0;
    int fd = capture_layer().dev[0].fd;
    return fd < 0 ? -1 : plat_ioctl(fd, request, &unused);
}

}  // namespace

capture_layer_t &capture_layer(void)
{
    // A function-local static runs its initialiser exactly once, even when several threads arrive
    // together, so the defaults and the mutex are in place before anyone gets the reference.
    static bool ready = [] {
        layer_defaults(layer_state);
        return true;
    }();
    (void)ready;
    return layer_state;
}

void capture_layer_reset(void)
{
    // Going through capture_layer() makes sure the mutex has been initialised before it is
    // destroyed. The defaults then create it anew, so no other thread may be using the layer
    // during a reset.
    pthread_mutex_destroy(&capture_layer().info_lock);
    layer_defaults(layer_state);
}

int hal_capture_init(int camera_count, const encoder_param_t table[ENCODER_PARAM_ROWS])
{
    capture_layer_t &layer = capture_layer();
    layer.camera_count = camera_count;
    // The table is copied before the initialised test, so a later call still replaces the sizes
    // and the count without reopening anything; hal_capture_start() picks up the new sizes. The
    // size comes from the layer's array because the table parameter is only a pointer.
    memcpy(layer.params, table, sizeof layer.params);
    if (layer.initialised)
        return 0;
    // Streams 1 and 3 are opened whatever the camera count.
    for (int n = 0; n < 2; n++)
        if (open_stream(n) < 0 || open_stream(n + 2) < 0)
            return -1;
    rsc_lcd_resolution(&layer.dev[0]);
    rsc_composite_init(layer.params[0].video_standard == 1 ? 1 : 0);
    rsc_lcd_vsync(0);
    // Set only after all four streams opened, so a call that failed part way is tried in full the
    // next time.
    layer.initialised = 1;
    return 0;
}

int hal_capture_start(int stream)
{
    capture_dev_t *dev = stream_dev(stream);
    if (!dev || dev->fd < 0)
        return -1;
    const encoder_param_t &row = capture_layer().params[dev->id];
    vlog_at(LOG_INFO, "[ %s:%d][capture start:%d, %dx%d]\n", stream, row.width, row.height);
    // The format is set before the buffers are requested, because in V4L2 the format decides the
    // buffer size; streaming starts only when both succeeded.
    if (_camif_init_format(dev, row.width, row.height) < 0 || _camif_init_buffer(dev) < 0)
        return -1;
    return v4l2_stream_on(dev);
}

int hal_capture_stop(int stream)
{
    capture_dev_t *dev = stream_dev(stream);
    if (!dev)
        return -1;
    return v4l2_stream_off(dev);
}

int hal_capture_stop_all(void)
{
    // A stream that fails to stop does not keep the others running; the failure is remembered and
    // returned at the end.
    int rc = 0;
    for (int stream = 0; stream < CAPTURE_STREAMS; stream++)
        if (hal_capture_stop(stream) < 0)
            rc = -1;
    return rc;
}

int hal_capture_close_all(void)
{
    // Streams are stopped while their descriptors are still open, and a failed stop does not
    // prevent the close.
    hal_capture_stop_all();
    for (int stream = 0; stream < CAPTURE_STREAMS; stream++) {
        close_device(&capture_layer().dev[stream]);
        // The other functions here take a negative descriptor as "not open", so this keeps a
        // closed number from being used again.
        capture_layer().dev[stream].fd = -1;
    }
    return 0;
}

int hal_capture_failed(void) { return capture_layer().failed; }

int hal_capture_is_streaming(int stream)
{
    capture_dev_t *dev = stream_dev(stream);
    return dev && dev->state == CAPTURE_STREAMING ? 1 : 0;
}

int hal_capture_set_camera_frame(int stream, int src_width, int src_height, int width, int height)
{
    bool opened = false;
    int fd = stream_fd_for_call(stream, &opened);
    if (fd < 0)
        return -1;
    uint8_t rect[CAPTURE_RECT_SIZE];
    // Centres the wanted frame in the source by halving the spare size: 1280x720 out of 1920x1080
    // starts at x 320, y 180.
    capture_rect_encode(static_cast<uint16_t>((src_width - width) / 2),
                        static_cast<uint16_t>((src_height - height) / 2), static_cast<uint16_t>(width),
                        static_cast<uint16_t>(height), rect);
    int rc = plat_ioctl(fd, CAPTURE_SET_FRAME, rect);
    if (opened)
        plat_close(fd);
    return rc < 0 ? -1 : 0;
}

int hal_capture_set_overlay_stream(int stream, int on, int type, int x, int y, int width, int height,
                                   const uint8_t *picture)
{
    // The type indexes CAPTURE_OVERLAY_SLOT below, so it has to be checked before anything else.
    if (type < 0 || type > 3) {
        vlog_at(LOG_ERR, "[%s:%d] out of range(%d)\n", type);
        return -1;
    }
    capture_dev_t *dev = stream_dev(stream);
    // A stream that is unknown or not open is no error: the overlay is skipped and 0 returned.
    if (!dev || dev->fd < 0)
        return 0;
    capture_overlay_t overlay{on, x, y, width, height, picture};
    uint8_t record[CAPTURE_OVERLAY_SIZE];
    capture_overlay_encode(&overlay, record);
    return plat_ioctl(dev->fd, CAPTURE_OVERLAY_SLOT[type], record) < 0 ? -1 : 0;
}

int hal_capture_set_overlay(int on, int type, int x, int y, int width, int height, const uint8_t *picture)
{
    return hal_capture_set_overlay_stream(0, on, type, x, y, width, height, picture);
}

int hal_capture_set_gps_info(const capture_gps_fix_t *fix)
{
    capture_layer_t &layer = capture_layer();
    // trylock keeps the caller from waiting behind another sender. The null test comes first, so
    // that path returns without holding the lock.
    if (!fix || pthread_mutex_trylock(&layer.info_lock) != 0)
        return -1;
    capture_gps_t block{};
    // Packs three values into one word: dir_lati in bits 0 and 1, dir_long in bits 2 and 3,
    // reserved from bit 4 up. For 1, 2 and 3 that is 1 + 8 + 48 = 57.
    block.flags =
        static_cast<uint32_t>((fix->dir_lati & 3) | ((fix->dir_long & 3) << 2) | (fix->reserved << 4));
    block.speed = fix->speed;
    block.lati = fix->lati;
    block.longi = fix->longi;
    struct tm tm {};
    tm.tm_sec = fix->second;
    tm.tm_min = fix->minute;
    tm.tm_hour = fix->hour;
    tm.tm_mday = fix->day;
    // Goes in unchanged because struct tm also counts months from 0. The year counts from 2000 but
    // tm_year from 1900, hence the 100 added below: 24 becomes 124.
    tm.tm_mon = fix->month;
    tm.tm_year = fix->year + 100;
    tm.tm_isdst = 0;
    // mktime reads the fields as local time, so the seconds sent depend on the process's time
    // zone; tm_isdst of 0 says that no summer time applies.
    block.time = static_cast<uint32_t>(mktime(&tm));
    uint8_t payload[CAPTURE_GPS_SIZE];
    capture_gps_encode(&block, payload);
    send_data(CAPTURE_SET_GPS, payload, CAPTURE_GPS_SIZE);
    pthread_mutex_unlock(&layer.info_lock);
    return 0;
}

void hal_capture_set_gsensor_info(float x, float y, float z)
{
    capture_layer_t &layer = capture_layer();
    // Shares info_lock with the GPS sender, so the two never send at the same time; a reading that
    // finds it taken is dropped.
    if (pthread_mutex_trylock(&layer.info_lock) != 0)
        return;
    uint8_t payload[CAPTURE_GSENSOR_SIZE];
    capture_gsensor_encode(x, y, z, payload);
    send_data(CAPTURE_SET_GSENSOR, payload, CAPTURE_GSENSOR_SIZE);
    pthread_mutex_unlock(&layer.info_lock);
}

int hal_capture_set_debug(int value)
{
    for (int stream = 0; stream < CAPTURE_STREAMS; stream++) {
        int fd = capture_layer().dev[stream].fd;
        if (fd < 0)
            continue;
        // A fresh copy for each stream, so whatever a driver writes back through the pointer
        // cannot reach the next one.
        int32_t arg = value;
        plat_ioctl(fd, CAPTURE_SET_DEBUG, &arg);
        vlog_at(LOG_INFO, "[%s:%d][..... capture debug message[%d] : %s .....\n", stream,
                arg == 1 ? "ON" : "OFF");
    }
    return 0;
}

int hal_capture_command_d1(void) { return stream0_command(CAPTURE_COMMAND_D1); }

int hal_capture_command_db(void) { return stream0_command(CAPTURE_COMMAND_DB); }

int hal_capture_isconnected_camera(int stream, int *width, int *height)
{
    bool opened = false;
    int fd = stream_fd_for_call(stream, &opened);
    struct v4l2_format fmt {};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // A refused query is turned into a size of 0x0 below, so it gives the same -1 as a stream that
    // reports no size.
    int rc = plat_ioctl(fd, VIDIOC_G_FMT, &fmt);
    if (opened)
        plat_close(fd);
    *width = rc < 0 ? 0 : static_cast<int>(fmt.fmt.pix.width);
    *height = rc < 0 ? 0 : static_cast<int>(fmt.fmt.pix.height);
    return *width || *height ? 0 : -1;
}

int hal_capture_mux_fd(void) { return capture_layer().qv_mux_fd; }

uint8_t *hal_capture_mux_map(void) { return capture_layer().qv_mux_map; }
