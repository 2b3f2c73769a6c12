// The system manager's capture sequences: the stream set-up at start, the
// recording start and stop, and the capture stop and restarts every mode
// change goes through.
#include <cstdio>

#include "base/qva_time.h"
#include "base/system.log.h"
#include "encoder/encoder.video.h"
#include "event/event.manager.h"
#include "event/event.motion.h"
#include "hal/velko/hal_capture.h"
#include "hal/velko/hal_display.h"
#include "hal/velko/hal_encoder.h"
#include "record/manager/record.manager.h"
#include "system/app/system.manager.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"

// Puts the cameras, encoder and display through set-up, recording start and stop, and each mode
// change. A restart settles the channel count, rewrites the encoder's parameter table, pauses,
// then ends in capture_restart_tail, which pushes that table to the hardware and starts the
// streams. system_capture_stop takes the same devices down. The settings record is shared by
// pointer, so values written here are what the config accessors return afterwards.
#define LOG_MODULE "system/system.manager.c"

namespace {

constexpr int HD_WIDTH = 1280;
constexpr int HD_HEIGHT = 720;
constexpr int SUBSTREAM_FPS = 25;
constexpr int SUBSTREAM_RESOL = 5;  // 800 x 480
constexpr int RESOL_720P = 1;
constexpr int STOP_WAIT_MS = 250;
// Together with STOP_WAIT_MS this bounds the wait in recording_stop: 250 waits of 250 ms, about
// 62.5 seconds.
constexpr int STOP_WAITS = 250;

void set_hd_frame(int main_stream, int sub_stream)
{
    hal_capture_set_camera_frame(main_stream, HD_WIDTH, HD_HEIGHT, HD_WIDTH, HD_HEIGHT);
    hal_capture_set_camera_frame(sub_stream, HD_WIDTH, HD_HEIGHT, HD_WIDTH, HD_HEIGHT);
}

bool parking_mode() { return record_get_system_mode() == SYSTEM_MODE_PARKING; }

void print_mode(const char *who)
{
    vlog(LOG_INFO, "------------- (%s) : %s ---------------\n", who,
         parking_mode() ? "SYSTEM_MODE_PARKING" : "SYSTEM_MODE_NORMAL");
}

// The common tail of every capture restart.
void capture_restart_tail()
{
    encoder_param_t *table = EncoderGetParamTable();
    hal_encoder_start();
    msleep_select(50);
    hal_encoder_set_params(MAX_CAMERA_CHANNEL, table);
    hal_capture_init(MAX_CAMERA_CHANNEL, table);
    msleep_select(50);
    // All four streams are started whatever MAX_CAMERA_CHANNEL says; the channel count only goes
    // into the two calls above.
    for (int stream = 0; stream < 4; stream++)
        hal_capture_start(stream);
    hal_display_set_playback_mode(0);
    hal_display_set_output(0);
}

// Re-parameterises with the two main blocks' resolution (driving) or
// parking resolution set to resol for the call only.
void change_mode_at(int mode, int resol)
{
    sys_config_t *c = get_system_config();
    // EncoderVideoChangeMode takes only the mode, so the resolution has to be placed in the
    // settings record first. Both blocks are saved and overwritten before the call and put back
    // after it.
    uint8_t saved[2];
    for (int ch = 0; ch < 2; ch++) {
        uint8_t &field = mode == 1 ? c->Camera[ch].Record.nResol : c->Camera[ch].Park.nResol;
        saved[ch] = field;
        field = static_cast<uint8_t>(resol);
    }
    EncoderVideoChangeMode(mode);
    // Must choose between Record and Park by the same test as the first loop, or the saved bytes
    // would land in the wrong field.
    for (int ch = 0; ch < 2; ch++)
        (mode == 1 ? c->Camera[ch].Record.nResol : c->Camera[ch].Park.nResol) = saved[ch];
}

}  // namespace

