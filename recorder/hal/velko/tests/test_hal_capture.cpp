// The capture, mux and display layer against the simulated devices.
#include <algorithm>
#include <ctime>

#include "capture_fixture.h"
#include "hal/velko/hal_display.h"

namespace {

using lines = std::vector<std::string>;

TEST_F(CaptureRoot, FirstInitOpensEverythingAndPreparesOutputsSecondOnlyCopies)
{
    encoder_param_t table[ENCODER_PARAM_ROWS];
    table_720p(table);
    hal_capture_init(1, table);
    EXPECT_EQ(sim_capture_requests(),
              (lines{"video0 open", "fb0 open", "overlay open", "composite open", "video2 open",
                     "video1 open", "video3 open", "overlay 50 0,0 480x800", "composite 20 lines 480",
                     "composite 10 1 0", "fb0 0x21 2", "fb0 0x51 0", "fb0 0x61 0"}));
    EXPECT_NE(hal_capture_mux_fd(), -1);
    EXPECT_NE(hal_capture_mux_map(), nullptr);
    int w = 0, h = 0;
    hal_display_get_lcd_size(&w, &h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 800);

    // The second init must send nothing to the devices, yet its table has to take effect: row 0 is
    // changed to 800x480, and the start of stream 0 then has to ask for that size instead of
    // 1280x720.
    clear();
    table[0].width = 800;
    table[0].height = 480;
    hal_capture_init(2, table);
    EXPECT_TRUE(sim_capture_requests().empty());
    hal_capture_start(0);
    EXPECT_EQ(sim_capture_requests(),
              (lines{"video0 S_FMT 800x480 YV12", "video0 REQBUFS 14", "video0 STREAMON"}));
}

// A device the recorder cannot run without fails the call with its message
// and marks the layer, and the process goes on: ending it is the start-up's
// and the control loop's decision.
TEST_F(CaptureRoot, UnusableDeviceFailsTheCallAndMarksTheLayer)
{
    struct Case {
        const char *name;
        int (*run)();
        const char *message;
    };
    // The first case gets through the device opens and fails at the mmap of the still-image area.
    // The second names stream 5, which has no device, so the descriptor in the message is -1.
    const Case cases[] = {
        {"mux area cannot be mapped",
         [] {
             mux_map_refused() = true;
             encoder_param_t table[ENCODER_PARAM_ROWS];
             table_720p(table);
             return hal_capture_init(2, table);
         },
         "] snapshot mmap failed\n"},
        {"stream without a device", [] { return hal_capture_set_camera_frame(5, 1280, 720, 1280, 720); },
         "] ERROR ::  CAMERA Driver Open : ID:5, fd[-1]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an unmarked layer, because the failed flag would otherwise carry over
        // from the case before and the check after the run would prove nothing.
        hal_capture_close_all();
        capture_layer_reset();
        EXPECT_EQ(hal_capture_failed(), 0);
        // The log lines are looked for on stdout. Only the end of each line is matched, since the
        // part before the bracket holds a module and a line number.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.run(), -1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(hal_capture_failed(), 1);
        mux_map_refused() = false;
    }
    encoder_param_t table[ENCODER_PARAM_ROWS];
    table_720p(table);
    // The mark is not final: after a close and a reset the same init succeeds and leaves the flag
    // at 0.
    hal_capture_close_all();
    capture_layer_reset();
    EXPECT_EQ(hal_capture_init(2, table), 0);
    EXPECT_EQ(hal_capture_failed(), 0);
}

// A stop reaches the driver just for a stream that is running. Stream 0 was not started and the
// second stop_all finds streams 1 and 3 already stopped, so the list holds one STREAMOFF for each
// of those two.
TEST_F(CaptureRoot, StreamStatesFollowStartAndStop)
{
    init_720p();
    EXPECT_EQ(hal_capture_is_streaming(1), 0);
    hal_capture_start(1);
    hal_capture_start(3);
    EXPECT_EQ(hal_capture_is_streaming(1), 1);
    EXPECT_EQ(sim_capture_state(3), 1);
    hal_capture_stop(0);  // idle: nothing to stop
    hal_capture_stop_all();
    hal_capture_stop_all();
    EXPECT_EQ(sim_capture_requests(),
              (lines{"video1 S_FMT 1280x720 YV12", "video1 REQBUFS 14", "video1 STREAMON",
                     "video3 S_FMT 640x480 YV12", "video3 REQBUFS 14", "video3 STREAMON", "video1 STREAMOFF",
                     "video3 STREAMOFF"}));
    // The simulated stream reports 1 while running and 2 once stopped, whereas
    // hal_capture_is_streaming gives 0 both before the start and after the stop.
    EXPECT_EQ(sim_capture_state(1), 2);
    EXPECT_EQ(hal_capture_is_streaming(1), 0);
}

// Closing sets the descriptors to -1, which is what makes the second call harmless: each video
// device shows a single close. The mux descriptor has to be the same number afterwards, as it is
// shared beyond the streams and survives a close.
TEST_F(CaptureRoot, CloseAllClosesEachDisplayDescriptorOnceAndKeepsTheMux)
{
    init_720p();
    int mux = hal_capture_mux_fd();
    hal_capture_close_all();
    hal_capture_close_all();
    EXPECT_EQ(sim_capture_requests(),
              (lines{"video0 close", "video1 close", "video2 close", "video3 close"}));
    EXPECT_EQ(capture_layer().dev[0].fb_fd, -1);
    EXPECT_EQ(capture_layer().dev[0].composite_fd, -1);
    EXPECT_EQ(hal_capture_mux_fd(), mux);
    // With the frame buffer descriptor at -1 the blending call has nothing to talk to and returns
    // -1.
    EXPECT_EQ(hal_display_alphablend_set_onoff(0), -1);
}

TEST_F(CaptureRoot, PrivateControlsReachTheStreams)
{
    init_720p();
    // 4:2:0 data takes one and a half bytes a pixel, so a 1280x30 strip is 57600 bytes.
    static const uint8_t strip[1280 * 30 * 3 / 2] = {};
    EXPECT_EQ(hal_capture_set_overlay(1, 3, 60, 680, 1280, 30, strip), 0);
    // Overlay 3 is accepted and 4 is refused; the refused call leaves no entry in the list below.
    EXPECT_EQ(hal_capture_set_overlay(1, 4, 60, 680, 1280, 30, strip), -1);
    hal_capture_set_camera_frame(0, 1280, 720, 1280, 720);
    // The frame is centred in the input: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180. With
    // equal sizes, as in the call before, the offset is 0,0.
    hal_capture_set_camera_frame(2, 1920, 1080, 1280, 720);
    // The debug setting goes to all four streams, while the two commands go to video0 alone.
    hal_capture_set_debug(0);
    hal_capture_command_d1();
    hal_capture_command_db();
    EXPECT_EQ(sim_capture_requests(),
              (lines{"video0 overlay3 1 60,680 1280x30", "video0 frame 0,0 1280x720",
                     "video2 frame 320,180 1280x720", "video0 debug 0", "video1 debug 0", "video2 debug 0",
                     "video3 debug 0", "video0 command 0xc00456d1", "video0 command 0xc00456db"}));
}

// No init is made here, so the streams are closed. The overlay call then reports success without
// sending anything, while the frame call and the connection query each open video1, send their
// request and close it again.
TEST_F(CaptureRoot, ClosedStreamIsOpenedForTheFrameCallAndOverlayIsSkipped)
{
    static const uint8_t strip[16] = {};
    EXPECT_EQ(hal_capture_set_overlay(1, 3, 0, 0, 4, 2, strip), 0);
    // The offsets are (1280 - 640) / 2 = 320 and (720 - 480) / 2 = 120.
    hal_capture_set_camera_frame(1, 1280, 720, 640, 480);
    int w = 0, h = 0;
    EXPECT_EQ(hal_capture_isconnected_camera(1, &w, &h), 0);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(sim_capture_requests(), (lines{"video1 open", "video1 frame 320,120 640x480", "video1 close",
                                             "video1 open", "video1 G_FMT", "video1 close"}));
}

// A recorder hands sensor data to the capture driver for hours: the
// board's record of requests keeps the newest and drops the oldest.
TEST_F(CaptureRoot, RequestRecordKeepsTheNewestWhileSensorDataFlows)
{
    init_720p();
    clear();
    // This request is the marker for the oldest entry. It must be gone at the end, pushed out by
    // the sensor data, while its counterpart with value 0, sent last, must still be there.
    hal_display_alphablend_set_onoff(1);
    // Twice the number kept, so the record overflows even if a call added just one entry.
    for (size_t i = 0; i < 2 * SIM_CAPTURE_REQUESTS_KEPT; i++)
        hal_capture_set_gsensor_info(0.25f, -0.5f, 1.0f);
    hal_display_alphablend_set_onoff(0);
    const lines kept = sim_capture_requests();
    ASSERT_EQ(kept.size(), SIM_CAPTURE_REQUESTS_KEPT);
    EXPECT_NE(kept.front().find(" gsensor"), std::string::npos) << kept.front();
    EXPECT_EQ(kept.back(), "fb0 0x2101 0");
    EXPECT_EQ(std::find(kept.begin(), kept.end(), "fb0 0x2101 1"), kept.end());
}

TEST_F(CaptureRoot, GpsFixTimeAndGsensorReachBothMainStreams)
{
    init_720p();
    // The first two values are packed into the flags as 1 + (2 << 2) = 9. Of the date, 14 becomes
    // tm_year 114 and 2 goes unchanged into tm_mon, which counts from 0, so the fix is on 15 March
    // 2014 at 10:20:30.
    capture_gps_fix_t fix{1, 2, 0, 63.0f, 37.5f, 127.25f, 14, 2, 15, 10, 20, 30};
    ASSERT_EQ(hal_capture_set_gps_info(&fix), 0);
    EXPECT_EQ(hal_capture_set_gps_info(nullptr), -1);
    hal_capture_set_gsensor_info(0.25f, -0.5f, 1.0f);
    struct tm tm {};
    tm.tm_year = 114;
    tm.tm_mon = 2;
    tm.tm_mday = 15;
    tm.tm_hour = 10;
    tm.tm_min = 20;
    tm.tm_sec = 30;
    // mktime works in local time, so the expected value is computed here and does not depend on
    // the time zone of the machine.
    const uint32_t expected_time = static_cast<uint32_t>(mktime(&tm));
    for (int stream : {0, 1}) {
        uint8_t gps[CAPTURE_GPS_SIZE], gs[CAPTURE_GSENSOR_SIZE];
        ASSERT_TRUE(sim_capture_frame_data(stream, gps, gs)) << stream;
        capture_gps_t block{};
        capture_gps_decode(gps, &block);
        EXPECT_EQ(block.flags, 1u | (2u << 2)) << stream;
        EXPECT_FLOAT_EQ(block.speed, 63.0f);
        EXPECT_FLOAT_EQ(block.longi, 127.25f);
        EXPECT_EQ(block.time, expected_time);
        // The sensor block holds 4-byte floats, so offset 4 is the second one, -0.5.
        EXPECT_FLOAT_EQ(wire_get_f32(gs + 4), -0.5f);
    }
    uint8_t gps[CAPTURE_GPS_SIZE], gs[CAPTURE_GSENSOR_SIZE];
    // Stream 2 is given no GPS or sensor block, so there is nothing to fetch for it.
    EXPECT_FALSE(sim_capture_frame_data(2, gps, gs));
}

TEST_F(CaptureRoot, LayoutsSendTheTableAndTheFixedPipWindow)
{
    init_720p();
    // Layouts 2 and 3 swap the full and pip channels of 0 and 1, and the mode byte is 1 for 0 and
    // 2. Layout 7 is out of the table and has to give the same bytes as 3.
    struct layout_case {
        int layout;
        uint8_t mode, full, pip;
    } cases[] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {2, 1, 3, 2}, {3, 0, 3, 2}, {7, 0, 3, 2}};
    for (const auto &c : cases) {
        clear();
        hal_display_set_layout(0, c.layout);
        auto sent = calls();
        ASSERT_EQ(sent.size(), 1u) << c.layout;
        EXPECT_EQ(sent[0].request, static_cast<unsigned>(IOCTL_SET_MUX_DISP));
        const std::vector<uint8_t> &a = sent[0].arg;
        EXPECT_EQ(a[0], c.mode) << "layout " << c.layout;
        EXPECT_EQ(a[1], c.full) << "layout " << c.layout;
        EXPECT_EQ(a[2], c.pip) << "layout " << c.layout;
        // The 32-bit values start at byte 4, after three single bytes and one of padding, and are
        // the same for each layout.
        EXPECT_EQ(wire_get_u32(a.data() + 4), 480u);
        EXPECT_EQ(wire_get_u32(a.data() + 8), 240u);
        EXPECT_EQ(wire_get_u32(a.data() + 12), 320u);
        EXPECT_EQ(wire_get_u32(a.data() + 16), 240u);
    }
}

TEST_F(CaptureRoot, MuxRequestsOfTheDisplayOperations)
{
    init_720p();
    hal_display_set_playback_mode(1);
    hal_display_set_playback_mode(0);
    hal_display_set_fps(24);
    hal_display_set_onoff(1);
    hal_display_set_rotate(1);
    hal_display_set_lcd_res(800, 480);
    hal_display_set_cvbs_res(1);
    hal_display_zoom_on();
    hal_display_zoom_off();
    auto sent = calls();
    // One request is expected for each call, in call order; playback mode 1 selects DEC and 0
    // selects LIVE.
    const unsigned expected[] = {IOCTL_SET_MUX_DEC,        IOCTL_SET_MUX_LIVE,   IOCTL_SET_MUX_FPS,
                                 IOCTL_SET_MUX_DISP_ONOFF, IOCTL_SET_MUX_ROTATE, IOCTL_SET_MUX_LCD_RES,
                                 IOCTL_SET_MUX_CVBS_RES,   IOCTL_SET_MUX_ZOOM,   IOCTL_SET_MUX_ZOOM};
    ASSERT_EQ(sent.size(), std::size(expected));
    for (size_t i = 0; i < sent.size(); i++)
        EXPECT_EQ(sent[i].request, expected[i]) << i;
    EXPECT_EQ(wire_get_u32(sent[2].arg.data()), 24u);
    EXPECT_EQ(wire_get_u32(sent[4].arg.data()), 1u);
    // A mux rectangle is four 16-bit values with the width at byte 4 and the height at byte 6. The
    // composite size for argument 1 has the 576 lines of PAL.
    EXPECT_EQ(wire_get_u16(sent[5].arg.data() + 4), 800);
    EXPECT_EQ(wire_get_u16(sent[6].arg.data() + 6), 576);
    // Zoom on sends two rectangles, the first centred in the second: 34 + 412 + 34 = 480 and 19 +
    // 234 + 19 = 272. Zoom off sends eight zeros.
    const uint16_t zoom[8] = {34, 19, 412, 234, 0, 0, 480, 272};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(wire_get_u16(sent[7].arg.data() + 2 * i), zoom[i]) << i;
        EXPECT_EQ(wire_get_u16(sent[8].arg.data() + 2 * i), 0) << i;
    }
}

