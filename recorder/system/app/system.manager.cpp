#include "system/app/system.manager.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qva_time.h"
#include "base/system.log.h"
#include "disk/disk.manager.h"
#include "encoder/encoder.audio.h"
#include "encoder/encoder.video.h"
#include "hal/velko/hal_capture.h"
#include "hal/velko/hal_display.h"
#include "lanefind/lanefind.voice.h"
#include "record/manager/record.manager.h"
#include "system/app/system.app.h"
#include "system/app/system.signal.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "system/core/system.msgq.h"
#include "system/core/system.running.h"
#include "system/core/system.wdt.h"
#include "system/speaker/system.io.speaker.h"

#define LOG_MODULE "system/system.manager.c"

namespace {

// The disk manager's thread passes its queue every 250 ms; a space check
// with one deletion may come before it.
constexpr int DISK_CLOSE_WAIT_MS = 2000;

// Recording folders repaired at start, in this order.
const int kRecoveryOrder[] = {DISK_RECOVER_DRIVE, DISK_RECOVER_MOTION,    DISK_RECOVER_TIMELAPSE,
                              DISK_RECOVER_EVENT, DISK_RECOVER_CAMCORDER, DISK_RECOVER_KEEP};

const char *const kVmTuning[] = {
    "echo 4096 > /proc/sys/vm/min_free_kbytes",
    "echo 500 > /proc/sys/vm/dirty_expire_centisecs",
    "echo 500 > /proc/sys/vm/dirty_writeback_centisecs",
    "echo 5 > /proc/sys/vm/dirty_background_ratio",
    "echo 1 > /proc/sys/vm/dirty_ratio",
    "echo 1 > /proc/sys/vm/vfs_cache_pressure",
    "echo 100 > /proc/sys/vm/overcommit_ratio",
};

// Run-time fields the handshake starts from, whatever config_set_default left.
void reset_runtime_fields(sys_config_t *c)
{
    c->gps_speed = 0;
    c->gps_fixed = 0;
    c->gps_signal_avg = 0;
    c->gps_detected = 0;
    memset(c->gsensor_delta, 0, sizeof c->gsensor_delta);
    memset(c->gsensor_raw, 0, sizeof c->gsensor_raw);
    c->acc_state = 1;
    c->autorec_off = 0;
    c->timelapse_active = 0;
    c->uiTimelapse = 0;
    c->park_rearcam = 0;
    c->ldws_mode = 0;
    c->ldws_reaxis = 0;
    c->ldws_autocalib = 0;
    c->ldws_top = 0;
    c->ldws_spare = 0;
    c->ldws_bottom = 240;
    c->ldws_left = 30;
    c->ldws_right = 370;
    c->ldws_departure = 0;
    c->ldws_reserved = 0;
    c->ldws_offset_x = 5;
    c->ldws_offset_y = 5;
    c->Camera[0].Park.nFPS = 30;
    c->Camera[1].Park.nFPS = 30;
    c->app_started = 0;
}

int set_motion_sensitivity(int value)
{
    for (int ch = 0; ch < MAX_CAMERA_CHANNEL; ++ch)
        config_set_motion_sensitivity(ch, value);
    return 1;
}

int set_memory_ratio(int preset)
{
    disk_set_memory_ratio(preset);
    return 1;
}

// Settings the GUI pushes before the recorder starts; each setter checks
// the value's range and keeps the old one when it is out of it.
const setting_entry kHandshakeSettings[] = {
    {MSG_UI_SET_AUTOREC_OFF, config_set_autorec_off},
    {MSG_UI_SET_ACC, config_set_acc_state},
    {MSG_UI_SET_TIMEZONE, config_set_timezone_index},
    {MSG_UI_SET_MOTION_SENSITIVITY, set_motion_sensitivity},
    {MSG_UI_GSENSOR_SENSORTIVITY, config_set_gsensor_sense},
    {MSG_UI_PARK_GSENSOR_SENSORTIVITY, config_set_park_gsensor_sense},
    {MSG_UI_SET_PARK_REARCAM, config_set_park_rearcam},
    {MSG_UI_SET_FRONT_FPS, config_set_front_fps},
    {MSG_UI_SET_REAR_FPS, config_set_rear_fps},
    {MSG_UI_SET_MEMORYRATIO, set_memory_ratio},
    {MSG_UI_SET_QUALITY, config_set_quality},
    {MSG_UI_SET_VIEW, config_set_view},
    {MSG_UI_SET_CAMERA_COUNT, config_set_camera_count},
    {MSG_UI_SET_TIMELAPSE, config_set_timelapse},
};

void send_to(int32_t mtype, int32_t id)
{
    if (msgq_send_value(mtype, id, 0, 0) != 0)
        vlog_at(LOG_ALERT, "%s:%d::msgsnd error : \n");
}

// Waits while the record manager is busy, at most tries x step_ms.  It
// only reads the manager's atomic status and sleeps in select(), so the
// fatal-signal clean-up may use it too.
void wait_record_closed(int tries, unsigned int step_ms)
{
    for (int i = 0; i < tries && record_get_status() != 0; i++)
        msleep_select(step_ms);
}

void write_text(const char *text)
{
    ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
    (void)ignored;
}

}  // namespace

