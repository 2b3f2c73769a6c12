// The live view on the simulated panel: the recorder's display bring-up
// (rotation chosen from the frame buffer's shape, then outputs, then the
// layout, which makes the module turn the video) must give the camera's
// picture upright and once across the whole LCD.
#include <gtest/gtest.h>
#include <linux/fb.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "event/event.motion.h"
#include "qv_mux/qv_mux_abi.h"
#include "sim/capture_device.h"
#include "sim/qv_mux_device.h"
#include "sim/sim_device.h"

namespace {

constexpr int CAM_W = 1280, CAM_H = 720, LCD_W = 800, LCD_H = 480;

// Bright top-left quarter on a dark picture: a turn or a repeat moves it.
std::vector<uint8_t> quarter_picture()
{
    std::vector<uint8_t> pic(size_t(CAM_W) * CAM_H * 3 / 2, 128);
    for (int y = 0; y < CAM_H; y++)
        for (int x = 0; x < CAM_W; x++)
            pic[size_t(y) * CAM_W + x] = x < CAM_W / 2 && y < CAM_H / 2 ? 235 : 16;
    return pic;
}

int request(const sim_device_ops *ops, void *h, unsigned long req, int32_t value)
{
    return ops->ioctl(h, req, &value);
}

TEST(LiveViewPicture, RecorderBringUpShowsTheCameraUprightOnce)
{
    char pattern[] = "/tmp/sim-live-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(system(("mkdir -p '" + root + "/sim'").c_str()), 0);
    setenv("SIM_ROOT", root.c_str(), 1);

    sim_display_attach();
    const sim_device_ops *fb_ops = sim_device_find("/dev/fb0");
    ASSERT_NE(fb_ops, nullptr);
    void *fb = fb_ops->open("/dev/fb0", 0);
    fb_var_screeninfo var{};
    ASSERT_EQ(fb_ops->ioctl(fb, FBIOGET_VSCREENINFO, &var), 0);
    fb_ops->close(fb);

    ASSERT_EQ(sim_qv_mux_attach(LCD_W, LCD_H, 0), 0);
    const sim_device_ops *ops = sim_device_find(QV_MUX_DEV_PATH);
    ASSERT_NE(ops, nullptr);
    void *mux = ops->open(QV_MUX_DEV_PATH, 0);
    ASSERT_NE(mux, nullptr);
    // The recorder's order: rotation, composite and LCD sizes, live mode,
    // LCD output, layout, display on.
    EXPECT_EQ(request(ops, mux, IOCTL_SET_MUX_ROTATE, var.xres < var.yres ? 1 : 0), 0);
    mux_rect_t cvbs{0, 0, 720, 480}, lcd{0, 0, LCD_W, LCD_H};
    EXPECT_EQ(ops->ioctl(mux, IOCTL_SET_MUX_CVBS_RES, &cvbs), 0);
    EXPECT_EQ(ops->ioctl(mux, IOCTL_SET_MUX_LCD_RES, &lcd), 0);
    EXPECT_EQ(ops->ioctl(mux, IOCTL_SET_MUX_LIVE, nullptr), 0);
    EXPECT_EQ(request(ops, mux, IOCTL_SET_MUX_LCD_ONOFF, 1), 0);
    mux_disp layout = {MUX_MODE_FULL, MUX_CH_LIVE_FRONT, MUX_CH_LIVE_REAR, 0, 480, 240, 320, 240};
    EXPECT_EQ(ops->ioctl(mux, IOCTL_SET_MUX_DISP, &layout), 0);
    EXPECT_EQ(request(ops, mux, IOCTL_SET_MUX_DISP_ONOFF, 1), 0);

    const std::vector<uint8_t> pic = quarter_picture();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    // A few pictures so the composed one has reached the panel.
    for (int i = 0; i < 20 || (i < 200 && !sim_qv_mux_lcd_picture(rgb, w, h)); i++) {
        sim_qv_mux_push_frame(MUX_CH_LIVE_FRONT, pic.data(), CAM_W, CAM_H);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(sim_qv_mux_lcd_picture(rgb, w, h));
    ASSERT_EQ(w, LCD_W);
    ASSERT_EQ(h, LCD_H);
    // Every 40th pixel away from the quarter's edges: bright exactly in the
    // top-left quarter.
    int wrong = 0;
    for (int y = 20; y < LCD_H; y += 40)
        for (int x = 20; x < LCD_W; x += 40) {
            bool bright = rgb[(size_t(y) * LCD_W + x) * 3] > 128;
            if (bright != (x < LCD_W / 2 && y < LCD_H / 2)) {
                ADD_FAILURE() << "pixel " << x << "," << y << (bright ? " bright" : " dark");
                if (++wrong > 5)
                    break;
            }
        }
    ops->close(mux);
    sim_qv_mux_detach();
    unsetenv("SIM_ROOT");
    ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

// The motion detector's picture of a live frame: 160x120, sampled from the
// luma as the mux's scaler samples it.
std::vector<uint8_t> motion_image(const std::vector<uint8_t> &live)
{
    std::vector<uint8_t> small(MOTION_PIXELS);
    for (int y = 0; y < MOTION_H; y++)
        for (int x = 0; x < MOTION_W; x++)
            small[size_t(y) * MOTION_W + x] =
                live[size_t(y * CAM_H / MOTION_H) * CAM_W + x * CAM_W / MOTION_W];
    return small;
}

// The live picture runs (its labels change from push to push, through the
// counter's and the clock's roll-overs) while the motion detector at its
// most sensitive finds no moving region in it; a block that moves is found.
TEST(LiveViewPicture, LabelsRunWhileTheDetectorSeesNoMotion)
{
    const int most_sensitive = motion_region_table[MOTION_LEVELS - 1];
    const uint64_t first = 999980;  // the counter rolls over six digits
    const time_t midnight = 86400 * 17000;
    std::vector<uint8_t> live(size_t(CAM_W) * CAM_H * 3 / 2);
    sim_capture_draw_live(live.data(), CAM_W, CAM_H, 0, first, midnight - 20);
    std::vector<uint8_t> before = live;
    for (int i = 0; i < 6; i++)
        motion_analyse_picture(MOTION_CAMERA_FRONT, motion_image(live).data(), most_sensitive);
    for (uint64_t n = first + 1; n < first + 40; n++) {
        sim_capture_draw_live(live.data(), CAM_W, CAM_H, 0, n, midnight - 20 + time_t(n - first));
        EXPECT_NE(live, before) << "push " << n << " shows the same picture";
        EXPECT_EQ(motion_analyse_picture(MOTION_CAMERA_FRONT, motion_image(live).data(), most_sensitive), 2)
            << "a region in push " << n;
        before = live;
    }
    for (int row = 400; row < 520; row++)
        memset(live.data() + size_t(row) * CAM_W + 600, 235, 120);
    EXPECT_GT(motion_analyse_picture(MOTION_CAMERA_FRONT, motion_image(live).data(), most_sensitive), 2);
}

}  // namespace
