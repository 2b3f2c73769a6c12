// The live and playback picture on the display mux, and the GUI layer's
// alpha blending on the frame buffer.  Mux results are not looked at: the
// module ignores what it cannot use.
#include "hal/velko/hal_display.h"

#include <cstdio>

#include "base/system.log.h"
#include "hal/velko/hal_capture_state.h"
#include "hal/velko/rsc.h"
#include "platform/platform.h"

// Turns display settings into single requests: picture settings go to the display mux through
// mux_request and its helpers, alpha blending goes to the frame buffer of dev[0]. Both descriptors
// come from the shared capture_layer(), and nothing here opens them. The layout and output calls
// also keep their last choice in that layer, so a later call builds on it.
#define LOG_MODULE "hal/velko/hal_display.c"

// The structs are handed to the module as raw memory, so padding or a resized field would shift
// what it reads; a mismatch stops the build instead.
static_assert(sizeof(struct mux_disp) == 20, "mux_disp is the module's 20-byte record");
static_assert(sizeof(mux_rect_t) == 8 && sizeof(struct mux_rect_pair) == 16);

namespace {

struct layout_row {
    uint8_t mode;
    uint8_t full_ch;
    uint8_t pip_ch;
};

// Indexed directly by the layout number callers pass, so the order of the rows is part of the
// interface. The full-screen rows name a pip_ch as well, which keeps the record complete.
const layout_row kLayouts[DISPLAY_LAYOUTS] = {
    {MUX_MODE_PIP, MUX_CH_LIVE_FRONT, MUX_CH_LIVE_REAR},
    {MUX_MODE_FULL, MUX_CH_LIVE_FRONT, MUX_CH_LIVE_REAR},
    {MUX_MODE_PIP, MUX_CH_LIVE_REAR, MUX_CH_LIVE_FRONT},
    {MUX_MODE_FULL, MUX_CH_LIVE_REAR, MUX_CH_LIVE_FRONT},
};

// The lower right corner of the 800x480 panel.
constexpr int PIP_X = 480, PIP_Y = 240, PIP_W = 320, PIP_H = 240;

int mux_request(unsigned long request, void *arg)
{
    return plat_ioctl(capture_layer().qv_mux_fd, request, arg);
}

int mux_int(unsigned long request, int value)
{
    int32_t arg = value;
    return mux_request(request, &arg);
}

int mux_size(unsigned long request, int width, int height)
{
    // The fields are 16 bits wide: a size above 65535 would wrap in the cast, so callers must stay
    // within that range.
    mux_rect_t rect{0, 0, static_cast<__u16>(width), static_cast<__u16>(height)};
    return mux_request(request, &rect);
}

// missing is used as the log format and must take exactly two strings, the module and the
// operation. A closed frame buffer is reported and gives -1 without a request.
int fb_int(const char *operation, const char *missing, unsigned long request, int value)
{
    int fd = capture_layer().dev[0].fb_fd;
    if (fd < 0) {
        vlog(LOG_ERR, missing, LOG_MODULE, operation);
        return -1;
    }
    int32_t arg = value;
    return plat_ioctl(fd, request, &arg) < 0 ? -1 : 0;
}

}  // namespace

int hal_display_set_playback_mode(int playback)
{
    return mux_request(playback == 1 ? IOCTL_SET_MUX_DEC : IOCTL_SET_MUX_LIVE, nullptr);
}

int hal_display_set_fps(int fps) { return mux_int(IOCTL_SET_MUX_FPS, fps); }

int hal_display_set_layout(int, int layout)
{
    struct mux_disp &disp = capture_layer().disp;
    // A layout outside 0..3 leaves the stored mode and channels as they were, and the request
    // below then sends that earlier choice again.
    if (layout >= 0 && layout < DISPLAY_LAYOUTS) {
        disp.mode = kLayouts[layout].mode;
        disp.ch = kLayouts[layout].full_ch;
        disp.pip_ch = kLayouts[layout].pip_ch;
    }
    disp.pip_x = PIP_X;
    disp.pip_y = PIP_Y;
    disp.pip_width = PIP_W;
    disp.pip_height = PIP_H;
    // The request gets a copy, so anything written back through the pointer cannot alter the
    // stored record.
    struct mux_disp arg = disp;
    return mux_request(IOCTL_SET_MUX_DISP, &arg);
}