void system_print_banner(void)
{
    char version[32];
    snprintf(version, sizeof version, "%d.%d.%d/%02d%02d%02d", 2, 3, 3, 14, 3, 13);
    vlog(LOG_INFO, "**********  START Application  **********\n");
    vlog(LOG_INFO, "        APP. VERSION       = %s\n", version);
    vlog(LOG_INFO, "        COMPILED           = %s %s\n", __DATE__, __TIME__);
    vlog(LOG_INFO, "        ProcessID = %d\n", static_cast<int>(getpid()));
    vlog(LOG_INFO, "*****************************************\n");
}

int system_init(void)
{
    system_print_banner();
    speaker_init();
    EncoderAudioInit();
    wdt_init();
    log_level_set("1", "1");
    log_level_set("1", "3");
    log_level_set("0", "6");
    vlog(LOG_INFO, ">>>>>1.[app] First, system call is used by this\n");
    run_system_command("echo 0 > /proc/sys/kernel/hung_task_timeout_secs");
    vlog(LOG_INFO, ">>>>>2.[app] First, system call is used by this\n");
    if (!msgq_init()) {
        vlog_at(LOG_ALERT, "%s:%d >> cannot open the message queue, giving up\n");
        return 0;
    }
    char card_device[256];
    disk_find_mmcblk_device(card_device, sizeof card_device);
    if (!device_info_load())
        return 0;
    config_set_default();
    for (int kind : kRecoveryOrder)
        disk_recover_folder(DISK_ROOT, kind);
    SystemWaitingCfgComplete();
    device_load_drivers(get_device_info());
    system_setup_capture(get_device_info(), get_system_config());
    if (hal_capture_failed())
        return 0;
    system_set_camera_channels(1, 0);
    system_tune_vm();
    return 1;
}

int system_apply_cfg_message(const msgq_msg_t *msg)
{
    // The lane auto-calibration is a command of the running system, not a setting.
    if (msg->id == MSG_UI_LDWS_AUTOCALIB)
        return 0;
    const setting_entry *entry = find_by_id(kHandshakeSettings, msg->id);
    if (!entry)
        return app_apply_lane_value(msg);
    entry->apply(msg->value);
    return 1;
}

void SystemWaitingCfgComplete(void)
{
    vlog(LOG_INFO, COLOR_GREEN "\n\nRunning %s(%d) ...\n\n" COLOR_END, "SystemWaitingCfgComplete", 377);
    reset_runtime_fields(get_system_config());
    send_to(MSGQ_UI, MSG_UI_CFG_COMPLETE);
    for (;;) {
        msgq_msg_t msg{};
        if (msgq_recv(&msg, MSGQ_SYSTEM, 0) <= 0)
            continue;
        if (msg.id == MSG_UI_CFG_COMPLETE)
            return;
        system_apply_cfg_message(&msg);
    }
}

void system_set_camera_channels(int force, int parking)
{
    sys_config_t *c = get_system_config();
    bool rear_in_use = force || parking != 1 || c->park_rearcam;
    MAX_CAMERA_CHANNEL = check_rear_camera_connected() && rear_in_use ? 2 : 1;
    c->Camera[0].Record.nFPS = static_cast<uint8_t>(c->front_fps);
    c->Camera[0].Park.nFPS = static_cast<uint8_t>(c->front_fps);
    c->Camera[1].Record.nFPS = static_cast<uint8_t>(c->rear_fps);
    c->Camera[1].Park.nFPS = static_cast<uint8_t>(c->rear_fps);
}

