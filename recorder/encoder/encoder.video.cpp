// Encoder control between the configuration, the video unit and the
// capture and display layer.
#include "encoder/encoder.video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qva_time.h"
#include "base/system.log.h"
#include "encoder/encoder.data_queue.h"
#include "encoder/encoder.peers.h"
#include "encoder/encoder.rate.h"
#include "hal/velko/hal_capture.h"
#include "hal/velko/hal_display.h"
#include "record/peers/record.peers.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"

#define LOG_MODULE "encoder/encoder.video.c"

namespace {

constexpr int QUALITIES = 3;
constexpr int DEFAULT_RESOLUTION = 1;  // 1280 x 720
constexpr int DEFAULT_QUALITY = 1;
constexpr int SUBSTREAM_BITRATE = 1024;
constexpr int PRE_EVENT_SECONDS = 5;
constexpr int AUDIO_PUSH_BYTES = 1 * 2 * 2048;
constexpr int REAR_SENSOR_NO_SUBSTREAM = 5;
constexpr int FRONT_SENSOR_D1 = 10;
constexpr int LIVE_DISPLAY_NONE = 4;

// Read as resolution * QUALITIES + quality: resolution 2 at quality 1 is entry 2 * 3 + 1 = 7,
// which is 1024. A new resolution needs a full row of three.
const int kBitrates[RESOLUTIONS * QUALITIES] = {
    8192, 10240, 12288,  // 1920 x 1080
    4096, 5120,  9216,   // 1280 x 720
    512,  1024,  4096,   // 720 x 480/576
    512,  1024,  1024,   // 720 x 240/288
    512,  1024,  1024,   // 360 x 360/288
    512,  1024,  2048,   // 800 x 480
    512,  1024,  2048,   // 640 x 480
};

// In table, rows 0 and 1 are the main streams of the front and rear camera, and rows 2 and 3 are
// their sub-streams.
struct encoder_video_t {
    volatile int encoding;
    int front_camera;
    int front_sensor;
    int rear_sensor;
    int fd;
    encoder_param_t table[ENCODER_PARAM_ROWS];
};

encoder_video_t video = {0, 1, 0, 0, -1, {}};

// A frame rate of 0 would reach the encoder and the GOP rule.
int usable_fps(int fps, const char *what)
{
    if (fps <= 0)
        vlog_at(LOG_INFO, "[%s:%d] %s frame rate 0, using %d\n", what, ENCODER_FULL_RATE);
    return encoder_rate_in_use(fps);
}

// The GOP and bitrate rules follow front_fps and rear_fps, which are separate fields from the
// Record.nFPS that goes into the rows. A row other than 0 counts as rear.
int current_fps(int row)
{
    const sys_config_t *c = get_system_config();
    return row == 0 ? c->front_fps : c->rear_fps;
}

// At 30 fps a GOP of 30 and at 15 fps a GOP of 15 both give one I-frame a second.
int gop_for(int row) { return current_fps(row) == ENCODER_FULL_RATE ? 30 : 15; }

// The table's bitrates are meant for the full rate. Once app_started is 1, a camera at another
// rate gets half, for example 4096 becomes 2048; before that the table value is used unchanged.
int halved_bitrate(int row, int bitrate)
{
    return get_system_config()->app_started == 1 && current_fps(row) != ENCODER_FULL_RATE ? bitrate >> 1
                                                                                          : bitrate;
}

// An unknown index gets the default size, but row->resolution keeps the configured index, and the
// quantisers are chosen by that one.
void size_for(int resolution, int pal, encoder_param_t *row)
{
    encoder_size_t size{0, 0};
    if (!EncoderGetResolutionSize(&size, resolution, pal)) {
        vlog_at(LOG_INFO, "[%s:%d] unknown resolution index %d, using %d\n", resolution, DEFAULT_RESOLUTION);
        EncoderGetResolutionSize(&size, DEFAULT_RESOLUTION, pal);
    }
    row->width = static_cast<uint16_t>(size.width);
    row->height = static_cast<uint16_t>(size.height);
}

void quant_for(int resolution, encoder_param_t *row)
{
    EncoderGetQuant(resolution, &row->init_quant, &row->min_quant, &row->max_quant);
}

void main_row(int i, encoder_param_t *row)
{
    const sys_config_t *c = get_system_config();
    const camera_config_t &cam = c->Camera[i];
    row->fps = usable_fps(cam.Record.nFPS, i ? "rear" : "front");
    row->resolution = cam.Record.nResol;
    row->video_standard = c->System.bPAL;
    row->substream = c->RecMan.bSubStream;
    row->bitrate = halved_bitrate(i, EncoderGetBitrate(cam.Record.nResol, cam.Record.nQuality));
    row->gop = gop_for(i);
    // The size and quantiser steps read resolution and video_standard back from the row, so both
    // must be filled in first.
    size_for(row->resolution, row->video_standard, row);
    quant_for(row->resolution, row);
}

// Sub-stream settings sit two entries after their camera's, in Camera[2] and Camera[3]. The
// picture size comes from the device information, and the resolution index only selects the
// quantisers. Standard, substream flag and GOP are copied from the main row, which must therefore
// be complete.
void sub_row(int i, const encoder_param_t &main, encoder_param_t *row)
{
    const sys_config_t *c = get_system_config();
    const camera_config_t &cam = c->Camera[i + 2];
    const device_info_t *d = get_device_info();
    const camera_info_t &info = i ? d->rear : d->front;
    row->fps = usable_fps(cam.Record.nFPS, "sub-stream");
    row->resolution = cam.Record.nResol;
    row->video_standard = main.video_standard;
    row->substream = main.substream;
    row->bitrate = SUBSTREAM_BITRATE;
    row->gop = main.gop;
    row->width = info.subWidth;
    row->height = info.subHeight;
    quant_for(row->resolution, row);
}

void start_capture_streams(int cameras)
{
    hal_capture_start(0);
    if (cameras >= 2)
        hal_capture_start(1);
    hal_capture_start(2);
    if (cameras >= 2 && video.rear_sensor != REAR_SENSOR_NO_SUBSTREAM)
        hal_capture_start(3);
}

void set_up_display(const device_info_t *d)
{
    if (d->liveDisplay != LIVE_DISPLAY_NONE) {
        int width = 0, height = 0;
        hal_display_get_lcd_size(&width, &height);
        // A panel that is taller than wide, such as 480 x 800, gets its picture turned by 90
        // degrees.
        if (width < height) {
            vlog(LOG_INFO,
                 ">>>>> LCD image and OSD(in case of using H/W Accelator of GUI) : \t\t\t\t\trotation : "
                 "%dx%d, "
                 "rotation=90\n",
                 width, height);
            hal_display_set_rotate(1);
        } else {
            vlog(LOG_INFO, ">>>>> LCD image and OSD(in case of using H/W Accelator of GUI) : rotate 0\n");
            hal_display_set_rotate(0);
        }
    }
    // Needs the finished table: the video standard comes from row 0, and the LCD size below from
    // row 2, the front sub-stream.
    hal_display_set_cvbs_res(video.table[0].video_standard);
    if (d->liveDisplay != LIVE_DISPLAY_NONE) {
        hal_display_set_lcd_res(video.table[2].width, video.table[2].height);
        vlog(LOG_INFO, " >>>>> app:lcd : %dx%d\n", video.table[2].width, video.table[2].height);
    }
    hal_display_set_playback_mode(0);
    hal_display_set_output(0);
    hal_display_set_layout(0, check_rear_camera_connected() ? 0 : 1);
    hal_display_set_onoff(1);
}

void change_mode_peer(int normal) { EncoderVideoChangeMode(normal ? 1 : 0); }

void resolution_peer(int ch, int *width, int *height)
{
    encoder_size_t size{*width, *height};
    EncoderGetResolutionSize(&size, config_get_record_resol(ch), config_get_pal());
    *width = size.width;
    *height = size.height;
}

// Turns the sense round: the recorder asks whether the camera is missing, while the status is
// nonzero when it is present.
int front_missing_peer(void) { return EncoderGetFrontCameraStatus() ? 0 : 1; }

}  // namespace