// Four calls are made but just two change the output, so the mux sees one LCD and one CVBS
// request. The layer remembers the current mode and a repeat stops there.
TEST_F(CaptureRoot, OutputSwitchesOnceAndRepeatsOnlyPrint)
{
    init_720p();
    hal_display_set_output(0);
    EXPECT_EQ(sim_capture_requests(), (lines{"composite 30 0 0", "fb0 0x21 0", "fb0 0x61 0", "overlay 0x3c",
                                             "fb0 0x50 0", "fb0 0x60 0"}));
    hal_display_set_output(0);
    hal_display_set_output(1);
    hal_display_set_output(1);
    auto sent = calls();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].request, static_cast<unsigned>(IOCTL_SET_MUX_LCD_ONOFF));
    EXPECT_EQ(sent[1].request, static_cast<unsigned>(IOCTL_SET_MUX_CVBS_ONOFF));
    EXPECT_EQ(capture_layer().display_mode, DISPLAY_MODE_CVBS_ON);
    EXPECT_EQ(sim_display_fb_state().composite_on, 1);
}

// Before the init the frame buffer is not open and the calls return -1. Afterwards the values are
// read back from the simulated device, so a return of 0 alone does not pass; the last colour part
// differs from the first to show a swapped order.
TEST_F(CaptureRoot, AlphaBlendingNeedsTheFrameBuffer)
{
    EXPECT_EQ(hal_display_alphablend_set_level(160), -1);
    EXPECT_EQ(hal_display_alphablend_set_colorkey(50, 50, 60), -1);
    init_720p();
    EXPECT_EQ(hal_display_alphablend_set_level(160), 0);
    EXPECT_EQ(hal_display_alphablend_set_onoff(1), 0);
    EXPECT_EQ(hal_display_alphablend_set_colorkey(50, 50, 60), 0);
    sim_fb_state_t fb = sim_display_fb_state();
    EXPECT_EQ(fb.alpha_level, 160);
    EXPECT_EQ(fb.alpha_on, 1);
    EXPECT_EQ(fb.colorkey[0], 50);
    EXPECT_EQ(fb.colorkey[2], 60);
}

}  // namespace
