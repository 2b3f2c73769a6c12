// What the screens and the popup service ask of the board: the touch
// panel, the backlight, the display refresh, sounds and the GPS power.
// One method table; the device controllers install their entries at
// start-up, and an entry left empty is a device the build does not have
// (the call then does nothing, the backlight state is still kept).
#pragma once

struct ScreenDevices {
    void (*setTouch)(bool on) = nullptr;
    bool (*openRefresh)() = nullptr;
    void (*setBacklight)(bool on) = nullptr;
    void (*refreshOnce)() = nullptr;
    void (*setRefreshTimer)(bool on, bool continuous) = nullptr;
    void (*setAutoRefresh)(bool on) = nullptr;
    void (*stopRefresh)() = nullptr;
    void (*playClick)() = nullptr;
    void (*playSound)(const char *path) = nullptr;
    void (*queueSound)(const char *path) = nullptr;
    bool (*isSoundPlaying)() = nullptr;
    void (*setMicMute)(bool mute) = nullptr;
    void (*setVolumeLevel)(int level) = nullptr;
    void (*setMixerVolume)(int level) = nullptr;
    // The live view's LEDs: presets from the settings, then the patterns.
    void (*ledConfig)(int front, int rear) = nullptr;
    void (*ledRecordStopped)() = nullptr;
    void (*ledNormalRecording)(int mode) = nullptr;
    void (*ledEventRecording)(int mode) = nullptr;
    void (*setGpsPower)(bool on) = nullptr;
    bool (*isGpsDetected)() = nullptr;
    void (*rearPlugOutCheck)(bool on) = nullptr;
    void (*rearPlugInCheck)(bool on) = nullptr;
};

// Replaces the whole table (entries not set stay empty).
void install_screen_devices(const ScreenDevices &devices);

void screen_touch(bool on);
// Opens the display's refresh device; false when it cannot be opened.
bool screen_open_refresh();
// Switches the backlight; SysStatus::backlightOn follows.
void screen_backlight(bool on);
void screen_refresh_once();
void screen_refresh_timer(bool on, bool continuous);
void screen_auto_refresh(bool on);
void screen_stop_refresh();
// The click sound, with a restart of the display time-out.
void screen_click();
// The click sound alone, the display time-out left running.
void screen_click_sound();
void screen_play_sound(const char *path);
void screen_queue_sound(const char *path);
bool screen_sound_playing();
// Switches the microphone's capture off (mute) or on.
void screen_mic_mute(bool mute);
// The speaker level the player returns to after its top-level clip.
void screen_volume_level(int level);
// Sets the speaker to level 0..4 through the mixer (0 switches it off).
void screen_mixer_volume(int level);
void screen_led_config(int front, int rear);
void screen_led_record_stopped();
// mode: SysStatus recMode.
void screen_led_normal_recording(int mode);
void screen_led_event_recording(int mode);
void screen_gps_power(bool on);
bool screen_gps_detected();
// The rear camera's removal (rear camera on) or insertion reports armed.
void screen_rear_plug_check(bool rearOn);
