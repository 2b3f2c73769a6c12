// Capture streams on V4L2: the buffers are requested and queued but not
// mapped; the frames go from the capture driver to the encoder and the
// display mux inside the kernel.
#include "hal/velko/v4l2.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/system.log.h"
#include "platform/platform.h"

#define LOG_MODULE "hal/velko/v4l2.c"

namespace {

// The failure has been logged; the recorder cannot go on without the device.
int fail_layer()
{
    // The flag stays set until the layer is reset. The -1 is returned from here so that callers
    // can log and leave in one statement.
    capture_layer().failed = 1;
    return -1;
}

int open_required(const char *path, const char *what, int *fd)
{
    *fd = plat_open(path, O_RDWR);
    if (*fd >= 0)
        return 0;
    // vlog_at fills in the leading [%s:%d] itself, so the arguments start with the third
    // conversion. Plain vlog takes an argument for each one.
    vlog_at(LOG_ERR, "[%s:%d] ERROR ::  %s Driver Open : fd[%d]\n", what, *fd);
    return fail_layer();
}

// The text in line is used as a format and must hold a %s for the path and then a %d for the
// descriptor.
int open_required_with_reason(const char *path, const char *line, int *fd)
{
    *fd = plat_open(path, O_RDWR);
    if (*fd >= 0)
        return 0;
    // errno is saved before the first log call, which may change it.
    int err = errno;
    vlog(LOG_ERR, line, path, *fd);
    vlog(LOG_ERR, "ERROR : %s\n", strerror(err));
    return fail_layer();
}

// The mux stays open for the process's life; its end closes it.  The
// descriptor is withdrawn first so the lane and motion threads stop using
// it; the still-image area stays mapped, they may still be reading it.
void release_mux_at_exit()
{
    capture_layer_t &layer = capture_layer();
    const int fd = layer.qv_mux_fd;
    layer.qv_mux_fd = -1;
    if (fd >= 0)
        plat_close(fd);
}

// Maps the area once per layer; later calls find mapped set and return at once.
int map_still_area(capture_dev_t *dev)
{
    capture_layer_t &layer = capture_layer();
    if (layer.mapped)
        return 0;
    layer.qv_mux_fd = dev->mux_fd;
    void *map = plat_mmap(nullptr, QV_MUX_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, dev->mux_fd, 0);
    if (map == MAP_FAILED) {
        vlog_at(LOG_ERR, "[%s:%d] snapshot mmap failed\n");
        return fail_layer();
    }
    layer.qv_mux_map = static_cast<uint8_t *>(map);
    vlog_at(LOG_INFO, "[%s:%d] snapshot mmap ok, size:%d\n", static_cast<int>(QV_MUX_MAP_SIZE));
    // Set after the pointer is stored: open_device takes mapped as the sign that the mux
    // descriptor can be reused.
    layer.mapped = 1;
    // The initialiser of a static local runs once, so the exit handler is registered a single time
    // even if the area is mapped again after a reset.
    static bool registered = atexit(release_mux_at_exit) == 0;
    (void)registered;
    return 0;
}

// A value of 0 or below counts as not open. The field ends at -1, which makes a second close do
// nothing.
void close_if_open(int *fd)
{
    if (*fd > 0)
        plat_close(*fd);
    *fd = -1;
}

// Sends one per-buffer request, QUERYBUF or QBUF. What the driver writes back into buf is dropped,
// since no buffer is mapped here.
int buffer_request(capture_dev_t *dev, unsigned long request, uint32_t index)
{
    struct v4l2_buffer buf {};
    buf.index = index;
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    return plat_ioctl(dev->fd, request, &buf);
}

}  // namespace

// The descriptors are set to -1 after the clearing because 0 is a valid descriptor. The zeroed
// buffer count also keeps v4l2_release_buffers from looping on a stream that was not set up.
// Nothing is closed, so a device that is still open must go through close_device first.
void v4l2_init_device(capture_dev_t *dev, int id, int width, int height)
{
    memset(dev, 0, sizeof *dev);
    dev->fd = -1;
    dev->fb_fd = -1;
    dev->overlay_fd = -1;
    dev->viqe_fd = -1;
    dev->composite_fd = -1;
    dev->mux_fd = -1;
    dev->width = width;
    dev->height = height;
    dev->id = id;
}

// Stream 0 also carries the frame buffer, overlay, composite output and mux; the other streams are
// done after their video device. If a later open fails, the descriptors already opened remain in
// dev for close_device.
int open_device(capture_dev_t *dev, const char *path)
{
    dev->fd = plat_open(path, O_RDWR);
    if (dev->fd < 0) {
        vlog_at(LOG_ERR, "[%s:%d] ERROR ::  CAMERA Driver Open : fd[%d]\n", dev->fd);
        return fail_layer();
    }
    if (dev->id != 0)
        return 0;
    if (open_required("/dev/fb0", "LCD", &dev->fb_fd) < 0 ||
        open_required("/dev/overlay", "Overlay", &dev->overlay_fd) < 0 ||
        open_required_with_reason("/dev/composite", "ERROR ::  COMPOSITE Driver Open : %s fd[%d]\n",
                                  &dev->composite_fd) < 0)
        return -1;
    // After a close and a new open the mux is still open and mapped, so its descriptor is taken
    // from the layer instead of opening it twice.
    if (capture_layer().mapped) {
        dev->mux_fd = capture_layer().qv_mux_fd;
        return 0;
    }
    if (open_required_with_reason(QV_MUX_DEV_PATH, "ERROR ::  QV_MUX Driver Open : device path=%s, fd[%d]\n",
                                  &dev->mux_fd) < 0)
        return -1;
    return map_still_area(dev);
}

