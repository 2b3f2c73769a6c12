// Crop, windows, PIP, rotation and mirror, still-image copies and GUI copies.
#include "mux_fixture.h"

namespace qv_mux::test {
namespace {

// Drives the picture path one step at a time and checks what the scaler and the 2D engine were
// asked to do. A test sets the layout through requests or by writing device state, pushes frames,
// runs queueing_pass() by hand and then reads the recorded calls, the stored state or the pixels.
// SetUp() maps the still buffers and turns the display on in live mode, so the tests start from a
// running display. Recorded calls add up until clear_calls(), so tests clear them before the step
// they measure. Most tests end with expect_guards().
class Geometry : public MuxTest {
protected:
    void SetUp() override
    {
        MuxTest::SetUp();
        int err;
        // Maps both still buffers in one piece: jpeg[0] is the start of the first and
        // jpeg[still()] the start of the second.
        jpeg = static_cast<uint8_t *>(mux->mmap(2 * still(), &err));
        ASSERT_NE(jpeg, nullptr);
        display_on();
        io(IOCTL_SET_MUX_LIVE);
        os().clear_log();
        // Side images and the GUI refresh stay out of the way unless a test wants them.
        dev().fbrefresh_once = 0;
        // A set flag marks an image that has not been released yet, and the queueing pass leaves
        // such an image alone. Tests that want side images set the flags back to 0.
        dev().mux_motion1_ready = dev().mux_motion2_ready = dev().mux_algo_ready = 1;
    }
    // Composes one picture: layout, optional PIP frame, full frame, one queueing pass. Only the
    // calls made from the last push onward stay recorded, so callers can count them exactly.
    void compose(int mode, int ch, int pip, const mux_frame_t &full, const mux_frame_t *pipf = nullptr)
    {
        layout(mode, ch, pip, pip_x, pip_y, pip_w, pip_h);
        if (pipf)
            push(*pipf);
        // In the 720 build a zero in the next slot of mux_keep_table calls for one extra push, so
        // that the frame under test does not meet that slot. The index is read after the PIP push,
        // so any change that push made to it is included; the modulo wraps it at the end of the
        // table.
        if (is720() && mux_keep_table[(dev().mux_keep_idx + 1) % MUX_KEEP_LEN] == 0)
            push(full);
        soc().clear_calls();
        // No display pass runs here to take pictures out, so the output queue is emptied by hand
        // before each composition.
        dev().disp_out.valid = 0;
        push(full);
        mux->queueing_pass();
    }
    // The crop selects a part of the source picture, the window the part of the screen it is
    // scaled into.
    void zoom(mux_rect_t crop, mux_rect_t window)
    {
        mux_rect_pair p = {crop, window};
        io(IOCTL_SET_MUX_ZOOM, &p);
    }
    // ASSERT macros cannot be used in a function that returns a value, so an empty list is
    // reported with EXPECT and a zeroed request is returned; calling back() on an empty vector
    // would be undefined.
    mux_scale_req last_scale()
    {
        auto calls = soc().scaler_calls();
        EXPECT_FALSE(calls.empty());
        return calls.empty() ? mux_scale_req{} : calls.back();
    }
    uint8_t *jpeg = nullptr;
    // The default PIP window is the lower right quarter of the 800x480 screen. compose() passes
    // these values to layout(), so a test moves the window by assigning them first.
    int pip_x = 400, pip_y = 240, pip_w = 400, pip_h = 240;
};

TEST_P(Geometry, CropAndWindowAreFittedAndStoredBack)
{
    // A crop from 1000 with width 400 would end at 1400, so it is cut at 1280 and stored as 280
    // wide. A crop that starts at 2000 lies outside the picture: the whole width is used and the
    // stored 400 stays. A window from 600 with width 400 is cut at 800.
    struct {
        const char *name;
        mux_rect_t crop, window;
        int l, r, dl, dr, stored_crop_w;
    } table[] = {
        {"crop past the right edge", {1000, 0, 400, 200}, {0, 0, 800, 480}, 1000, 1280, 0, 800, 280},
        {"crop starting outside", {2000, 0, 400, 200}, {0, 0, 800, 480}, 0, 1280, 0, 800, 400},
        {"window past the edge", {0, 0, 640, 360}, {600, 0, 400, 480}, 0, 640, 600, 800, 640},
    };
    for (auto &t : table) {
        // Fitting writes the crop back into mux_zoom, so each row has to set its rectangles again.
        zoom(t.crop, t.window);
        compose(0, 2, 3, frame(2, 1280, 720));
        mux_scale_req r = last_scale();
        EXPECT_EQ(r.src_l, t.l) << t.name;
        EXPECT_EQ(r.src_r, t.r) << t.name;
        EXPECT_EQ(r.dst_l, t.dl) << t.name;
        EXPECT_EQ(r.dst_r, t.dr) << t.name;
        EXPECT_EQ(dev().mux_zoom.crop.width, t.stored_crop_w) << t.name;
    }
    expect_guards();
}

TEST_P(Geometry, PipWindowFittedOrSkipped)
{
    // calls is 2 when both pictures are scaled and 1 when the PIP is skipped. 600 + 400 passes
    // 800, so the stored width becomes 200; a window that starts off the screen is skipped and
    // keeps its stored width.
    struct {
        const char *name;
        int x, y, w, h;
        size_t calls;
        int stored_w;
    } table[] = {
        {"inside", 400, 240, 400, 240, 2, 400},
        {"past the right edge", 600, 240, 400, 240, 2, 200},
        {"starting outside", 900, 0, 100, 100, 1, 100},
        {"negative", -10, 0, 100, 100, 1, 100},
    };
    for (auto &t : table) {
        pip_x = t.x;
        pip_y = t.y;
        pip_w = t.w;
        pip_h = t.h;
        mux_frame_t pip = frame(3, 320, 240);
        compose(1, 2, 3, frame(2, 640, 480), &pip);
        EXPECT_EQ(soc().scaler_calls().size(), t.calls) << t.name;
        EXPECT_EQ(dev().layout.pip_width, t.stored_w) << t.name;
    }
    expect_guards();
}

TEST_P(Geometry, HeightOf1088IsComposedAs1080)
{
    // Both frames are 1088 high, but only the full picture is cut: its source height, bottom edge
    // and stored current frame become 1080, while the PIP is still scaled from 1088 lines.
    mux_frame_t pip = frame(3, 1920, 1088);
    compose(1, 2, 3, frame(2, 1920, 1088), &pip);
    auto calls = soc().scaler_calls();
    // Fatal, because calls[0] and calls[1] are indexed below. The full picture is scaled first,
    // the PIP second.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].src_h, 1080);
    EXPECT_EQ(calls[0].src_b, 1080);
    EXPECT_EQ(dev().mux_current[2].height, 1080);
    EXPECT_EQ(calls[1].src_h, 1088);
}

TEST_P(Geometry, RotationAndMirrorPaths)
{
    uint32_t g = dev().g2d_buf;
    // The last write must land in the output buffer. With one 2D operation the scaler fills
    // g2d_buf and the operation moves the picture to the target; with two, the scaler starts in
    // the target. Code 7 still needs an operation without a turn, as the picture would otherwise
    // stay in g2d_buf.
    struct {
        const char *name;
        int rotation, mirror;
        bool cvbs;
        bool scale_into_work;
        std::vector<int> ops;
    } table[] = {
        {"rotated and mirrored", 1, 1, false, false, {MUX_G2D_MIRROR_LR, MUX_G2D_ROT90}},
        {"rotated", 3, 0, false, true, {MUX_G2D_ROT270}},
        {"mirrored", 0, 1, false, true, {MUX_G2D_MIRROR_LR}},
        {"plain", 0, 0, false, false, {}},
        {"composite is never turned", 1, 0, true, false, {}},
        {"code 7 takes the turn path without a turn", 7, 0, false, true, {MUX_G2D_NONE}},
    };
    for (auto &t : table) {
        io(t.cvbs ? IOCTL_SET_MUX_CVBS_ONOFF : IOCTL_SET_MUX_LCD_ONOFF, 1);
        layout(0, 2, 3);
        // Written after layout(), because the layout request sets rotation and mirror itself and
        // would overwrite them.
        dev().mux_rotation = t.rotation;
        dev().mux_mirror = t.mirror;
        // Read before the pass, since composing moves the push index on to the next slot.
        uint32_t target = dev().scale_buf[dev().disp_out.push];
        soc().clear_calls();
        // Pushed twice because one push may not be enough in the 720 build, as in compose(). One
        // pass must still give exactly one scaler call.
        push(frame(2, 320, 240));
        push(frame(2, 320, 240));
        mux->queueing_pass();
        auto s = soc().scaler_calls();
        ASSERT_EQ(s.size(), 1u) << t.name;
        EXPECT_EQ(s[0].dst[0], t.scale_into_work ? g : target) << t.name;
        std::vector<int> ops;
        for (auto &c : soc().g2d_calls())
            ops.push_back(c.req.op);
        EXPECT_EQ(ops, t.ops) << t.name;
        if (!ops.empty()) {
            EXPECT_EQ(soc().g2d_calls().back().req.dst[0], target) << t.name;
        }
        // Adding 5 modulo 6 steps back one slot in the ring of six to the one just filled; with
        // push at 0 that is slot 5.
        EXPECT_EQ(dev().disp_out.slot[(dev().disp_out.push + 5) % 6].y, target) << t.name;
        dev().disp_out.valid = 0;
    }
    expect_guards();
}

// Left half dark, right half bright: the viewer must see it the same way
// round after the turn for the portrait panel, and swapped when mirrored.
TEST_P(Geometry, PanelShowsThePictureUprightAndMirrorSwapsSides)
{
    struct {
        const char *name;
        int ch;
        bool left_bright;
    } table[] = {{"front", 2, false}, {"rear mirrored", 1, true}};
    for (auto &t : table) {
        // Channel 1 is shown after a switch to decode mode. The full-screen layout of channel 1
        // below is what turns the mirror on; no test line sets it.
        if (t.ch == 1)
            io(IOCTL_SET_MUX_DEC);
        mux_frame_t f = frame(t.ch, 64, 48, 40);
        // The frame starts with luma 40 everywhere; columns 32 to 63 of each 64-byte row are
        // raised to 220.
        uint8_t *y = soc().virt(f.y_addr, 64 * 48);
        for (int r = 0; r < 48; r++)
            std::memset(y + r * 64 + 32, 220, 32);
        layout(0, t.ch, t.ch == 1 ? 0 : 3);
        io(IOCTL_SET_MUX_LCD_ONOFF, 1);
        push(f);
        push(f);
        mux->queueing_pass();
        for (int i = 0; i < 4; i++)
            mux->display_pass();
        std::vector<uint8_t> rgb;
        int w, h;
        ASSERT_TRUE(mux->lcd_picture(rgb, w, h)) << t.name;
        ASSERT_EQ(w, 800);
        ASSERT_EQ(h, 480);
        // Samples the first colour byte of two pixels in the middle row 240, at columns 100 and
        // 700, well away from the border between the halves. Each pixel takes 3 bytes, so the left
        // one is at (240 * 800 + 100) * 3 = 576300.
        uint8_t left = rgb[(240 * 800 + 100) * 3], right = rgb[(240 * 800 + 700) * 3];
        EXPECT_EQ(left > right, t.left_bright) << t.name;
        // The panel is fetched as portrait, 480 wide, although lcd_picture() hands back the
        // 800x480 view.
        EXPECT_EQ(soc().rdma(2).width, 480) << t.name;
    }
}

TEST_P(Geometry, SnapshotCropClipsToThePicture)
{
    mux_rect_pair p = {{100, 50, 4000, 4000}, {0, 0, 640, 360}};
    io(IOCTL_SET_MUX_JPEG_SNAP, &p);
    // The snapshot reads the current frame of channel 0, so it is placed there directly and no
    // push is needed.
    dev().mux_current[0] = frame(0, 1280, 720);
    io(IOCTL_SET_MUX_SNAPSHOT, 0);
    soc().clear_calls();
    mux->queueing_pass();
    mux_scale_req r = last_scale();
    // The origin 100,50 is kept while the far edges, 4100 and 4050, are cut to the picture's 1280
    // and 720.
    EXPECT_EQ(r.src_l, 100);
    EXPECT_EQ(r.src_t, 50);
    EXPECT_EQ(r.src_r, 1280);
    EXPECT_EQ(r.src_b, 720);
    EXPECT_EQ(r.dst[0], dev().jpeg_buf[0]);
    // The planes follow each other without gaps: 640 * 360 = 230400 luma bytes, then a quarter of
    // that for Cb, which puts Cr at 230400 * 5 / 4 = 288000.
    EXPECT_EQ(r.dst[1], dev().jpeg_buf[0] + 640 * 360);
    EXPECT_EQ(r.dst[2], dev().jpeg_buf[0] + 640 * 360 * 5 / 4);
    EXPECT_EQ(dev().jpeg_copy_done, 1u);
    EXPECT_EQ(get(IOCTL_GET_MUX_SNAPSHOT), 1);
    expect_guards();
}

TEST_P(Geometry, OversizedOrEmptySnapshotsAreSkipped)
{
    // 1920x1088 needs 3133440 bytes and is accepted only by the 1080 build. A size that does not
    // fit is logged; a missing picture or a zero output size is skipped without that line.
    struct {
        const char *name;
        int w, h;
        bool has_picture, done, size_log;
    } table[] = {
        {"1920x1088", 1920, 1088, true, !is720(), true},
        {"4000x4000", 4000, 4000, true, false, true},
        {"no picture", 640, 360, false, false, false},
        {"zero output", 0, 0, true, false, false},
    };
    for (auto &t : table) {
        // Marks both buffers so that the scan below can find any byte written outside the expected
        // image.
        std::memset(jpeg, 0x5A, 2 * still());
        mux_rect_pair p = {{0, 0, 1920, 1080}, {0, 0, uint16_t(t.w), uint16_t(t.h)}};
        io(IOCTL_SET_MUX_JPEG_SNAP, &p);
        dev().mux_current[0] = t.has_picture ? frame(0, 1920, 1088) : mux_frame_t{};
        dev().jpeg_copy_done = 0;
        os().clear_log();
        io(IOCTL_SET_MUX_SNAPSHOT, 0);
        mux->queueing_pass();
        EXPECT_EQ(dev().jpeg_copy_done, t.done ? 1u : 0u) << t.name;
        // The request bit is dropped for skipped snapshots too, so the next pass does not try them
        // again.
        EXPECT_EQ(dev().jpeg_copy_snap_mask, 0u) << t.name;
        std::string size_line =
            "JPEG_SNAP_OUT Size Error!!! - (" + std::to_string(t.w) + "x" + std::to_string(t.h) + ")\n";
        EXPECT_EQ(os().logged(size_line), t.size_log) << t.name;
        // A skipped snapshot may write nothing, so used is 0 and the scan covers the whole
        // mapping.
        size_t used = t.done ? size_t(t.w) * t.h * 3 / 2 : 0;
        // 2 * still() stands for "nothing changed". Keeping only the first changed index gives one
        // failure per row, not one per byte.
        size_t first_changed = 2 * still();
        for (size_t i = used; i < 2 * still(); i++)
            if (jpeg[i] != 0x5A) {
                first_changed = i;
                break;
            }
        EXPECT_EQ(first_changed, 2 * still()) << t.name;
        if (t.done) {
            EXPECT_EQ(dev().mux_current[0].height, 1080) << t.name;
        }
    }
    expect_guards();
}

TEST_P(Geometry, MotionAndLaneImagesWithReadyFlags)
{
    // Undoes the setting from SetUp(): with the flags at 0 the side images are due. compose() then
    // makes both frames current, and the next round builds the images from them.
    dev().mux_motion1_ready = dev().mux_motion2_ready = dev().mux_algo_ready = 0;
    mux_frame_t rear = frame(3, 320, 240, 30);
    compose(1, 2, 3, frame(2, 640, 480, 90), &rear);
    // Side images come from the current frames before the next take-out.
    push(frame(2, 640, 480, 90));
    push(frame(2, 640, 480, 90));
    mux->queueing_pass();
    EXPECT_EQ(dev().mux_motion1_ready, 1);
    EXPECT_EQ(dev().mux_motion2_ready, 1);
    EXPECT_EQ(dev().mux_algo_ready, 1);
    EXPECT_EQ(jpeg[still()], 30) << "motion image 1 from the rear camera in the second buffer";
    // Chroma of 128 is neutral, so the motion image carries no colour.
    EXPECT_EQ(jpeg[MUX_MOTION_CB + still()], 128);
    auto calls = soc().scaler_calls();
    bool motion1 = false, algo = false;
    for (auto &c : calls) {
        // The motion image is found by its buffer and its width of 160. Its chroma offsets match
        // 160x120: 160 * 120 = 19200 for Cb, and 19200 * 5 / 4 = 24000 for Cr.
        if (c.dst[0] == dev().jpeg_buf[1] && c.dst_w == 160) {
            motion1 = true;
            EXPECT_EQ(c.dst[1], dev().jpeg_buf[1] + 19200);
            EXPECT_EQ(c.dst[2], dev().jpeg_buf[1] + 24000);
        }
        // The lane image is the 400x240 one and goes to the first buffer, with Cb at 400 * 240 =
        // 96000 and Cr at 120000.
        if (c.dst_w == 400 && c.dst_h == 240) {
            algo = true;
            EXPECT_EQ(c.dst[0], dev().jpeg_buf[0]);
            EXPECT_EQ(c.dst[1], dev().jpeg_buf[0] + 96000);
            EXPECT_EQ(c.dst[2], dev().jpeg_buf[0] + 120000);
        }
    }
    EXPECT_TRUE(motion1);
    EXPECT_TRUE(algo);
    soc().clear_calls();
    // Three more rounds with the flags still set must not produce another 400-wide call; only the
    // clear request below lets the lane image be written again.
    for (int i = 0; i < 3; i++) {
        push(frame(2, 640, 480));
        push(frame(2, 640, 480));
        mux->queueing_pass();
        dev().disp_out.valid = 0;
    }
    for (auto &c : soc().scaler_calls())
        EXPECT_NE(c.dst_w, 400) << "lane image rewritten while its flag is set";
    io(IOCTL_CLR_MUX_ALGO_READY);
    push(frame(2, 640, 480));
    push(frame(2, 640, 480));
    mux->queueing_pass();
    EXPECT_EQ(dev().mux_algo_ready, 1);
    expect_guards();
}

TEST_P(Geometry, LaneImageTimingDiffersByBuild)
{
    dev().mux_algo_ready = 0;
    // Channel 2 has a current picture but is only the PIP channel of this layout, while channel 3
    // is full. That separates the two builds.
    dev().mux_current[2] = frame(2, 640, 480);
    compose(0, 3, 2, frame(3, 640, 480));
    // 1080 build: from channel 2 in any layout; 720 build: only while 2 is full.
    EXPECT_EQ(dev().mux_algo_ready, is720() ? 0 : 1);
}

TEST_P(Geometry, ScalerErrorsLeaveFlagsClear)
{
    // Both channels get a current picture by hand, so the side images are due in the first pass
    // and fail only because of the scaler.
    dev().mux_current[2] = frame(2, 640, 480);
    dev().mux_current[3] = frame(3, 640, 480);
    layout(0, 2, 3);
    dev().mux_motion1_ready = dev().mux_algo_ready = 0;
    soc().fail_scaler(true);
    push(frame(2, 640, 480));
    push(frame(2, 640, 480));
    mux->queueing_pass();
    // A flag set after a failed scale would offer the reader an image that was never written.
    EXPECT_EQ(dev().mux_motion1_ready, 0);
    EXPECT_EQ(dev().mux_algo_ready, 0);
    EXPECT_TRUE(os().logged("MOTION: scaler_ioctl ERROR\n"));
    EXPECT_TRUE(os().logged("ALGORITHUM: scaler_ioctl ERROR\n"));
}

TEST_P(Geometry, GuiWindowCopies)
{
    // Turned by 270 degrees, the window lands at x = 20 and y = 800 - 10 - 100 = 690; by 90
    // degrees at x = 480 - 20 - 50 = 410 and y = 10. Unturned, 400x400 is widened to the full
    // screen and switches to the other buffer, while 400x200 is copied in place. A window of 300
    // from x = 700 keeps only 100.
    struct {
        const char *name;
        int rotation;
        mux_rect_t win;
        int dx, dy, dw, dh, cw, flip;
    } table[] = {
        {"270 degrees", 3, {10, 20, 100, 50}, 20, 690, 480, 800, 100, 0},
        {"90 degrees", 1, {10, 20, 100, 50}, 410, 10, 480, 800, 100, 0},
        {"400x200 stays partial", 0, {5, 6, 400, 200}, 5, 6, 800, 480, 400, 0},
        {"400x400 becomes the screen", 0, {5, 6, 400, 400}, 0, 0, 800, 480, 800, 1},
        {"past the edge is clipped", 0, {700, 400, 300, 300}, 700, 400, 800, 480, 100, 0},
    };
    for (auto &t : table) {
        dev().mux_rotation = t.rotation;
        soc().clear_calls();
        mux_rect_t r = t.win;
        // Nothing serves the request while io() waits, so the wait runs out; the request stays
        // pending and the pass below carries it out.
        io(IOCTL_SET_MUX_GUI_ROTATE, &r);
        mux->queueing_pass();
        auto g = soc().g2d_calls();
        ASSERT_FALSE(g.empty()) << t.name;
        const mux_g2d_req &q = g[0].req;
        EXPECT_EQ(q.src[0], dev().gui_buf[2]) << t.name;
        EXPECT_EQ(q.dst_x, t.dx) << t.name;
        EXPECT_EQ(q.dst_y, t.dy) << t.name;
        EXPECT_EQ(q.dst_w, t.dw) << t.name;
        EXPECT_EQ(q.dst_h, t.dh) << t.name;
        EXPECT_EQ(q.crop_w, t.cw) << t.name;
        EXPECT_EQ(q.dst[0], dev().gui_buf[dev().fb_video_flip]) << t.name;
        EXPECT_EQ(dev().fb_video_flip, t.flip) << t.name;
        // Back to buffer 0, so each row's expected flip starts from the same state.
        dev().fb_video_flip = 0;
    }
    // Only the full-screen copy moved the scan-out to gui_buf[1]. Resetting fb_video_flip by hand
    // and the partial copy after it leave the base address as it was.
    EXPECT_EQ(soc().rdma(0).base[0], dev().gui_buf[1]);
    expect_guards();
}

TEST_P(Geometry, GuiRefreshTurnsTheDrawingBuffer)
{
    dev().fbrefresh_once = 1;
    soc().clear_calls();
    size_t len;
    uint16_t *drawing = reinterpret_cast<uint16_t *>(mux->gui_buffer(1, &len));
    ASSERT_NE(drawing, nullptr);
    drawing[0] = 0xF800;  // top left of the landscape GUI
    mux->queueing_pass();
    auto g = soc().g2d_calls();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].code, MUX_G2D_ROTATE);
    // The drawing buffer lies one 800x480 screen of 4-byte pixels behind the start of gui_buf[0],
    // at 1536000 bytes.
    EXPECT_EQ(g[0].req.src[0], dev().gui_buf[0] + 800 * 480 * 4);
    EXPECT_EQ(g[0].req.dst_w, 480);
    uint16_t *shown = reinterpret_cast<uint16_t *>(mux->gui_buffer(0, &len));
    // Rows of the turned picture are 480 pixels long, so index 479 is the last pixel of the first
    // row.
    EXPECT_EQ(shown[479], 0xF800) << "turned by 90 degrees: top left lands top right";
    // A single refresh is used up by the pass that serves it; the continuous mode switched on next
    // copies without it.
    EXPECT_EQ(dev().fbrefresh_once, 0);
    mux->fbrefresh_ioctl(IOCTL_SET_FBREFRESH_ON);
    uint64_t before = os().slept_ms();
    mux->queueing_pass();
    // Calls were not cleared in between, so 2 means one copy from each pass.
    EXPECT_EQ(soc().g2d_calls().size(), 2u);
    // 5 ms after a continuous copy in the 1080 build, plus the 2 ms idle sleep.
    EXPECT_EQ(os().slept_ms() - before, is720() ? 2u : 7u);
    expect_guards();
}

// Each test runs once per build; is720() selects the expected values where the two differ.
INSTANTIATE_TEST_SUITE_P(Builds, Geometry, testing::Values(Build::B720, Build::B1080), build_name);

}  // namespace
}  // namespace qv_mux::test
