// Encoder control: the size, quantiser and bitrate tables, the parameter
// rows built from the configuration, the mode-change record and the
// capture streams the bring-up starts.
#include <gtest/gtest.h>

#include <cstring>

#include "encoder/encoder.video.h"
#include "hal/velko/tests/capture_fixture.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"

namespace {

// Checks how encoder settings are derived and which capture streams are started from them. The
// lookup tables for size, quantiser and bitrate are tested alone first; then parameter rows are
// built from a configuration with a 30 fps front and a 15 fps rear camera, and mode-change records
// from those rows. The last fixture runs the real bring-up on simulated capture devices and reads
// back the recorded requests. Device info, channel count and configuration are globals that the
// rows depend on, so the fixtures set them before each test and restore the first two.
TEST(EncoderTables, ResolutionSizesByIndexAndStandard)
{
    // The standard changes the height for indexes 2 to 4, for example 576 lines with PAL and 480
    // without for index 2.
    struct {
        int index, pal, width, height, found;
    } cases[] = {{0, 0, 1920, 1080, 1}, {1, 1, 1280, 720, 1}, {2, 1, 720, 576, 1}, {2, 0, 720, 480, 1},
                 {3, 1, 720, 288, 1},   {3, 0, 720, 240, 1},  {4, 1, 360, 288, 1}, {4, 0, 360, 360, 1},
                 {5, 0, 800, 480, 1},   {6, 1, 640, 480, 1},  {7, 0, 11, 13, 0},   {-1, 0, 11, 13, 0}};
    for (const auto &c : cases) {
        // The odd size 11 x 13 is no table entry, so the two failed lookups show that the output
        // is left untouched.
        encoder_size_t size{11, 13};
        EXPECT_EQ(EncoderGetResolutionSize(&size, c.index, c.pal), c.found) << c.index << "/" << c.pal;
        EXPECT_EQ(size.width, c.width) << c.index << "/" << c.pal;
        EXPECT_EQ(size.height, c.height) << c.index << "/" << c.pal;
    }
}

TEST(EncoderTables, QuantisersAndBitrates)
{
    // The start value is also the lower limit, and the upper limit is 50 throughout.
    const int quant[7] = {24, 10, 20, 20, 20, 20, 20};
    for (int index = 0; index < 7; index++) {
        int init = 0, min = 0, max = 0;
        EncoderGetQuant(index, &init, &min, &max);
        EXPECT_EQ(init, quant[index]) << index;
        EXPECT_EQ(min, quant[index]) << index;
        EXPECT_EQ(max, 50) << index;
    }
    // Rows are resolutions and columns are qualities, so resolution 1 with quality 2 gives the
    // 9216 used in the tests below.
    const int rates[7][3] = {{8192, 10240, 12288}, {4096, 5120, 9216}, {512, 1024, 4096}, {512, 1024, 1024},
                             {512, 1024, 1024},    {512, 1024, 2048},  {512, 1024, 2048}};
    for (int r = 0; r < 7; r++)
        for (int q = 0; q < 3; q++)
            EXPECT_EQ(EncoderGetBitrate(r, q), rates[r][q]) << r << "/" << q;
    // Outside the table: the default entry, not a read past its end.
    EXPECT_EQ(EncoderGetBitrate(7, 0), 5120);
    // Each index is checked on its own: a quality of 3 must not run on into the next row, and -1
    // must not read in front of the table.
    EXPECT_EQ(EncoderGetBitrate(1, 3), 5120);
    EXPECT_EQ(EncoderGetBitrate(-1, 1), 5120);
}

class EncoderParams : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_info = *get_device_info();
        saved_channels = MAX_CAMERA_CHANNEL;
        device_info_t *d = get_device_info();
        // The two sub-stream sizes differ, so the rows show which camera a size was taken from.
        d->front.subWidth = 800;
        d->front.subHeight = 480;
        d->rear.subWidth = 640;
        d->rear.subHeight = 480;
        MAX_CAMERA_CHANNEL = 2;
        config_set_default();
        sys_config_t *c = get_system_config();
        c->System.bPAL = 0;
        c->RecMan.bSubStream = 1;
        c->front_fps = 30;
        c->rear_fps = 15;
        // At start-up the rate reduction for slow channels is off. The tests that need it set this
        // to 1.
        c->app_started = 0;
        for (int i = 0; i < 4; i++) {
            // Camera 1 is the one at 15 fps. The parking settings differ from the recording ones
            // in rate, resolution and quality, so a mix-up of the two would show.
            c->Camera[i].Record.nFPS = i == 1 ? 15 : 30;
            c->Camera[i].Record.nResol = i < 2 ? 1 : 5;
            c->Camera[i].Record.nQuality = 2;
            c->Camera[i].Park.nFPS = 15;
            c->Camera[i].Park.nResol = 3;
            c->Camera[i].Park.nQuality = 1;
        }
    }

    // The configuration is not restored, as SetUp begins by writing its defaults.
    void TearDown() override
    {
        *get_device_info() = saved_info;
        MAX_CAMERA_CHANNEL = saved_channels;
    }

    device_info_t saved_info{};
    uint8_t saved_channels = 0;
};