void v4l2_release_buffers(capture_dev_t *dev)
{
    if (dev->fd < 0)
        return;
    for (uint32_t i = 0; i < dev->req.count; i++)
        buffer_request(dev, VIDIOC_QUERYBUF, i);
}

// The buffer requests need the descriptor and so come before its close. The mux descriptor is left
// alone: it belongs to the layer and stays open until the process ends.
void close_device(capture_dev_t *dev)
{
    v4l2_release_buffers(dev);
    if (dev->fd > 0) {
        vlog_at(LOG_INFO, "[%s:%d] ID:%d close capture fd(%d)\n", dev->id, dev->fd);
        plat_close(dev->fd);
    }
    dev->fd = -1;
    if (dev->id != 0)
        return;
    if (dev->fb_fd > 0)
        vlog_at(LOG_INFO, ">>>>> app[%s:%d] ID:%d close LDC fd(%d)\n", dev->id, dev->fb_fd);
    close_if_open(&dev->fb_fd);
    close_if_open(&dev->overlay_fd);
    close_if_open(&dev->viqe_fd);
    if (dev->composite_fd > 0)
        vlog_at(LOG_INFO, ">>>>> app[%s:%d] ID:%d close composite fd(%d)\n", dev->id, dev->composite_fd);
    close_if_open(&dev->composite_fd);
}

int _camif_init_format(capture_dev_t *dev, int width, int height)
{
    memset(&dev->vid_fmt, 0, sizeof dev->vid_fmt);
    dev->vid_fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    dev->vid_fmt.fmt.pix.width = static_cast<uint32_t>(width);
    dev->vid_fmt.fmt.pix.height = static_cast<uint32_t>(height);
    dev->vid_fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YVU420;  // "YV12"
    dev->vid_fmt.fmt.pix.field = V4L2_FIELD_INTERLACED;
    // One and a half bytes a pixel for 4:2:0: 1280 * 3 * 720 / 2 = 1382400.
    dev->vid_fmt.fmt.pix.sizeimage = static_cast<uint32_t>(width * 3 * height / 2);
    if (plat_ioctl(dev->fd, VIDIOC_S_FMT, &dev->vid_fmt) < 0) {
        vlog_at(LOG_ERR, ">>>>> [%s:%d] ERROR :: cam ioctl() in function VIDIOC_S_FMT failed!\n");
        return -1;
    }
    // VIDIOC_S_FMT writes the format back, so the size logged is the one the driver accepted,
    // which may differ from the one asked for.
    vlog_at(LOG_INFO, ">>>>> [%s:%d] VIDIOC_S_FMT: get self[%d]->vid_fmt.fmt.pix info, %d x %d\n", dev->id,
            dev->vid_fmt.fmt.pix.width, dev->vid_fmt.fmt.pix.height);
    return 0;
}

// Asks for the buffers, queries each and then queues each, which has to be done before
// v4l2_stream_on so that the driver has buffers to fill. A failed request for buffers marks the
// layer; a failed query or queue call just returns -1.
int _camif_init_buffer(capture_dev_t *dev)
{
    memset(&dev->req, 0, sizeof dev->req);
    dev->req.count = CAPTURE_BUFFERS;
    dev->req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    dev->req.memory = V4L2_MEMORY_MMAP;
    if (plat_ioctl(dev->fd, VIDIOC_REQBUFS, &dev->req) < 0) {
        vlog(LOG_ERR, " ERROR :: cam ioctl() in function VIDIOC_REQBUFS failed!\n");
        return fail_layer();
    }
    // VIDIOC_REQBUFS can succeed with fewer buffers than asked and writes the granted number into
    // count. The loops below therefore run to req.count and not to CAPTURE_BUFFERS.
    if (dev->req.count == 0) {
        vlog(LOG_ERR, "ERROR :: Insufficient buffer memory on camera\n");
        return fail_layer();
    }
    vlog_at(LOG_INFO, ">>>>> [%s:%d] ID(%d) Buffer Count : %d \n", dev->id, dev->req.count);
    for (uint32_t i = 0; i < dev->req.count; i++) {
        if (buffer_request(dev, VIDIOC_QUERYBUF, i) < 0) {
            vlog_at(LOG_ERR, ">>>>> [%s:%d] ERROR :: VIDIOC_QUERYBUF\n");
            return -1;
        }
    }
    for (uint32_t i = 0; i < dev->req.count; i++) {
        if (buffer_request(dev, VIDIOC_QBUF, i) < 0) {
            vlog_at(LOG_ERR, ">>>>> [%s:%d] VIDIOC_QBUF\n");
            return -1;
        }
    }
    return 0;
}

// The state changes after the driver has agreed, so a failed start leaves the stream as it was.
// Unlike a failed stop, it does not mark the layer.
int v4l2_stream_on(capture_dev_t *dev)
{
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (plat_ioctl(dev->fd, VIDIOC_STREAMON, &type) < 0) {
        vlog_at(LOG_ERR, ">>>>> [%s:%d] ERROR :: Can't VIDIOC_STREAMON\n");
        return -1;
    }
    dev->state = CAPTURE_STREAMING;
    return 0;
}

// A stream that is not running counts as success and sends nothing, which makes repeated stops
// harmless. After a failed STREAMOFF the state stays CAPTURE_STREAMING, so a later stop tries
// again.
int v4l2_stream_off(capture_dev_t *dev)
{
    if (dev->state != CAPTURE_STREAMING)
        return 0;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (plat_ioctl(dev->fd, VIDIOC_STREAMOFF, &type) < 0) {
        vlog_at(LOG_ERR, ">>>>> [%s:%d] ERROR :: Can't VIDIOC_STREAMOFF\n");
        return fail_layer();
    }
    dev->state = CAPTURE_STOPPED;
    return 0;
}