int hal_display_zoom_on(void)
{
    // The inner rectangle is centred in the 480x272 picture: 34 + 412 + 34 = 480 and 19 + 234 + 19
    // = 272. Filling the picture with it enlarges by about 1.16 both ways.
    struct mux_rect_pair zoom {
        {34, 19, 412, 234}, { 0, 0, 480, 272 }
    };
    return mux_request(IOCTL_SET_MUX_ZOOM, &zoom);
}

int hal_display_zoom_off(void)
{
    struct mux_rect_pair zoom {};
    return mux_request(IOCTL_SET_MUX_ZOOM, &zoom);
}

int hal_display_set_onoff(int on) { return mux_int(IOCTL_SET_MUX_DISP_ONOFF, on); }

int hal_display_set_rotate(int rotate) { return mux_int(IOCTL_SET_MUX_ROTATE, rotate); }

int hal_display_set_lcd_res(int width, int height) { return mux_size(IOCTL_SET_MUX_LCD_RES, width, height); }

int hal_display_set_cvbs_res(int pal)
{
    vlog_at(LOG_INFO, ">>>>>[%s:%d] CVBS :%s\n", pal == 1 ? "PAL" : "NTSC");
    return mux_size(IOCTL_SET_MUX_CVBS_RES, 720, pal == 1 ? 576 : 480);
}

// Switches only when the stored display_mode differs; a repeated choice is logged and returns 0.
// Every output value other than DISPLAY_MODE_CVBS_ON counts as the LCD.
int hal_display_set_output(int output)
{
    capture_layer_t &layer = capture_layer();
    int rc = 0;
    if (output == DISPLAY_MODE_CVBS_ON) {
        if (layer.display_mode == DISPLAY_MODE_CVBS_ON) {
            vlog(LOG_INFO, ">>>>>>>>>>>> alreday set : DISPLAY_MODE_CVBS_ON <<<<<<<<<\n");
        } else {
            // One output is shut down before the other is brought up, and the mux is switched
            // last; the LCD branch mirrors this order.
            rsc_lcd_vsync(0);
            rsc_composite_start();
            rc = mux_int(IOCTL_SET_MUX_CVBS_ONOFF, 1);
        }
    } else if (layer.display_mode == DISPLAY_MODE_LCD_ON) {
        vlog(LOG_INFO, ">>>>>>>>>>>> alreday set : DISPLAY_MODE_LCD_ON <<<<<<<<<\n");
    } else {
        rsc_composite_end();
        rsc_lcd_vsync(1);
        rc = mux_int(IOCTL_SET_MUX_LCD_ONOFF, 1);
    }
    layer.display_mode = output == DISPLAY_MODE_CVBS_ON ? DISPLAY_MODE_CVBS_ON : DISPLAY_MODE_LCD_ON;
    return rc;
}

// Both pointers are written without a check and must not be null.
void hal_display_get_lcd_size(int *width, int *height)
{
    *width = capture_layer().dev[0].width;
    *height = capture_layer().dev[0].height;
    vlog(LOG_INFO, ">>>>> LCDC : width(%d) x height(%d) <<<<<\n", *width, *height);
}

int hal_display_alphablend_set_level(int level)
{
    return fb_int("hal_display_alphablend_set_level", "[%s:%s] not opened fb_fd0 fd\n", FB_ALPHA_LEVEL,
                  level);
}

int hal_display_alphablend_set_onoff(int on)
{
    return fb_int("hal_display_alphablend_set_onoff", "[%s:%s] not opened fb_fd0 fd\n", FB_ALPHA_ONOFF, on);
}

int hal_display_alphablend_set_colorkey(int red, int green, int blue)
{
    int fd = capture_layer().dev[0].fb_fd;
    if (fd < 0) {
        vlog(LOG_INFO, "[%s:%s] not opened mux fd\n", LOG_MODULE, "hal_display_alphablend_set_colorkey");
        return -1;
    }
    // Three 32-bit values at offsets 0, 4 and 8 fill the 12 bytes completely, so no uninitialised
    // byte reaches the driver.
    uint8_t key[12];
    wire_put(key + 0, int32_t(red));    // 0
    wire_put(key + 4, int32_t(green));  // 4
    wire_put(key + 8, int32_t(blue));   // 8
    return plat_ioctl(fd, FB_ALPHA_COLORKEY, key) < 0 ? -1 : 0;
}