// The minimum equals the initial value, so the range is 24 to 50 for index 0, 10 to 50 for index 1
// and 20 to 50 for the others, unknown ones included.
void EncoderGetQuant(int index, int *init_quant, int *min_quant, int *max_quant)
{
    const int q = index == 0 ? 24 : index == 1 ? 10 : 20;
    *init_quant = q;
    *min_quant = q;
    *max_quant = 50;
}

int EncoderGetBitrate(int resolution, int quality)
{
    // Both indexes are checked on their own. Quality 3 at resolution 0 would otherwise stay inside
    // the array and read 4096 from the next resolution's row. The default is entry 1 * 3 + 1 = 4,
    // which is 5120.
    if (resolution < 0 || resolution >= RESOLUTIONS || quality < 0 || quality >= QUALITIES) {
        vlog_at(LOG_INFO, "[%s:%d] no bitrate for resolution %d quality %d, using the default\n", resolution,
                quality);
        return kBitrates[DEFAULT_RESOLUTION * QUALITIES + DEFAULT_QUALITY];
    }
    return kBitrates[resolution * QUALITIES + quality];
}

// Each main row is built before its sub-stream row, which copies values from it.
void EncoderVideoDefaultParam(encoder_param_t table[ENCODER_PARAM_ROWS])
{
    memset(table, 0, sizeof(encoder_param_t) * ENCODER_PARAM_ROWS);
    for (int i = 0; i < 2; i++) {
        main_row(i, &table[i]);
        sub_row(i, table[i], &table[i + 2]);
    }
}

