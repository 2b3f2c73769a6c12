// Request semantics of /dev/qv_mux, /dev/fbrefresh and /proc/mux_message.
#include "mux_fixture.h"

namespace qv_mux::test {
namespace {

// Sends requests to the module the way user space would and checks the return value, the device
// state, the log and the time slept. io() passes an argument by value or by pointer, get() reads
// an answer back, and the proc, fbrefresh and mmap entry points are called directly. Waiting is
// measured with os().slept_ms(), not with a clock. Work of the queueing thread happens only where
// a test calls queueing_pass(). Requests within a test build on the state left by earlier ones, so
// their order matters.
class Ioctl : public MuxTest {};

TEST_P(Ioctl, LoadValues)
{
    // Checked before any request is sent, so these are the values the module starts with.
    mux_dev &d = dev();
    EXPECT_EQ(d.mux_disp_on, 0);
    EXPECT_EQ(d.mux_rotation, 3);
    EXPECT_EQ(d.mux_fps, live_fps());
    EXPECT_EQ(d.cvbs.height, is720() ? 576 : 480);
    EXPECT_EQ(d.lcd.on, 1);
    EXPECT_EQ(d.cvbs.on, 0);
    EXPECT_EQ(d.layout.mode, MUX_MODE_FULL);
    EXPECT_EQ(d.layout.pip_ch, 1);
    EXPECT_EQ(d.layout.pip_x, 400);
    EXPECT_EQ(d.layout.pip_height, 240);
    EXPECT_EQ(d.mux_zoom.crop.width, 400);
    EXPECT_EQ(d.mux_zoom.crop_on, 0);
    EXPECT_EQ(d.jpeg_snap_out.width, 800);
    EXPECT_EQ(d.fbrefresh_once, 1);
    EXPECT_EQ(d.fbrefresh_size, 800 * 480 * 4);
    EXPECT_EQ(d.debug_msg, 1);
}

TEST_P(Ioctl, LayoutRoundsPipAndSetsRotationAndMirror)
{
    // Odd PIP sizes go up to the next even number, 301 to 302 and 199 to 200, and 0 stays 0. The
    // mirror is set only when channel 1 fills the screen, not when a PIP is shown on top of it.
    struct {
        const char *name;
        int mode, ch, pip, w, h;
        int rotation, mirror, stored_w, stored_h;
    } table[] = {
        {"pip odd size", 1, 2, 3, 301, 199, 1, 0, 302, 200},
        {"full rear mirrors", 0, 1, 0, 10, 10, 1, 1, 10, 10},
        {"pip with rear full does not", 1, 1, 0, 10, 10, 1, 0, 10, 10},
        {"full front", 0, 0, 1, 0, 0, 1, 0, 0, 0},
    };
    for (auto &t : table) {
        // Starts from 0, so the 1 found afterwards must come from the layout request.
        io(IOCTL_SET_MUX_ROTATE, 0);
        layout(t.mode, t.ch, t.pip, 5, 6, t.w, t.h);
        EXPECT_EQ(dev().layout.mode, t.mode) << t.name;
        EXPECT_EQ(dev().layout.ch, t.ch) << t.name;
        EXPECT_EQ(dev().layout.pip_width, t.stored_w) << t.name;
        EXPECT_EQ(dev().layout.pip_height, t.stored_h) << t.name;
        EXPECT_EQ(dev().mux_rotation, t.rotation) << t.name;
        EXPECT_EQ(dev().mux_mirror, t.mirror) << t.name;
    }
}

TEST_P(Ioctl, LayoutOutOfRangeIsRefusedWhole)
{
    // A valid layout comes first, so a refused one can be told from one that was partly stored.
    // Each bad row breaks a single field.
    layout(1, 2, 3);
    struct {
        const char *name;
        int mode, ch, pip;
    } table[] = {{"channel 4", 0, 4, 1}, {"pip channel 9", 1, 2, 9}, {"mode 2", 2, 0, 1}};
    for (auto &t : table) {
        io(IOCTL_SET_MUX_ROTATE, 0);
        layout(t.mode, t.ch, t.pip);
        EXPECT_EQ(dev().layout.mode, 1) << t.name;
        EXPECT_EQ(dev().layout.ch, 2) << t.name;
        EXPECT_EQ(dev().layout.pip_ch, 3) << t.name;
        // The rotation stays 0 where an accepted layout would have set it to 1, so the refusal
        // comes before any side effect.
        EXPECT_EQ(dev().mux_rotation, 0) << t.name;
    }
}

TEST_P(Ioctl, PausedCommandsRestoreTheDisplayFlag)
{
    display_on();
    uint64_t before = os().slept_ms();
    layout(0, 2, 3);
    // The layout request sleeps 40 ms while the display is on, and the flag is back at 1 when it
    // returns.
    EXPECT_EQ(os().slept_ms() - before, 40u);
    EXPECT_EQ(dev().mux_disp_on, 1);
    io(IOCTL_SET_MUX_PAUSE, 1);
    EXPECT_EQ(dev().mux_disp_on, 0);
    io(IOCTL_SET_MUX_ZOOMOUT);
    // A request sent during a pause must put back the flag it found, not a plain 1, or zooming out
    // would end the pause.
    EXPECT_EQ(dev().mux_disp_on, 0);
    io(IOCTL_SET_MUX_PAUSE, 0);
    EXPECT_EQ(dev().mux_disp_on, 1);
}

TEST_P(Ioctl, ZoomSetsRoundedRectsOrClearsOnAllZero)
{
    layout(0, 2, 3);
    // Widths and heights are rounded up to even: 101 becomes 102 and 479 becomes 480.
    mux_rect_pair p = {{10, 20, 101, 51}, {0, 0, 799, 479}};
    io(IOCTL_SET_MUX_ZOOM, &p);
    EXPECT_EQ(dev().mux_zoom.crop_on, 1);
    EXPECT_EQ(dev().mux_zoom.window_on, 1);
    EXPECT_EQ(dev().mux_zoom.crop.width, 102);
    EXPECT_EQ(dev().mux_zoom.window.height, 480);
    // The redraw mask has one bit per channel; channel 2 is the full one, so bit 2 is set.
    EXPECT_EQ(dev().mux_redraw, 1u << 2);
    // Cleared by hand so that the all-zero request has to set the bit itself.
    dev().mux_redraw = 0;
    mux_rect_pair zero = {};
    io(IOCTL_SET_MUX_ZOOM, &zero);
    EXPECT_EQ(dev().mux_zoom.crop_on, 0);
    EXPECT_EQ(dev().mux_zoom.window_on, 0);
    EXPECT_EQ(dev().mux_zoom.crop.width, 0);
    EXPECT_EQ(dev().mux_redraw, 1u << 2);
}

TEST_P(Ioctl, DispFullAndPipRoundToEven)
{
    // Only the size is rounded, 33x55 to 34x56; the odd x of 3 is kept. DISP_FULL sets the window
    // and leaves the crop off, while DISP_PIP writes to the PIP part of the layout.
    mux_rect_t r = {3, 4, 33, 55};
    io(IOCTL_SET_MUX_DISP_FULL, &r);
    EXPECT_EQ(dev().mux_zoom.window_on, 1);
    EXPECT_EQ(dev().mux_zoom.window.width, 34);
    EXPECT_EQ(dev().mux_zoom.window.height, 56);
    EXPECT_EQ(dev().mux_zoom.crop_on, 0);
    io(IOCTL_SET_MUX_DISP_PIP, &r);
    EXPECT_EQ(dev().layout.pip_x, 3);
    EXPECT_EQ(dev().layout.pip_width, 34);
    EXPECT_EQ(dev().layout.pip_height, 56);
}

TEST_P(Ioctl, ModeCommandsSetRateAndEmptyQueues)
{
    display_on();
    layout(0, 2, 3);
    push(frame(2, 64, 48));
    // Without a frame waiting here, the empty queue after the mode change would prove nothing.
    ASSERT_EQ(queued(), 1);
    io(IOCTL_SET_MUX_FPS, 15);
    // Decode mode goes to channel 0, drops the queued frame and keeps the chosen rate of 15; the
    // switch to live mode further down replaces that rate with the live one.
    io(IOCTL_SET_MUX_DEC);
    EXPECT_EQ(dev().mux_dec_mode, 1);
    EXPECT_EQ(dev().layout.ch, 0);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(dev().mux_fps, 15);
    EXPECT_TRUE(os().logged("IOCTL_SET_MUX_DEC\n"));
    io(IOCTL_SET_MUX_LIVE);
    EXPECT_EQ(dev().mux_dec_mode, 0);
    EXPECT_EQ(dev().mux_fps, live_fps());
}

TEST_P(Ioctl, FrameRateIsClamped)
{
    // The rate is held between 1 and 62, so zero and negative values become 1.
    struct {
        int in, stored;
    } table[] = {{25, 25}, {0, 1}, {-5, 1}, {62, 62}, {1000, 62}};
    for (auto &t : table) {
        io(IOCTL_SET_MUX_FPS, t.in);
        EXPECT_EQ(dev().mux_fps, t.stored) << t.in;
    }
    // The log shows the requested 1000, not the 62 that was stored.
    EXPECT_TRUE(os().logged("IOCTL_SET_MUX_FPS = 1000fps\n"));
}

TEST_P(Ioctl, OutputSizes)
{
    // In the fps column, -1 means the rate is untouched, 0 means the live rate of the build, and
    // any other number is the exact rate. Accepted composite sizes change the rate; LCD sizes do
    // not.
    struct {
        const char *name;
        unsigned cmd;
        int w, h;
        bool taken;
        int fps;
    } table[] = {
        {"pal composite", IOCTL_SET_MUX_CVBS_RES, 720, 576, true, 25},
        {"ntsc composite", IOCTL_SET_MUX_CVBS_RES, 720, 480, true, 0},
        {"composite over the buffer", IOCTL_SET_MUX_CVBS_RES, 1280, 720, false, -1},
        {"smaller lcd", IOCTL_SET_MUX_LCD_RES, 640, 480, true, -1},
        {"lcd larger than the gui buffers", IOCTL_SET_MUX_LCD_RES, 720, 576, false, -1},
        {"lcd of zero", IOCTL_SET_MUX_LCD_RES, 0, 480, false, -1},
    };
    for (auto &t : table) {
        // 7 is a marker that no size request sets, so an untouched rate can be recognised.
        io(IOCTL_SET_MUX_FPS, 7);
        // Taken anew for each row because accepted sizes stay in force: the refused 720x576 must
        // leave the 640x480 of the row before it.
        mux_output before = t.cmd == IOCTL_SET_MUX_LCD_RES ? dev().lcd : dev().cvbs;
        mux_rect_t r = {99, 99, uint16_t(t.w), uint16_t(t.h)};
        io(t.cmd, &r);
        mux_output after = t.cmd == IOCTL_SET_MUX_LCD_RES ? dev().lcd : dev().cvbs;
        EXPECT_EQ(after.width, t.taken ? t.w : before.width) << t.name;
        EXPECT_EQ(after.height, t.taken ? t.h : before.height) << t.name;
        int fps = t.fps == 0 ? live_fps() : t.fps;
        EXPECT_EQ(dev().mux_fps, fps < 0 ? 7 : fps) << t.name;
    }
}

TEST_P(Ioctl, RotateStoresAnyValueAndNamesKnownOnes)
{
    io(IOCTL_SET_MUX_ROTATE, 2);
    EXPECT_TRUE(os().logged("ROTATE 180\n"));
    os().clear_log();
    io(IOCTL_SET_MUX_ROTATE, 7);
    EXPECT_EQ(dev().mux_rotation, 7);
    // Exactly one line means that no angle was named for 7. The check is fatal because log()[0] is
    // read next.
    ASSERT_EQ(os().log().size(), 1u);
    EXPECT_EQ(os().log()[0].text, "IOCTL_SET_MUX_ROTATE = 7\n");
}

TEST_P(Ioctl, UnknownNumbersLogAndSucceed)
{
    // 0xA01 is a valid number on /dev/fbrefresh but unknown to this device. The log prints codes
    // in decimal, so 0x402 appears as 1026.
    for (unsigned code : {0x402u, 0x900u, 0xA01u}) {
        os().clear_log();
        EXPECT_EQ(io(code, 1), 0) << code;
        EXPECT_TRUE(os().logged("QV_MUX[Err] : Unsupported ioctl[" + std::to_string(code) + "]!!!\n"))
            << code;
    }
}

TEST_P(Ioctl, JpegDoneClearsOnlyOnMatchingValue)
{
    dev().jpeg_copy_done = 1;
    // The variable is argument and answer at once. Passing 0 only reads the done mask; passing the
    // value 1 that matches it also clears it, and the answer still shows the mask from before the
    // clearing.
    int32_t v = 0;
    EXPECT_EQ(io(IOCTL_GET_MUX_JPEG_DONE, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(dev().jpeg_copy_done, 1u);
    v = 1;
    EXPECT_EQ(io(IOCTL_GET_MUX_JPEG_DONE, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(dev().jpeg_copy_done, 0u);
}

TEST_P(Ioctl, FailedCopyOutGivesEfaultAndKeepsDoneMask)
{
    int32_t v = 1;
    dev().jpeg_copy_done = 1;
    dev().mux_algo_ready = 1;
    // Makes only v unreachable, so both the read of the argument and the write of the answer fail.
    os().accessible = [&](const void *p, unsigned long) { return p != &v; };
    // The value still reads as zeros, so nothing is acknowledged either way.
    EXPECT_EQ(io(IOCTL_GET_MUX_JPEG_DONE, &v), -MUX_EFAULT);
    EXPECT_EQ(dev().jpeg_copy_done, 1u);
    for (unsigned cmd : {IOCTL_GET_MUX_ALGO_READY, IOCTL_GET_MUX_MOTION1_READY, IOCTL_GET_MUX_MOTION2_READY,
                         IOCTL_GET_MUX_SNAPSHOT})
        EXPECT_EQ(io(cmd, &v), -MUX_EFAULT) << cmd;
    EXPECT_EQ(dev().mux_algo_ready, 1);
}

TEST_P(Ioctl, UnreadableArgumentReadsAsZeros)
{
    // Starts from a non-zero layout, so the zeros found below must come from the failed read.
    layout(1, 2, 3);
    io(IOCTL_SET_MUX_DISP, nullptr);
    EXPECT_EQ(dev().layout.mode, MUX_MODE_FULL);
    EXPECT_EQ(dev().layout.ch, 0);
    EXPECT_EQ(dev().layout.pip_width, 0);
    EXPECT_EQ(io(IOCTL_SET_MUX_FPS, nullptr), 0);
    // The missing argument counts as 0, which the rate limit raises to 1.
    EXPECT_EQ(dev().mux_fps, 1);
}

TEST_P(Ioctl, ReadyFlagsReadAndClear)
{
    // Member pointers let one loop cover the three flags. Reading a flag does not clear it; only
    // the matching CLR request does.
    struct {
        unsigned get, clr;
        int mux_dev::*flag;
    } table[] = {{IOCTL_GET_MUX_ALGO_READY, IOCTL_CLR_MUX_ALGO_READY, &mux_dev::mux_algo_ready},
                 {IOCTL_GET_MUX_MOTION1_READY, IOCTL_CLR_MUX_MOTION1_READY, &mux_dev::mux_motion1_ready},
                 {IOCTL_GET_MUX_MOTION2_READY, IOCTL_CLR_MUX_MOTION2_READY, &mux_dev::mux_motion2_ready}};
    for (auto &t : table) {
        dev().*t.flag = 1;
        EXPECT_EQ(get(t.get), 1) << t.get;
        EXPECT_EQ(io(t.clr), 0);
        EXPECT_EQ(get(t.get), 0) << t.get;
    }
}

TEST_P(Ioctl, SnapshotRequestAndAnswer)
{
    // With no snapshot pending the answer is already 1, so 1 means "nothing outstanding" and does
    // not prove that an image was made.
    EXPECT_EQ(get(IOCTL_GET_MUX_SNAPSHOT), 1);
    // The argument 77 does not select a channel: bit 0 is set all the same.
    io(IOCTL_SET_MUX_SNAPSHOT, 77);
    EXPECT_EQ(dev().jpeg_copy_snap_mask, 1u);
    EXPECT_EQ(get(IOCTL_GET_MUX_SNAPSHOT), 0);
    mux_rect_pair p = {{1, 2, 3, 4}, {9, 9, 640, 360}};
    io(IOCTL_SET_MUX_JPEG_SNAP, &p);
    EXPECT_EQ(dev().jpeg_snap_in.height, 4);
    // The output position 9,9 is dropped, as the image starts at the beginning of its buffer; the
    // input rectangle is kept as given.
    EXPECT_EQ(dev().jpeg_snap_out.x, 0);
    EXPECT_EQ(dev().jpeg_snap_out.y, 0);
    EXPECT_EQ(dev().jpeg_snap_out.width, 640);
}

TEST_P(Ioctl, GuiRotateTimesOutAfter300ms)
{
    mux_rect_t r = {1, 2, 30, 40};
    uint64_t before = os().slept_ms();
    // No queueing pass runs during the wait, so the request times out, yet it stays pending for a
    // later pass.
    io(IOCTL_SET_MUX_GUI_ROTATE, &r);
    EXPECT_EQ(os().slept_ms() - before, 300u);
    EXPECT_TRUE(os().logged("IOCTL_SET_MUX_GUI_ROTATE Time out!!!!! 300ms over!!!\n"));
    EXPECT_NE(dev().gui_rotate_request, 0);
    mux_rect_t second = {5, 6, 70, 80};
    int calls = 0;
    // The queueing thread serves it during the caller's second sleep.
    os().on_sleep = [&](unsigned) {
        if (++calls == 2)
            mux->queueing_pass();
    };
    // Removes the message of the first timeout, which would otherwise satisfy the search below.
    os().clear_log();
    io(IOCTL_SET_MUX_GUI_ROTATE, &second);
    // The hook refers to the local counter and must not outlive this test.
    os().on_sleep = nullptr;
    EXPECT_EQ(dev().gui_rotate_request, 0);
    // The second request replaced the window of the first one, which was still pending.
    EXPECT_EQ(dev().gui_rotate_win.width, 70);
    EXPECT_FALSE(os().logged("IOCTL_SET_MUX_GUI_ROTATE Time out!!!!! 300ms over!!!\n"));
}

TEST_P(Ioctl, DebugSwitch)
{
    io(IOCTL_SET_MUX_DEBUG_MSG, 0);
    // This line is logged even though it turns messages off; only the "MUX-DEBUG" lines depend on
    // the switch.
    EXPECT_TRUE(os().logged("IOCTL_SET_MUX_DEBUG_MSG = OFF\n"));
    os().clear_log();
    io(IOCTL_SET_MUX_LIVE);
    EXPECT_FALSE(os().logged("MUX-DEBUG : IOCTL_SET_MUX_LIVE\n"));
    io(IOCTL_SET_MUX_DEBUG_MSG, 1);
    io(IOCTL_SET_MUX_LIVE);
    EXPECT_TRUE(os().logged("MUX-DEBUG : IOCTL_SET_MUX_LIVE\n"));
}

TEST_P(Ioctl, ProcEntry)
{
    char buf[100] = {};
    long long pos = 0;
    EXPECT_EQ(mux->proc_read(buf, sizeof(buf), &pos), 54);
    EXPECT_STREQ(buf, "usage : echo e(enable)/d(disable) > /proc/mux_message\n");
    // The first read moved pos past the text, so the next one returns 0, which a reader takes as
    // the end of the file.
    EXPECT_EQ(mux->proc_read(buf, sizeof(buf), &pos), 0);
    struct {
        const char *text;
        long ret;
        int debug;
    } table[] = {{"dxyz", 4, 0}, {"e\n", 2, 1}, {"x", -MUX_EFAULT, 1}, {"", -MUX_EFAULT, 1}, {"d", 1, 0}};
    for (auto &t : table) {
        EXPECT_EQ(mux->proc_write(t.text, std::strlen(t.text)), t.ret) << t.text;
        EXPECT_EQ(dev().debug_msg, t.debug) << t.text;
    }
    // "e\n" is the only accepted enable in the table, so the message appears once.
    EXPECT_EQ(os().count("MUX : Setting Debug Mode to Enable\n"), 1);
    EXPECT_EQ(mux->proc_write(nullptr, 3), -MUX_EFAULT);
}

TEST_P(Ioctl, FbrefreshRequests)
{
    dev().fbrefresh_once = 0;
    // Any write asks for one refresh and reports the whole length as taken.
    EXPECT_EQ(mux->fbrefresh_write(17), 17);
    EXPECT_EQ(dev().fbrefresh_once, 1);
    EXPECT_EQ(mux->fbrefresh_ioctl(IOCTL_SET_FBREFRESH_ON), 0);
    EXPECT_EQ(dev().fbrefresh_continuous, 1);
    // An unknown number succeeds here too and leaves the continuous mode as it was.
    EXPECT_EQ(mux->fbrefresh_ioctl(0x1234), 0);
    EXPECT_EQ(dev().fbrefresh_continuous, 1);
    EXPECT_EQ(mux->fbrefresh_ioctl(IOCTL_SET_FBREFRESH_OFF), 0);
    EXPECT_EQ(dev().fbrefresh_continuous, 0);
}

TEST_P(Ioctl, MmapMapsAtMostTheTwoBuffers)
{
    int err = 0;
    // One page more than both buffers is refused, and the buffer addresses stay unset.
    EXPECT_EQ(mux->mmap(2 * still() + 4096, &err), nullptr);
    EXPECT_EQ(err, -MUX_EINVAL);
    EXPECT_EQ(dev().jpeg_buf_set, 0);
    // Even a one-page mapping sets up the addresses for all four channels.
    uint8_t *p = static_cast<uint8_t *>(mux->mmap(4096, &err));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(err, 0);
    mux_area a;
    ASSERT_TRUE(soc().area("fb_jpeg", &a));
    EXPECT_EQ(dev().jpeg_buf[0], a.base);
    EXPECT_EQ(dev().jpeg_buf[1], a.base + still());
    // Four channels share two buffers: 2 uses the same memory as 0, and 3 the same as 1.
    EXPECT_EQ(dev().jpeg_buf[2], a.base);
    EXPECT_EQ(dev().jpeg_buf[3], a.base + still());
    EXPECT_NE(mux->mmap(2 * still(), &err), nullptr);
}

TEST_P(Ioctl, StillImagesUseTheModulesOwnBuffers)
{
    mux_jpeg_frames j = {};
    for (int ch = 0; ch < 4; ch++) {
        j.frame[ch].channel = ch;
        j.frame[ch].y_addr = 0x1000;  // a caller's physical address is never used
        j.frame[ch].cb_addr = 0x2000;
        j.frame[ch].width = 640;
        j.frame[ch].height = 360;
    }
    // Too large for a still buffer, so channel 3 keeps a zero address while the other three are
    // accepted.
    j.frame[3].width = 4000;
    j.frame[3].height = 4000;
    io(IOCTL_SET_MUX_JPEG, &j);
    for (int ch = 0; ch < 4; ch++)
        EXPECT_EQ(dev().JPEG_IMAGE_BUFFER[ch].y_addr, 0u) << "before mmap, ch " << ch;
    int err;
    ASSERT_NE(mux->mmap(2 * still(), &err), nullptr);
    display_on();
    soc().clear_calls();
    io(IOCTL_SET_MUX_JPEG, &j);
    for (int ch = 0; ch < 3; ch++) {
        const mux_frame_t &f = dev().JPEG_IMAGE_BUFFER[ch];
        EXPECT_EQ(f.y_addr, dev().jpeg_buf[ch]) << ch;
        // The plane addresses come from the size: Cb follows 640 * 360 = 230400 luma bytes, and Cr
        // follows another 57600.
        EXPECT_EQ(f.cb_addr, f.y_addr + 640 * 360) << ch;
        EXPECT_EQ(f.cr_addr, f.cb_addr + 640 * 360 / 4) << ch;
    }
    EXPECT_EQ(dev().JPEG_IMAGE_BUFFER[3].y_addr, 0u);
    // Four stills were handed over, but only one picture is composed and shown.
    ASSERT_EQ(soc().scaler_calls().size(), 1u);
    EXPECT_EQ(soc().scaler_calls()[0].src[0], dev().jpeg_buf[0]);
    EXPECT_EQ(shown(), 1);
    expect_guards();
}

TEST_P(Ioctl, JpegZoomComposesTheStillAfterThePause)
{
    int err;
    ASSERT_NE(mux->mmap(2 * still(), &err), nullptr);
    display_on();
    mux_rect_pair p = {{0, 0, 320, 180}, {0, 0, 800, 480}};
    // No still has been handed over yet, so the zoom only logs that the image is missing.
    io(IOCTL_SET_MUX_JPEG_ZOOM, &p);
    EXPECT_TRUE(os().logged("JPEG_IMAGE_BUFFER is NULL!!!!!\n"));
    mux_jpeg_frames j = {};
    j.frame[0].width = 640;
    j.frame[0].height = 360;
    io(IOCTL_SET_MUX_JPEG, &j);
    soc().clear_calls();
    io(IOCTL_SET_MUX_JPEG_ZOOM, &p);
    ASSERT_EQ(soc().scaler_calls().size(), 1u);
    // The right source edge is that of the 320-wide crop, not the still's 640, so the zoom was
    // applied to the still.
    EXPECT_EQ(soc().scaler_calls()[0].src_r, 320);
    EXPECT_EQ(dev().mux_disp_on, 1);
}

INSTANTIATE_TEST_SUITE_P(Builds, Ioctl, testing::Values(Build::B720, Build::B1080), build_name);

}  // namespace
}  // namespace qv_mux::test