TEST_F(EncoderParams, RowsAtStartUpKeepTheFullBitrate)
{
    encoder_param_t t[ENCODER_PARAM_ROWS];
    EncoderVideoDefaultParam(t);
    // Rows 0 and 1 are the main streams, rows 2 and 3 the sub-streams with the sizes from the
    // device info. The sub-streams get 1024 and not the 2048 that the table has for resolution 5
    // and quality 2. Row 3 runs at 30 fps but has the gop 15 of the rear camera's rate.
    struct {
        int fps, resolution, substream, bitrate, width, height, gop, quant;
    } expected[4] = {{30, 1, 1, 9216, 1280, 720, 30, 10},
                     {15, 1, 1, 9216, 1280, 720, 15, 10},
                     {30, 5, 1, 1024, 800, 480, 30, 20},
                     {30, 5, 1, 1024, 640, 480, 15, 20}};
    for (int row = 0; row < 4; row++) {
        EXPECT_EQ(t[row].fps, expected[row].fps) << row;
        EXPECT_EQ(t[row].resolution, expected[row].resolution) << row;
        EXPECT_EQ(t[row].video_standard, 0) << row;
        EXPECT_EQ(t[row].substream, expected[row].substream) << row;
        EXPECT_EQ(t[row].bitrate, expected[row].bitrate) << row;
        EXPECT_EQ(t[row].width, expected[row].width) << row;
        EXPECT_EQ(t[row].height, expected[row].height) << row;
        EXPECT_EQ(t[row].gop, expected[row].gop) << row;
        EXPECT_EQ(t[row].init_quant, expected[row].quant) << row;
        EXPECT_EQ(t[row].min_quant, expected[row].quant) << row;
        EXPECT_EQ(t[row].max_quant, 50) << row;
    }
}

TEST_F(EncoderParams, RunningSystemHalvesTheBitrateOfAChannelBelowFullRate)
{
    get_system_config()->app_started = 1;
    encoder_param_t t[ENCODER_PARAM_ROWS];
    EncoderVideoDefaultParam(t);
    EXPECT_EQ(t[0].bitrate, 9216);
    // 15 fps is below the full rate, so 9216 becomes 4608. Row 0 at 30 fps keeps its value, and
    // the gop is not changed by the reduction.
    EXPECT_EQ(t[1].bitrate, 9216 / 2);
    EXPECT_EQ(t[1].gop, 15);
}

TEST_F(EncoderParams, BadResolutionAndZeroRateFallBack)
{
    sys_config_t *c = get_system_config();
    // Resolution 9 falls back to 1280 x 720 for the size, but the bitrate lookup still misses and
    // gives its default 5120. A rate of 0 becomes 30.
    c->Camera[0].Record.nResol = 9;
    c->Camera[0].Record.nFPS = 0;
    // The resolution is valid here and the quality is not, which leads to the same default
    // bitrate.
    c->Camera[1].Record.nQuality = 7;
    encoder_param_t t[ENCODER_PARAM_ROWS];
    EncoderVideoDefaultParam(t);
    EXPECT_EQ(t[0].width, 1280);
    EXPECT_EQ(t[0].height, 720);
    EXPECT_EQ(t[0].fps, 30);
    EXPECT_EQ(t[0].bitrate, 5120);
    EXPECT_EQ(t[1].bitrate, 5120);
}

