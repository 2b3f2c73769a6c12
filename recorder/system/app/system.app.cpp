/*
 * Runs the recorder's message loop: after the initial start, AppStart takes messages from the
 * system queue one by one, and app_dispatch finds the handler for the id in a table and calls it
 * on the same thread. A handler that sleeps or waits therefore delays every message behind it. The
 * handlers keep no state of their own; they work through the shared configuration, the record hold
 * flag and the capture, recording, display and playback modules. Handlers that stop or restart
 * recording set the hold first, and a restart leaves a second between capture and recording.
 */
#include "system/app/system.app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qva_time.h"
#include "base/system.log.h"
#include "disk/disk.manager.h"
#include "encoder/encoder.snapshot.h"
#include "event/event.gps.h"
#include "event/event.gsensor.h"
#include "event/event.manager.h"
#include "event/event.motion.h"
#include "hal/velko/hal_capture.h"
#include "hal/velko/hal_display.h"
#include "platform/platform.h"
#include "playback/playback.manager.h"
#include "record/manager/record.manager.h"
#include "system/app/system.manager.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "system/core/system.msgq.h"

#define LOG_MODULE "system/system.app.c"

namespace {

using handler_fn = void (*)(const msgq_msg_t &msg);

// The text goes in as a "%s" argument, so a percent sign in it is printed and not read as a
// format.
void red(const char *text) { vlog(LOG_ERR, COLOR_RED "%s" COLOR_END "\n", text); }

void answer(int32_t id) { app_send_message(MSGQ_UI, id); }

// Sets the flag that makes on_manual_event and on_tvout leave recording and display alone;
// on_mode_confirmed clears it.
void hold() { set_record_hold(1); }

void on_power_on(const msgq_msg_t &)
{
    vlog(LOG_INFO, "%s ############### MSG_POWER_ON ###############\n", "AppStart");
}

void on_power_off(const msgq_msg_t &) { system_power_off(2); }

void on_power_off_instantly(const msgq_msg_t &) { system_power_off_instantly(2); }

void on_timezone(const msgq_msg_t &m) { config_set_timezone_index(m.value); }

// The confirmation goes out last, after both stop calls have returned, so the GUI can take it as
// the end of the stop.
void on_rec_stop(const msgq_msg_t &)
{
    vlog(LOG_ERR, COLOR_RED "\n\n %s(%d) MSG_UI_REC_STOP\n" COLOR_END, "AppStart", 591);
    hold();
    recording_stop();
    system_capture_stop();
    answer(MSG_UI_REC_STOP_CFM);
}

// Only the value 1 re-parameterises the encoder for the ACC state; 0, 2 or any other value takes
// the default parameters. Nothing is stopped here, unlike in on_rec_restart_full.
void restart(int with_mode)
{
    if (with_mode == 1)
        system_capture_restart_mode();
    else
        system_capture_restart();
    msleep_select(1000);
    recording_start();
}

void on_rec_restart(const msgq_msg_t &m)
{
    hold();
    restart(m.value);
}

void on_rec_restart_acc(const msgq_msg_t &m)
{
    hold();
    // The ACC state must be stored before restart(), because the re-parameterised capture restart
    // depends on it.
    SET_SYSTEM_ACC(m.id == MSG_UI_REC_RESTART_ACC_HI ? 1 : 0);
    restart(m.value);
}

// Does the whole cycle in one message and ignores the value. The two sleeps alone hold the loop
// for two seconds, on top of the wait inside recording_stop.
void on_rec_restart_full(const msgq_msg_t &)
{
    hold();
    recording_stop();
    system_capture_stop();
    msleep_select(1000);
    system_capture_restart_mode();
    msleep_select(1000);
    recording_start();
}

void on_motion_sensitivity(const msgq_msg_t &m) { motion_set_sensitivity(m.value); }

// Serves both the driving and the parking id. The new value is compared with the stored one of the
// same kind, so a repeated setting, say 3 when 3 is stored, skips the setter and only logs the
// receipt.
void on_gsensor(const msgq_msg_t &m)
{
    const bool parking = m.id == MSG_UI_PARK_GSENSOR_SENSORTIVITY;
    const sys_config_t *c = get_system_config();
    const int current = parking ? c->Sensor.nSenseParkGsensor : c->Sensor.nSenseGsensor;
    if (m.value != current) {
        if (parking)
            gsensor_set_park_gravity(m.value);
        else
            gsensor_set_gravity(m.value);
        vlog_at(LOG_INFO, "[%s:%d] MSG_UI_GSENSOR_SENSORTIVITY changed : %d \n", m.value);
    }
    vlog_at(LOG_INFO, "[%s:%d] >>>>>>>>>>>> %d  received!\n", m.value);
}

void on_park_rearcam(const msgq_msg_t &m) { config_set_park_rearcam(m.value); }

void on_front_fps(const msgq_msg_t &m) { config_set_front_fps(m.value); }

void on_rear_fps(const msgq_msg_t &m) { config_set_rear_fps(m.value); }

void on_quality(const msgq_msg_t &m)
{
    // Only 0, 1 and 2 are accepted; anything else is dropped without a log line and the stored
    // quality stays.
    if (m.value < 0 || m.value > 2)
        return;
    const int q = config_set_quality(m.value);
    vlog_at(LOG_INFO, "[%s:%d] >>>>>>>>>>>> %d  received!\n", q);
}

void on_zoom(const msgq_msg_t &m)
{
    if (m.value == 1)
        hal_display_zoom_on();
    else
        hal_display_zoom_off();
}

void on_view(const msgq_msg_t &m)
{
    config_set_view(m.value);
    // The layout is read back from the configuration instead of taken from the message, so the
    // display follows what the setter actually stored.
    hal_display_set_layout(0, get_system_config()->view_layout);
}

void on_display(const msgq_msg_t &m) { hal_display_set_onoff(m.value); }

void on_alphablend(const msgq_msg_t &m)
{
    // The level is set before blending is switched, so it is already in place when the overlay
    // appears.
    hal_display_alphablend_set_level(160);
    hal_display_alphablend_set_onoff(m.value);
}

void on_manual_event(const msgq_msg_t &)
{
    if (is_record_hold())
        return;
    vlog(LOG_INFO, "------------- Short KEY ---------------\n");
    event_send_manual_key();
}

void on_gps_reopen(const msgq_msg_t &) { gps_request_reopen(); }

void on_colorkey(const msgq_msg_t &) { hal_display_alphablend_set_colorkey(50, 50, 60); }

// During a hold the output is left as it is, but the GUI still gets its confirmation, so that
// reply does not prove a switch.
void on_tvout(const msgq_msg_t &m)
{
    if (!is_record_hold()) {
        vlog(LOG_INFO,
             m.value ? "------------- tv ---------------\n" : "------------- lcd ---------------\n");
        hal_display_set_output(m.value ? 1 : 0);
        // The layout follows the number of active cameras: 1 with a single channel, 0 with two.
        hal_display_set_layout(0, MAX_CAMERA_CHANNEL == 1 ? 1 : 0);
    }
    answer(MSG_UI_SET_TVOUT_CFM);
}

void on_timelapse(const msgq_msg_t &m)
{
    config_set_timelapse(m.value);
    vlog_as(LOG_INFO, "AppStart", COLOR_CYAN "%s::%d >>uiTimelapse: %s\n" COLOR_END,
            get_system_config()->uiTimelapse == 1 ? "ON" : "OFF");
}

// Sets the hold and the mode but neither stops nor starts capture; the restart handlers below do
// that on their own messages.
void on_switch_recmode(const msgq_msg_t &m)
{
    red("Recording: MSG_UI_SWITCH_RECMODE ...");
    hold();
    if (m.value) {
        checkSystemMode(SYSTEM_MODE_PARKING, 1);
        SET_SYSTEM_ACC(1);
    } else {
        checkSystemMode(SYSTEM_MODE_NORMAL, 1);
        SET_SYSTEM_ACC(0);
    }
}

void on_restart_pre(const msgq_msg_t &)
{
    red("Driving : Recording Stopping ...");
    SET_SYSTEM_ACC(1);
    hold();
    recording_stop();
    system_capture_stop();
    answer(MSG_UI_SWITCH_RECMODE_RRESTART_PRE_CFM);
}

// Stops nothing and sets no hold, so it relies on on_restart_pre having run first.
void on_restart_nor(const msgq_msg_t &)
{
    red("Driving : Capture Starting ...");
    parking_onechannel_capture_start(0);
    msleep_select(1000);
    red("Driving : Recording Starting ...");
    recording_start();
}

// The value 1 means recording still runs and must be stopped here; any other value goes straight
// to the capture start. Both branches set the hold and the low ACC state before that start.
void on_restart_park(const msgq_msg_t &m)
{
    if (m.value == 1) {
        red("Parking : Recording Stopping ...");
        SET_SYSTEM_ACC(0);
        hold();
        recording_stop();
        system_capture_stop();
        red("Parking : Capture Starting ...");
    } else {
        red("Parking : Capture Starting ...");
        hold();
        SET_SYSTEM_ACC(0);
    }
    parking_onechannel_capture_start(1);
    msleep_select(1000);
    red("Parking : Recording Starting ...");
    recording_start();
}

void on_mode_confirmed(const msgq_msg_t &m)
{
    red(m.id == MSG_UI_SWITCH_PARK_CFM ? "Parking : MSG_UI_SWITCH_PARK_CFM..."
                                       : "Driving : MSG_UI_SWITCH_NOR_CFM...");
    set_record_hold(0);
}

void on_player_ready(const msgq_msg_t &)
{
    vlog(LOG_INFO, "############### Not Yet : MSG_UI_PLAYER_READY ######\n");
}

void on_player_start(const msgq_msg_t &m)
{
    char path[MSGQ_TEXT_SIZE];
    // The queue's text field may be filled to its last byte, so the copy is terminated by hand
    // before it is used as a string.
    memcpy(path, m.text, sizeof path);
    path[sizeof path - 1] = '\0';
    vlog(LOG_INFO, "Receive Message :  MSG_UI_PLAYER_START %s \n", path);
    if (!app_player_path_ok(path)) {
        vlog_at(LOG_ERR, "[%s:%d] refused to play \"%s\": not a recording on the card\n", path);
        return;
    }
    playback_play_file(path);
}

void on_player_switch(const msgq_msg_t &) { playback_switch_channel(); }

void on_player_stop(const msgq_msg_t &) { playback_stop(); }

void on_player_pause(const msgq_msg_t &)
{
    // Any state other than playing, not just paused, is turned into playing.
    playback_set_state(playback_get_state() == PLAY_STATE_PLAY ? PLAY_STATE_PAUSE : PLAY_STATE_PLAY);
}

void on_player_pos(const msgq_msg_t &)
{
    const int p = playback_get_position();
    // A negative position is reported as 0, so the GUI never receives a negative value.
    if (msgq_send_value(MSGQ_UI, MSG_UI_PLAYER_POS, p < 0 ? 0 : p, 0) != 0)
        vlog_at(LOG_ERR, "%s:%d::msgsnd error : \n");
}

void on_player_seek(const msgq_msg_t &m) { playback_seek_percent(m.value); }

// The paused picture is taken once playback has paused, or after a second
// anyway.
void on_player_capture(const msgq_msg_t &m)
{
    // A hundred sleeps of 10 ms make the one-second limit; with the fixed 250 ms after it, the
    // loop is held for about 1.25 s at most before the snapshot.
    for (int sleeps = 0; playback_get_state() != PLAY_STATE_PAUSE && sleeps < 100; sleeps++)
        msleep_select(10);
    msleep_select(250);
    EncoderSnapshotTake(0, m.value);
}

void on_live_capture(const msgq_msg_t &) { EncoderSnapshotTake(1, 0); }

void on_lane_value(const msgq_msg_t &m) { app_apply_lane_value(&m); }

struct dispatch_entry {
    int32_t id;
    handler_fn handle;
};

// The lookup returns the first row with a matching id, so a second row for the same id would never
// run. A lane id needs a row here and one in kLaneSettings to take effect while the loop runs.
const dispatch_entry kDispatch[] = {
    {MSG_POWER_ON, on_power_on},
    {MSG_POWER_OFF, on_power_off},
    {MSG_POWER_OFF_ALL_INSTANTLY, on_power_off_instantly},
    {MSG_UI_SET_TIMEZONE, on_timezone},
    {MSG_UI_REC_STOP, on_rec_stop},
    {MSG_UI_REC_RESTART, on_rec_restart},
    {MSG_UI_REC_RESTART_ACC_LO, on_rec_restart_acc},
    {MSG_UI_REC_RESTART_ACC_HI, on_rec_restart_acc},
    {MSG_UI_REC_RESTART_FULL, on_rec_restart_full},
    {MSG_UI_SET_MOTION_SENSITIVITY, on_motion_sensitivity},
    {MSG_UI_GSENSOR_SENSORTIVITY, on_gsensor},
    {MSG_UI_PARK_GSENSOR_SENSORTIVITY, on_gsensor},
    {MSG_UI_SET_PARK_REARCAM, on_park_rearcam},
    {MSG_UI_SET_FRONT_FPS, on_front_fps},
    {MSG_UI_SET_REAR_FPS, on_rear_fps},
    {MSG_UI_SET_QUALITY, on_quality},
    {MSG_UI_SET_ZOOM, on_zoom},
    {MSG_UI_SET_VIEW, on_view},
    {MSG_UI_SET_DISPLAY, on_display},
    {MSG_UI_SET_ALPHABLEND, on_alphablend},
    {MSG_UI_MANUAL_EVENT, on_manual_event},
    {MSG_UI_GPS_REOPEN, on_gps_reopen},
    {MSG_UI_SET_COLORKEY, on_colorkey},
    {MSG_UI_SET_TVOUT, on_tvout},
    {MSG_UI_SET_TIMELAPSE, on_timelapse},
    {MSG_UI_SWITCH_RECMODE, on_switch_recmode},
    {MSG_UI_SWITCH_RECMODE_RRESTART_PRE, on_restart_pre},
    {MSG_UI_SWITCH_RECMODE_RRESTART_NOR, on_restart_nor},
    {MSG_UI_SWITCH_RECMODE_RRESTART_PARK, on_restart_park},
    {MSG_UI_SWITCH_PARK_CFM, on_mode_confirmed},
    {MSG_UI_SWITCH_NOR_CFM, on_mode_confirmed},
    {MSG_UI_PLAYER_READY, on_player_ready},
    {MSG_UI_PLAYER_START, on_player_start},
    {MSG_UI_PLAYER_SWITCH, on_player_switch},
    {MSG_UI_PLAYER_STOP, on_player_stop},
    {MSG_UI_PLAYER_PAUSE, on_player_pause},
    {MSG_UI_PLAYER_POS, on_player_pos},
    {MSG_UI_PLAYER_SEEK, on_player_seek},
    {MSG_UI_PLAYER_CAPTURE, on_player_capture},
    {MSG_UI_LIVE_CAPTURE, on_live_capture},
    {MSG_UI_LDWS_MODE, on_lane_value},
    {MSG_UI_LDWS_TOP, on_lane_value},
    {MSG_UI_LDWS_BOTTOM, on_lane_value},
    {MSG_UI_LDWS_LEFT, on_lane_value},
    {MSG_UI_LDWS_RIGHT, on_lane_value},
    {MSG_UI_LDWS_APPLY, on_lane_value},
    {MSG_UI_LDWS_AUTOCALIB, on_lane_value},
    {MSG_UI_LDWS_SPARE, on_lane_value},
    {MSG_UI_LDWS_OFFSET_X, on_lane_value},
    {MSG_UI_LDWS_OFFSET_Y, on_lane_value},
};

// Gives the argument-free apply call the signature the table needs; the message's value is
// ignored.
int apply_lane_axis(int) { return config_set_ldws_apply(); }

// Also used by the start-up handshake through app_apply_lane_value, so a row added here is
// accepted there too.
const setting_entry kLaneSettings[] = {
    {MSG_UI_LDWS_MODE, config_set_ldws_mode},           {MSG_UI_LDWS_TOP, config_set_ldws_top},
    {MSG_UI_LDWS_BOTTOM, config_set_ldws_bottom},       {MSG_UI_LDWS_LEFT, config_set_ldws_left},
    {MSG_UI_LDWS_RIGHT, config_set_ldws_right},         {MSG_UI_LDWS_APPLY, apply_lane_axis},
    {MSG_UI_LDWS_AUTOCALIB, config_set_ldws_autocalib}, {MSG_UI_LDWS_SPARE, config_set_ldws_spare},
    {MSG_UI_LDWS_OFFSET_X, config_set_ldws_offset_x},   {MSG_UI_LDWS_OFFSET_Y, config_set_ldws_offset_y},
};

// The card's recording folders a played file must lie in.
const char *const kPlayableFolders[] = {"Drive", "Motion", "Timelapse", "Event", "Camcorder", "Keep"};

}  // namespace