// The rates, resolution and quality come from the Record settings for driving and from Park for
// parking, but the quantiser limits are read from video.table, so the table must have been built
// before.
void EncoderBuildChangeRecord(int mode, vpu_mode_change_t *record)
{
    memset(record, 0, sizeof *record);
    if (mode != 0 && mode != 1)
        return;
    const sys_config_t *c = get_system_config();
    // The second bound keeps the loop on the two main streams. Camera[2] and Camera[3] hold
    // sub-stream settings and have no place in this record.
    for (int ch = 0; ch < MAX_CAMERA_CHANNEL && ch < 2; ch++) {
        const camera_config_t &cam = c->Camera[ch];
        const int fps = mode == 1 ? cam.Record.nFPS : cam.Park.nFPS;
        const int resol = mode == 1 ? cam.Record.nResol : cam.Park.nResol;
        const int quality = mode == 1 ? cam.Record.nQuality : cam.Park.nQuality;
        record->enable[ch] = 1;
        record->fps[ch] = usable_fps(fps, mode == 1 ? "driving" : "parking");
        record->gop[ch] = gop_for(ch);
        record->bitrate[ch] = halved_bitrate(ch, EncoderGetBitrate(resol, quality));
        record->max_quant[ch] = video.table[ch].max_quant;
        record->min_quant[ch] = video.table[ch].min_quant;
    }
}

// The table is rebuilt first because the change record takes its quantiser limits from it. The
// calling thread is blocked for about two seconds in modes 0 and 1, and about one second
// otherwise.
int EncoderVideoChangeMode(int mode)
{
    EncoderVideoDefaultParam(video.table);
    vpu_mode_change_t record;
    EncoderBuildChangeRecord(mode, &record);
    if (mode == 0 || mode == 1) {
        hal_display_set_onoff(0);
        hal_encoder_set_clock(0);
        msleep_select(1000);
        hal_display_set_onoff(1);
    }
    hal_encoder_change_mode(&record);
    msleep_select(1000);
    return 0;
}

