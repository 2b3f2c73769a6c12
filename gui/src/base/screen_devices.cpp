/*
 * Gives the screens one set of calls for the board's devices, each passed to an entry of a shared
 * table. Calls that return nothing skip an empty entry, and the queries answer false for one. Two
 * calls do more than forward: the backlight call also records its state in the system status, and
 * the click call restarts the display time-out.
 */
#include "base/screen_devices.h"

#include "base/base_ctrl.h"
#include "system/services/environment.h"

namespace {

ScreenDevices &table()
{
    // A local static with null defaults, so the table can be used before any install, whatever the
    // order of static initialisation.
    static ScreenDevices devices;
    return devices;
}

}  // namespace

// The copy takes no lock, so it has to be finished before other threads use the table.
void install_screen_devices(const ScreenDevices &devices) { table() = devices; }

void screen_touch(bool on)
{
    if (table().setTouch)
        table().setTouch(on);
}

bool screen_open_refresh() { return table().openRefresh && table().openRefresh(); }

void screen_backlight(bool on)
{
    if (table().setBacklight)
        table().setBacklight(on);
    // Outside the test on purpose: the status records what was asked for, even when no backlight
    // entry is installed.
    Environment::getSysStatus()->backlightOn = on ? 1 : 0;
}

void screen_refresh_once()
{
    if (table().refreshOnce)
        table().refreshOnce();
}

void screen_refresh_timer(bool on, bool continuous)
{
    if (table().setRefreshTimer)
        table().setRefreshTimer(on, continuous);
}

void screen_auto_refresh(bool on)
{
    if (table().setAutoRefresh)
        table().setAutoRefresh(on);
}

void screen_stop_refresh()
{
    if (table().stopRefresh)
        table().stopRefresh();
}

void screen_click()
{
    // The time-out restarts even when no click sound is installed, so a touch keeps the display
    // awake on a silent build too.
    screen_click_sound();
    BaseCtrl::resetDisplayTimeOut();
}

void screen_click_sound()
{
    if (table().playClick)
        table().playClick();
}

void screen_play_sound(const char *path)
{
    if (table().playSound)
        table().playSound(path);
}

void screen_queue_sound(const char *path)
{
    if (table().queueSound)
        table().queueSound(path);
}

// A missing player reads as not playing, so a loop waiting for silence ends at once.
bool screen_sound_playing() { return table().isSoundPlaying && table().isSoundPlaying(); }

void screen_mic_mute(bool mute)
{
    if (table().setMicMute)
        table().setMicMute(mute);
}

void screen_volume_level(int level)
{
    if (table().setVolumeLevel)
        table().setVolumeLevel(level);
}

void screen_mixer_volume(int level)
{
    if (table().setMixerVolume)
        table().setMixerVolume(level);
}

void screen_led_config(int front, int rear)
{
    if (table().ledConfig)
        table().ledConfig(front, rear);
}

void screen_led_record_stopped()
{
    if (table().ledRecordStopped)
        table().ledRecordStopped();
}

void screen_led_normal_recording(int mode)
{
    if (table().ledNormalRecording)
        table().ledNormalRecording(mode);
}

void screen_led_event_recording(int mode)
{
    if (table().ledEventRecording)
        table().ledEventRecording(mode);
}

void screen_gps_power(bool on)
{
    if (table().setGpsPower)
        table().setGpsPower(on);
}

bool screen_gps_detected() { return table().isGpsDetected && table().isGpsDetected(); }

void screen_rear_plug_check(bool rearOn)
{
    // The flag only selects the entry. The one chosen is called with true, so this function arms a
    // check and does not disarm the other.
    void (*check)(bool) = rearOn ? table().rearPlugOutCheck : table().rearPlugInCheck;
    if (check)
        check(true);
}
