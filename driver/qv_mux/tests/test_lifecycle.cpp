// Load, unload, output switching and the composite GUI route.
#include "mux_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qv_mux::test {
namespace {

// Drives the module from load to unload on the simulated SoC and OS, and checks the state each
// step leaves behind. The cases about loading, unloading and threads build their own QvMux,
// because they must act before load or after unload; the others work through the fixture's module
// and its ioctl helper. Results are read from the SoC's registers and open counts and from the
// device state. Every case runs for both builds, so expected values that differ are chosen by the
// build.
class Lifecycle : public MuxTest {};

TEST_P(Lifecycle, LoadFailureUnwindsEverything)
{
    for (const char *area : {"fb_video", "fb_g2d0", "fb_scale"}) {
        Options opt;
        opt.build = GetParam();
        QvMux m(opt);
        // The area has to disappear before load, and each round uses a new module, so one area
        // alone is the cause of the failure.
        m.soc().remove_area(area);
        EXPECT_EQ(m.load(), -MUX_ENXIO) << area;
        EXPECT_FALSE(m.loaded()) << area;
        EXPECT_EQ(m.soc().scaler_opens(), 0) << area;
        EXPECT_EQ(m.soc().g2d_opens(), 0) << area;
        EXPECT_EQ(m.os().maps(), 0) << area;
        EXPECT_FALSE(m.soc().hooks_installed()) << area;
    }
}

TEST_P(Lifecycle, UnloadWithdrawsHooksThreadsAndHandles)
{
    Options opt;
    opt.build = GetParam();
    opt.real_time = true;
    QvMux m(opt);
    ASSERT_EQ(m.load(), 0);
    EXPECT_TRUE(m.soc().hooks_installed());
    EXPECT_EQ(m.soc().scaler_opens(), 1);
    ASSERT_EQ(m.start(), 0);
    m.unload();
    EXPECT_FALSE(m.soc().hooks_installed());
    EXPECT_EQ(m.soc().scaler_opens(), 0);
    EXPECT_EQ(m.soc().g2d_opens(), 0);
    EXPECT_EQ(m.os().maps(), 0);
    // Channel 2 lies in the range 0 to 3 that HostSoc::deliver accepts, so a refusal here comes
    // from the withdrawn hook and not from the channel number.
    mux_frame_t f = {};
    f.channel = 2;
    EXPECT_FALSE(m.push_record(f));
}

// A decoder held back in the hook must not keep the module from unloading.
TEST_P(Lifecycle, UnloadEndsHookWaitsInFlight)
{
    Options opt;
    opt.build = GetParam();
    opt.real_time = true;
    QvMux m(opt);
    ASSERT_EQ(m.load(), 0);
    m.ioctl(IOCTL_SET_MUX_DEC, nullptr);
    // The one value serves twice: it turns the display on and then sets a rate of 1 frame per
    // window.
    int32_t on = 1;
    m.ioctl(IOCTL_SET_MUX_DISP_ONOFF, &on);
    m.ioctl(IOCTL_SET_MUX_FPS, &on);  // slow display: the hook waits
    ASSERT_EQ(m.start(), 0);
    std::atomic<bool> stop{false};
    std::vector<uint8_t> pic(32 * 16 * 3 / 2, 128);
    std::thread decoder([&] {
        while (!stop)
            m.push_frame(0, pic.data(), 32, 16);
    });
    // Gives the decoder thread time to fill the queue and get stuck in its wait before unload
    // begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Unload has to come before the stop flag. The other way round, the decoder could leave by
    // itself and no hook call would be in flight.
    m.unload();
    stop = true;
    decoder.join();
    EXPECT_EQ(mux_hooks_in_flight(&m.dev()), 0);
    EXPECT_FALSE(m.soc().hooks_installed());
}

TEST_P(Lifecycle, BadModuleParametersFallBackToTheDefaultPanel)
{
    Options opt;
    opt.lcd_width = 1920;
    opt.lcd_height = 1080;
    make(opt);
    EXPECT_EQ(dev().params.lcd_width, 800);
    EXPECT_EQ(dev().lcd.height, 480);
}

TEST_P(Lifecycle, CompositeGuiRouteAtLoad)
{
    Options opt;
    opt.cvbs_gui = 1;
    make(opt);
    RdmaState gui = soc().rdma(5);
    EXPECT_TRUE(gui.enabled);
    EXPECT_EQ(gui.format, MUX_FMT_DISP_RGB565);
    EXPECT_EQ(gui.base[0], dev().gui_buf[0]);
    EXPECT_EQ(gui.width, 720);
    EXPECT_EQ(gui.height, is720() ? 576 : 480);
    EXPECT_EQ(gui.y2r, 0);
    // HostSoc stores a key as six values in argument order, so index 0 is the first colour value
    // and index 4 the second mask value.
    WmixState mix = soc().wmix(1);
    EXPECT_EQ(mix.key_on[1], 1);
    EXPECT_EQ(mix.key[1][0], 255);
    EXPECT_EQ(mix.key[1][4], 0xFC);
    EXPECT_EQ(mix.pos_y[1], 1);
    EXPECT_FALSE(soc().rdma(2).enabled);
    EXPECT_FALSE(soc().display_on(0));
}

TEST_P(Lifecycle, LcdAndCompositeVideoLayers)
{
    // Rotation swaps the sides of the video layer: an 800 x 480 panel is scanned as 480 x 800, and
    // turns back once the rotation is 0.
    io(IOCTL_SET_MUX_ROTATE, 1);
    io(IOCTL_SET_MUX_LCD_ONOFF, 1);
    RdmaState lcd = soc().rdma(2);
    EXPECT_EQ(lcd.width, 480);
    EXPECT_EQ(lcd.height, 800);
    EXPECT_EQ(lcd.offset_width, 480);
    EXPECT_EQ(lcd.format, MUX_FMT_DISP_YUV420);
    EXPECT_EQ(lcd.y2r, 1);
    io(IOCTL_SET_MUX_ROTATE, 0);
    io(IOCTL_SET_MUX_LCD_ONOFF, 1);
    EXPECT_EQ(soc().rdma(2).width, 800);
    EXPECT_TRUE(os().logged("lcd.heigth = 480\n"));

    // The size must be set before the composite output is switched on. HostSoc starts display 1 at
    // 720 x 480, so a height of 576 below proves that the size was read from the display.
    soc().set_display_size(1, 720, 576);
    io(IOCTL_SET_MUX_CVBS_ONOFF, 1);
    EXPECT_EQ(dev().lcd.on, 0);
    EXPECT_EQ(dev().cvbs.on, 1);
    EXPECT_EQ(dev().cvbs.height, 576);
    RdmaState tv = soc().rdma(6);
    EXPECT_EQ(tv.width, 720);
    EXPECT_EQ(tv.height, 576);
    EXPECT_EQ(tv.interlace, 0);
    EXPECT_EQ(tv.scale_x, 0);
    EXPECT_EQ(tv.y2r_mode, 0);
    EXPECT_FALSE(soc().rdma(2).enabled);
    soc().set_display_size(1, 1920, 1080);
    io(IOCTL_SET_MUX_CVBS_ONOFF, 1);
    EXPECT_EQ(dev().cvbs.height, 576) << "a composite size over the buffers is refused";
}

TEST_P(Lifecycle, DisplayOffPaintsEveryComposedBufferBlack)
{
    display_on();
    io(IOCTL_SET_MUX_DISP_ONOFF, 0);
    EXPECT_TRUE(os().logged("-> VIDEO BUFFER CLEAR.\n"));
    for (int k = 0; k < 6; k++) {
        // The luma plane takes 800 * 480 = 384000 bytes of 0 and the two chroma planes 192000
        // bytes of 128, neutral grey. Byte 576000 is the first behind the picture; it still holds
        // the 0 it started with, and a 128 there would mean that the clear ran too far.
        uint8_t *b = soc().virt(dev().scale_buf[k], MUX_SCALE_BUF);
        EXPECT_EQ(b[0], 0) << k;
        EXPECT_EQ(b[800 * 480 - 1], 0) << k;
        EXPECT_EQ(b[800 * 480], 128) << k;
        EXPECT_EQ(b[800 * 480 * 3 / 2 - 1], 128) << k;
        EXPECT_EQ(b[800 * 480 * 3 / 2], 0) << k;
    }
    expect_guards();
}

INSTANTIATE_TEST_SUITE_P(Builds, Lifecycle, testing::Values(Build::B720, Build::B1080), build_name);

}  // namespace
}  // namespace qv_mux::test