TEST_F(EncoderParams, ChangeRecordsOfDrivingParkingAndOther)
{
    // With the system started the second channel's bitrate is halved in both modes: 9216 to 4608
    // when driving and 1024 to 512 when parking.
    get_system_config()->app_started = 1;
    encoder_param_t t[ENCODER_PARAM_ROWS];
    EncoderVideoDefaultParam(t);
    // Parking takes the rate 15 and the bitrate of resolution 3 with quality 1, which is 1024. The
    // values 30 and 15 and the quantiser 10 stay those of the recording rows. With one camera the
    // second place is zero, and a mode other than 0 and 1 gives a record of zeros.
    struct {
        const char *name;
        int mode, cameras;
        vpu_mode_change_t want;
    } cases[] = {
        {"driving",
         1,
         2,
         {0,
          {1, 1, 0, 0},
          {30, 15, 0, 0},
          {30, 15, 0, 0},
          {9216, 4608, 0, 0},
          {50, 50, 0, 0},
          {10, 10, 0, 0}}},
        {"parking",
         0,
         2,
         {0,
          {1, 1, 0, 0},
          {15, 15, 0, 0},
          {30, 15, 0, 0},
          {1024, 512, 0, 0},
          {50, 50, 0, 0},
          {10, 10, 0, 0}}},
        {"parking one camera",
         0,
         1,
         {0, {1, 0, 0, 0}, {15, 0, 0, 0}, {30, 0, 0, 0}, {1024, 0, 0, 0}, {50, 0, 0, 0}, {10, 0, 0, 0}}},
        {"other", 2, 2, {}},
    };
    for (const auto &c : cases) {
        // The camera count has to be set before the table and the record are built.
        MAX_CAMERA_CHANNEL = static_cast<uint8_t>(c.cameras);
        EncoderVideoDefaultParam(EncoderGetParamTable());
        vpu_mode_change_t got;
        // A fill of 0x5A makes any field that the builder does not write differ from the expected
        // record.
        memset(&got, 0x5A, sizeof got);
        EncoderBuildChangeRecord(c.mode, &got);
        uint8_t got_bytes[VPU_MODE_CHANGE_SIZE], want_bytes[VPU_MODE_CHANGE_SIZE];
        // Both records are encoded first, so padding bytes in the struct cannot disturb the
        // comparison.
        vpu_mode_change_encode(&got, got_bytes);
        vpu_mode_change_encode(&c.want, want_bytes);
        EXPECT_EQ(0, memcmp(got_bytes, want_bytes, sizeof got_bytes)) << c.name;
    }
}

class EncoderBringUp : public CaptureRoot {
protected:
    void SetUp() override
    {
        CaptureRoot::SetUp();
        saved_info = *get_device_info();
        saved_channels = MAX_CAMERA_CHANNEL;
        config_set_default();
    }

    void TearDown() override
    {
        *get_device_info() = saved_info;
        MAX_CAMERA_CHANNEL = saved_channels;
        CaptureRoot::TearDown();
    }

    // Picks the stream starts out of the recorded requests and keeps their order, so the test
    // checks the sequence as well as the set.
    std::vector<std::string> started()
    {
        std::vector<std::string> out;
        for (const std::string &line : sim_capture_requests())
            if (line.find("STREAMON") != std::string::npos)
                out.push_back(line);
        return out;
    }

    device_info_t saved_info{};
    uint8_t saved_channels = 0;
};

TEST_F(EncoderBringUp, StreamsStartedByCameraCountAndRearSensor)
{
    // One camera uses video0 and video2, and the second adds video1 and video3. Rear sensor 5 has
    // no sub-stream, so video3 is left out there.
    struct {
        const char *name;
        int cameras, rear_sensor;
        std::vector<std::string> want;
    } cases[] = {
        {"one camera", 1, 0, {"video0 STREAMON", "video2 STREAMON"}},
        {"two cameras", 2, 0, {"video0 STREAMON", "video1 STREAMON", "video2 STREAMON", "video3 STREAMON"}},
        {"rear without sub-stream", 2, 5, {"video0 STREAMON", "video1 STREAMON", "video2 STREAMON"}},
    };
    for (const auto &c : cases) {
        // Open devices, layer state and recorded requests are cleared for each case. Otherwise
        // streams still running from the case before could change what is started.
        hal_capture_close_all();
        capture_layer_reset();
        clear();
        MAX_CAMERA_CHANNEL = static_cast<uint8_t>(c.cameras);
        get_device_info()->rear.sensorType = static_cast<uint8_t>(c.rear_sensor);
        get_device_info()->liveDisplay = 1;
        EncoderVideoInit();
        EXPECT_EQ(started(), c.want) << c.name;
        EXPECT_EQ(EncoderAudioGate(), 1) << c.name;
        auto sent = calls();
        ASSERT_FALSE(sent.empty());
        // Ends with live mode, the LCD, the one-camera layout (no rear chip answers) and display on.
        ASSERT_GE(sent.size(), 4u);
        EXPECT_EQ(sent[sent.size() - 4].request, static_cast<unsigned>(IOCTL_SET_MUX_LIVE)) << c.name;
        EXPECT_EQ(sent[sent.size() - 2].request, static_cast<unsigned>(IOCTL_SET_MUX_DISP)) << c.name;
        EXPECT_EQ(sent[sent.size() - 2].arg[0], MUX_MODE_FULL) << c.name;
        EXPECT_EQ(sent.back().request, static_cast<unsigned>(IOCTL_SET_MUX_DISP_ONOFF)) << c.name;
    }
    // Stops what the last case started. The audio gate, which was 1 after each bring-up, must be
    // closed again.
    EncoderStop();
    EXPECT_EQ(EncoderAudioGate(), 0);
    EXPECT_EQ(EncoderIsEncoding(), 0);
}

}  // namespace