void system_setup_capture(const device_info_t *d, sys_config_t *c)
{
    // Streams pair up by camera: 0 and 2 belong to the front, 1 and 3 to the rear.
    if (d->front.enable) {
        set_hd_frame(0, 2);
        vlog_at(LOG_INFO, ">>>>> app[%s:%d] front(HM1375) and changed HD <<<<<\n");
    }
    if (d->rear.enable) {
        set_hd_frame(1, 3);
        vlog_at(LOG_INFO, ">>>>> app[%s:%d] NT142:Exist front and rear camera!\n");
    }
    // Sub-streams are all or nothing: if either camera is absent or lacks support, both go
    // without.
    if (d->front.enable == 1 && d->front.supportSubstream == 1 && d->rear.enable == 1 &&
        d->rear.supportSubstream == 1) {
        c->RecMan.bSubStream = 1;
        for (int ch = 2; ch < 4; ch++) {
            c->Camera[ch].Record.nFPS = SUBSTREAM_FPS;
            c->Camera[ch].Park.nFPS = SUBSTREAM_FPS;
            c->Camera[ch].Record.nResol = SUBSTREAM_RESOL;
        }
        vlog_at(LOG_INFO, ">>>>> app[%s:%d] Use substream\n");
    } else {
        c->RecMan.bSubStream = 0;
        vlog_at(LOG_INFO, ">>>>> app[%s:%d] Not Use substream\n");
    }
    c->RecMan.bAVI = 1;
    // The frame rates must be in the record before this runs. config_fill_default does not set
    // them, so straight after config_set_default they are still 0.
    c->Camera[0].Record.nFPS = c->Camera[0].Park.nFPS = static_cast<uint8_t>(c->front_fps);
    c->Camera[1].Record.nFPS = c->Camera[1].Park.nFPS = static_cast<uint8_t>(c->rear_fps);
    c->Camera[0].Record.nResol = c->Camera[1].Record.nResol = RESOL_720P;
    vlog_at(LOG_INFO, ">>>>> app[%s:%d] front %dx%d %dfps, rear %dx%d %dfps\n", HD_WIDTH, HD_HEIGHT,
            c->Camera[0].Record.nFPS, HD_WIDTH, HD_HEIGHT, c->Camera[1].Record.nFPS);
}

void recording_start(void)
{
    // Runs first because the log line and the motion switch below both depend on the mode it
    // leaves behind.
    reset_system_mode();
    send_record_ready();
    print_mode("recording_start");
    if (parking_mode())
        motion_set_active(1);
    event_reset_all();
}

// Blocks the caller until the recorder reports status 0 or the wait runs out. A timeout is only
// logged; the events are reset and the function returns as usual.
void recording_stop(void)
{
    print_mode("recording_stop");
    if (parking_mode())
        motion_set_active(0);
    send_record_event_stop(1);
    send_record_close();
    int waits = 0;
    // The status is tested before the first sleep, so a recorder that has already stopped costs no
    // delay.
    while (record_get_status() != 0 && waits < STOP_WAITS) {
        msleep_select(STOP_WAIT_MS);
        waits++;
    }
    if (record_get_status() != 0)
        vlog(LOG_ERR, COLOR_RED "Waiting TIMEOUT" COLOR_END "\n");
    event_reset_all();
}

// Switches the display off before the capture stops, and stops the capture before the encoder. The
// two system_capture_restart functions switch the display on again as their last step;
// parking_onechannel_capture_start leaves that to its caller.
void system_capture_stop(void)
{
    hal_display_set_onoff(0);
    hal_capture_stop_all();
    hal_encoder_stop();
    hal_encoder_reset();  // after its own 200 ms pause
}

void system_capture_restart_mode(void)
{
    system_set_camera_channels(0, 0);
    vlog(LOG_INFO, "MAX_CAMERA_CHANNEL = %d\n", MAX_CAMERA_CHANNEL);
    // Read once, so both passes below use the same mode even if acc_state changes during the
    // pauses.
    const bool driving = get_system_config()->acc_state == 1;
    if (driving)
        change_mode_at(1, 2);
    else
        change_mode_at(0, 3);
    msleep_select(250);
    // The second pass runs with the configured resolutions back in place, so the temporary 2 or 3
    // is not what the restart is left with.
    EncoderVideoChangeMode(driving ? 1 : 0);
    msleep_select(250);
    capture_restart_tail();
    hal_display_set_onoff(1);
}

// Unlike system_capture_restart_mode, this ignores acc_state and refills the encoder table with
// its defaults. The tail fetches the table again and sends out those values.
void system_capture_restart(void)
{
    system_set_camera_channels(0, 0);
    EncoderVideoDefaultParam(EncoderGetParamTable());
    hal_capture_command_db();
    msleep_select(250);
    capture_restart_tail();
    hal_display_set_onoff(1);
}

// The caller chooses the mode here, not acc_state: exactly 1 means parking, and any other value
// means driving. There is one parameter pass and one longer pause.
void parking_onechannel_capture_start(int parking)
{
    if (parking == 1) {
        system_set_camera_channels(0, 1);
        EncoderVideoChangeMode(0);
    } else {
        system_set_camera_channels(0, 0);
        EncoderVideoChangeMode(1);
    }
    msleep_select(1000);
    vlog(LOG_ERR, COLOR_RED "\n\n %s(%d) MAX_CAMERA_CHANNEL = %d\n" COLOR_END,
         "parking_onechannel_capture_start", 852, MAX_CAMERA_CHANNEL);
    capture_restart_tail();
}