int system_tune_vm(void)
{
    for (const char *command : kVmTuning)
        run_system_command(command);
    msleep_select(10);
    return 1;
}

void SET_SYSTEM_ACC(int state)
{
    vlog(LOG_ERR, COLOR_RED "%s :ACC = %s\n" COLOR_END, "SET_SYSTEM_ACC", state ? "HI" : "LO");
    config_set_acc_state(state ? 1 : 0);
}

namespace {

// Longest wait for the encoder stop on the signal thread after a crash;
// with the record manager's 6 s it stays inside the handler's clean-up
// limit.
constexpr unsigned int CRASH_ENCODER_STOP_MS = 2000;

void stop_capture_and_encoder()
{
    EncoderStop();
    vlog_at(LOG_INFO, "[%s:%d] close capture/encoder, and power off rear camera\n");
}

// The power-off sequence.  Only a power-off the GUI asked for is answered,
// so that the GUI sees any other end of the recorder as its death.
[[noreturn]] void power_off(bool answer_gui)
{
    hal_display_alphablend_set_onoff(0);
    system_set_running(0);
    send_play_audio_close();
    send_to(MSGQ_RECORD_MANAGER, MSG_RECORD_CLOSE);
    stop_capture_and_encoder();
    vlog(LOG_INFO, COLOR_GREEN "[SYSTEM] Waiting for recording module closing\n" COLOR_END);
    wait_record_closed(6000, 1);
    run_system_command("/bin/echo 0 > /sys/devices/platform/mavo-gpio/rcamenable\n");
    vlog(LOG_INFO, COLOR_GREEN "[SYSTEM] Recorder  closing\n" COLOR_END);
    run_system_command("/bin/sync");
    if (answer_gui) {
        send_to(MSGQ_UI, MSG_UI_CLOSED_VIDREC);
        msleep_select(50);
    }
    disk_manager_close(DISK_CLOSE_WAIT_MS);
    signal_reset_default();
    fflush(stdout);
    exit(hal_capture_failed());
}

}  // namespace

void system_power_off(int) { power_off(true); }

void system_power_off_instantly(int)
{
    hal_display_alphablend_set_onoff(0);
    stop_capture_and_encoder();
    system_set_running(0);
    send_to(MSGQ_RECORD_MANAGER, MSG_RECORD_CLOSE);
    send_to(MSGQ_DISK_MANAGER, MSG_DISK_MAN_CLOSE);
    vlog(LOG_INFO, COLOR_GREEN "[SYSTEM] Waiting for recording module closing : record:%#x\n" COLOR_END,
         record_get_status());
    wait_record_closed(60, 100);
    vlog(LOG_INFO, COLOR_GREEN "[SYSTEM] Waiting for recording module closing : record:%#x\n" COLOR_END,
         record_get_status());
    run_system_command("/bin/sync");
    signal_reset_default();
    fflush(stdout);
    exit(hal_capture_failed());
}

void system_signal_cleanup(void)
{
    // Signal context: only plain writes, flag stores and system calls here.
    // The alpha-off is one request to the frame buffer; the encoder stop
    // takes locks and prints, so the signal thread runs it.  The record
    // manager's thread goes on running and finishes and renames its open
    // files; the handler's alarm still caps the whole clean-up.
    write_text(COLOR_RED "[" LOG_MODULE "] [SYSTEM] Recorder  SIGNAL\n" COLOR_END);
    hal_display_alphablend_set_onoff(0);
    if (!signal_run_on_thread(stop_capture_and_encoder, CRASH_ENCODER_STOP_MS))
        write_text(COLOR_RED "[" LOG_MODULE "] [SYSTEM] encoder not stopped\n" COLOR_END);
    system_set_running(0);
    msgq_send_value(MSGQ_VOICE_PLAY, MSG_AUDIO_PLAY_QUIT, 0, 0);
    msgq_send_value(MSGQ_RECORD_MANAGER, MSG_RECORD_CLOSE, 0, 0);
    wait_record_closed(6000, 1);
    write_text(COLOR_RED "[" LOG_MODULE "] [SYSTEM] Recorder  closing\n" COLOR_END);
    sync();
}

void system_shutdown_request(int signum)
{
    vlog_at(LOG_ERR, COLOR_RED "[%s:%d] signal %d: powering off\n" COLOR_END, signum);
    power_off(false);
}
