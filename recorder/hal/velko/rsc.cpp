// LCD and composite output paths of the SoC's display blocks.
#include "hal/velko/rsc.h"

#include <cstdio>
#include <cstring>

#include "base/system.log.h"
#include "platform/platform.h"

// Switches the SoC's display between the LCD and composite video by sending requests to the frame
// buffer, overlay and composite devices. The LCD side reads the screen size and gives the overlay
// a window that fills it. On the composite side, init stores the chosen standard in the shared
// capture layer, and start and end read it from there, so init has to come first. Apart from the
// resolution query, the functions work on the descriptors of the layer's first device.
#define LOG_MODULE "hal/velko/rsc.c"

namespace {

int fb_fd() { return capture_layer().dev[0].fb_fd; }
int overlay_fd() { return capture_layer().dev[0].overlay_fd; }
int composite_fd() { return capture_layer().dev[0].composite_fd; }

// These requests take a pointer to the integer, so the value is copied into a local whose address
// can be passed.
int int_request(int fd, unsigned long request, int32_t value)
{
    int32_t arg = value;
    return plat_ioctl(fd, request, &arg);
}

// All bytes but the mode stay zero in the record.
int fb_output(unsigned long request, int32_t mode)
{
    uint8_t record[FB_OUTPUT_SIZE] = {};
    wire_put(record + 0, mode);  // 0: output mode
    return plat_ioctl(fb_fd(), request, record);
}

// The first byte is 1 here and 0 in the record that ends the output. The second is 1 only for a
// pal of exactly 1.
int composite_switch(unsigned long request, int pal)
{
    uint8_t record[2] = {1, static_cast<uint8_t>(pal == 1)};
    return plat_ioctl(composite_fd(), request, record);
}

int composite_failed()
{
    vlog(LOG_ERR, "can't start composite mode\n");
    return -1;
}

}  // namespace

// The caller must have set the pixel format in vid_fmt, as the window takes it from there. If the
// screen cannot be queried, the device's size and window stay as they were.
int rsc_lcd_resolution(capture_dev_t *dev)
{
    capture_layer_t &layer = capture_layer();
    if (plat_ioctl(dev->fb_fd, FBIOGET_FSCREENINFO, &layer.fix_info) < 0 ||
        plat_ioctl(dev->fb_fd, FBIOGET_VSCREENINFO, &layer.var_info) < 0) {
        vlog_at(LOG_INFO, "[%s:%d] LCD screen information not available\n");
        return -1;
    }
    dev->width = static_cast<int>(layer.var_info.xres);
    dev->height = static_cast<int>(layer.var_info.yres);
    vlog_at(LOG_INFO, "[%s:%d] LCD resolution[w:%d, h:%d]\n", dev->width, dev->height);
    const int32_t window[5] = {0, 0, dev->width, dev->height,
                               static_cast<int32_t>(dev->vid_fmt.fmt.pix.pixelformat)};
    memcpy(dev->overlay_window, window, sizeof window);
    uint8_t record[OVERLAY_WINDOW_SIZE];
    overlay_window_encode(window, record);
    plat_ioctl(dev->overlay_fd, OVERLAY_SET_WINDOW, record);
    return 0;
}

void rsc_lcd_vsync(int on)
{
    if (on) {
        // The overlay is asked only when its descriptor is above 0; the frame buffer requests
        // follow either way.
        if (overlay_fd() > 0)
            plat_ioctl(overlay_fd(), OVERLAY_VSYNC, nullptr);
        plat_ioctl(fb_fd(), FB_VSYNC_ON, nullptr);
        int_request(fb_fd(), FB_OUTPUT_START, 0);
    } else {
        plat_ioctl(fb_fd(), FB_VSYNC_OFF, nullptr);
        int_request(fb_fd(), FB_OUTPUT_END, 0);
    }
    vlog_at(LOG_INFO, ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> [%s:%d] LCD vsync %s\n",
            on ? "on" : "off");
}

int rsc_composite_init(int pal)
{
    capture_layer().composite_pal = pal == 1;
    vlog_at(LOG_INFO, "[%s:%d] CVBS init mode : %d\n", pal);
    uint8_t config[COMPOSITE_CONFIG_SIZE];
    // 576 lines for a pal of 1, 480 for any other value.
    composite_config_encode(pal == 1 ? 576 : 480, config);
    // The chain stops at the first request that fails, and steps already taken are not undone.
    if (plat_ioctl(composite_fd(), COMPOSITE_SET_CONFIG, config) < 0 ||
        composite_switch(COMPOSITE_START, pal) < 0 || fb_output(FB_SET_OUTPUT, 2) < 0)
        return composite_failed();
    return 0;
}

int rsc_composite_start(void)
{
    const int pal = capture_layer().composite_pal;
    vlog_at(LOG_INFO, "[%s:%d] mode : %d\n", pal);
    // Sets the output up again with the stored standard and then starts the frame buffer in mode
    // 2, which init does not do.
    if (composite_switch(COMPOSITE_START, pal) < 0 || fb_output(FB_SET_OUTPUT, 2) < 0 ||
        fb_output(FB_OUTPUT_START, 2) < 0)
        return composite_failed();
    return 0;
}

int rsc_composite_end(void)
{
    const int pal = capture_layer().composite_pal;
    vlog_at(LOG_INFO, "[%s:%d] mode : %d\n", pal);
    uint8_t record[2] = {0, static_cast<uint8_t>(pal)};
    // The composite block is stopped before the frame buffer leaves mode 2. If that fails, the
    // function returns early and the frame buffer keeps its mode.
    if (plat_ioctl(composite_fd(), COMPOSITE_END, record) < 0) {
        vlog(LOG_ERR, "can't end composite mode\n");
        return -1;
    }
    if (fb_output(FB_SET_OUTPUT, 0) < 0 || plat_ioctl(fb_fd(), FB_OUTPUT_END, nullptr) < 0)
        return composite_failed();
    return 0;
}