// An unknown id gives 0 without a log line, and AppStart ignores the result.
int app_dispatch(const msgq_msg_t *msg)
{
    const auto *entry = find_by_id(kDispatch, msg->id);
    if (!entry)
        return 0;
    entry->handle(*msg);
    return 1;
}

void app_start_recording(void)
{
    sys_config_t *c = get_system_config();
    if (c->autorec_off == 0) {
        if (disk_is_readonly())
            answer(MSG_UI_DISK_READONLY);
        else
            send_record_ready();
    }
    // Set on every path, even when automatic recording is off or the card is read-only.
    c->app_started = 1;
}

int AppStart(void)
{
    app_start_recording();
    // Capture failure is tested only between messages, so a long handler delays the exit. A failed
    // or empty receive just leads to another round.
    while (!hal_capture_failed()) {
        msgq_msg_t msg{};
        if (msgq_recv(&msg, MSGQ_SYSTEM, 0) > 0)
            app_dispatch(&msg);
    }
    return 1;
}

int app_player_path_ok(const char *path)
{
    const size_t root_len = strlen(DISK_ROOT);
    // The match on the root guarantees that path[root_len] can be read, and the slash required
    // there refuses a sibling such as "/mnt/SD0x". The check is purely textual; whether the file
    // exists is not tested. "/.." also refuses names that merely begin with two dots.
    if (strncmp(path, DISK_ROOT, root_len) != 0 || path[root_len] != '/' || strstr(path, "/..") ||
        strstr(path, "/./") || strstr(path, "//"))
        return 0;
    const char *folder = path + root_len + 1;
    for (const char *name : kPlayableFolders) {
        const size_t n = strlen(name);
        // For "/mnt/SD0/Drive/a", folder is "Drive/a" and n is 5: folder[5] is the slash and
        // folder[6] is 'a', so it passes. "Drive2/a" fails at the slash, and "Drive/" fails
        // because no file name follows.
        if (strncmp(folder, name, n) == 0 && folder[n] == '/' && folder[n + 1] != '\0')
            return 1;
    }
    return 0;
}

int app_apply_lane_value(const msgq_msg_t *msg)
{
    const setting_entry *entry = find_by_id(kLaneSettings, msg->id);
    if (!entry)
        return 0;
    // The setter's result is dropped, so a return of 1 means the id was known, not that the value
    // was accepted.
    entry->apply(msg->value);
    return 1;
}