int EncoderVideoInit(void)
{
    const device_info_t *d = get_device_info();
    EncoderVideoDefaultParam(video.table);
    int fd = hal_encoder_set_params(MAX_CAMERA_CHANNEL, video.table);
    video.fd = fd;
    hal_encoder_start();
    hal_encoder_set_audio_size(AUDIO_PUSH_BYTES);
    hal_display_set_onoff(0);
    hal_capture_init(MAX_CAMERA_CHANNEL, video.table);
    // The sensor types must be stored before start_capture_streams, which reads rear_sensor.
    video.front_sensor = d->front.sensorType;
    video.rear_sensor = d->rear.sensorType;
    start_capture_streams(MAX_CAMERA_CHANNEL);
    // The motion detector reads the capture, so it starts only after the streams have been
    // started.
    encoder_peers()->motion_start();
    set_up_display(d);
    hal_capture_set_debug(0);
    hal_encoder_set_debug(0);
    run_system_command("cat /proc/clocks");
    // The caller gets 0 for a failure, while video.fd keeps the negative value.
    return fd < 0 ? 0 : fd;
}

int EncoderInit(void)
{
    // Starts from a copy of the installed peers, so only the three encoder entries change and the
    // others stay as they were.
    record_peers_t peers = *record_peers();
    peers.encoder_change_mode = change_mode_peer;
    peers.encoder_resolution_size = resolution_peer;
    peers.encoder_front_camera_missing = front_missing_peer;
    record_set_peers(&peers);
    EncoderVideoInit();
    if (hal_capture_failed())
        return -1;
    if (!data_queue_init(device_info_get_network_enable(), hal_encoder_fd(), PRE_EVENT_SECONDS)) {
        vlog(LOG_ERR, "ERROR: Init data queue.");
        return 0;
    }
    // Set only once the data queue is up. From here EncoderVideoStart answers 1 without doing
    // anything.
    video.encoding = 1;
    return 1;
}

// Blocks the caller for about 12 seconds, 2 before the streams start and 10 before the display is
// set. encoding is raised ahead of the first wait, so a second call during it returns 1.
int EncoderVideoStart(int channel)
{
    if (video.encoding)
        return 1;
    video.encoding = 1;
    msleep_select(2000);
    if (video.front_sensor == FRONT_SENSOR_D1)
        hal_capture_command_d1();
    if (channel == 0) {
        hal_capture_start(0);
        hal_capture_start(2);
    } else {
        hal_capture_start(1);
        if (video.rear_sensor != REAR_SENSOR_NO_SUBSTREAM)
            hal_capture_start(3);
    }
    vlog_at(LOG_INFO, "[%s:%d] >>>>> EncoderVideoStart(ch:%d)\n", channel);
    msleep_select(10000);
    hal_display_set_playback_mode(0);
    hal_display_set_output(0);
    hal_display_set_layout(0, 0);
    return 0;
}

int EncoderVideoStop(int channel)
{
    if (!video.encoding)
        return 1;
    video.encoding = 0;
    hal_capture_stop(channel == 0 ? 0 : 1);
    hal_capture_stop(channel == 0 ? 2 : 3);
    vlog_at(LOG_INFO, "[%s:%d] EncoderVideoStop(ch:%d)\n", channel);
    return 0;
}

void EncoderStop(void)
{
    for (int ch = 0; ch < MAX_CAMERA_CHANNEL; ch++)
        EncoderVideoStop(ch);
    hal_capture_close_all();
    hal_encoder_stop();
    video.encoding = 0;
}

int EncoderGetFrontCameraStatus(void) { return video.front_camera; }

int EncoderIsEncoding(void) { return video.encoding; }

int EncoderAudioGate(void) { return hal_capture_is_streaming(0); }

// Hands out the live table, not a copy: the next EncoderVideoChangeMode rewrites the rows behind
// this pointer.
encoder_param_t *EncoderGetParamTable(void) { return video.table; }
