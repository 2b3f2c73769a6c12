// vidrec's settings and run-time state: the one record p_config, its
// defaults, accessors and its 3302-byte file image config.dat.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t SYS_CONFIG_SIZE = 3302;
constexpr size_t CAMERA_CONFIG_SIZE = 328;
constexpr size_t CAMERA_CONFIG_OFFSET = 243;  // block ch starts at 243 + 328 * ch
constexpr int CONFIG_CAMERA_BLOCKS = 5;       // front, rear, their sub-streams, spare
constexpr int CONFIG_CAMERA_ORDER = 5;
constexpr int CONFIG_SENSOR_TABLES = 5;
constexpr int CONFIG_SENSOR_TABLE_SIZE = 168;
constexpr int CONFIG_MOTION_AREA_SIZE = 288;
constexpr int CONFIG_TITLE_SIZE = 9;
constexpr int CONFIG_PASSWORD_SIZE = 9;
constexpr int CONFIG_MODEL_NAME_SIZE = 32;

// One camera block.  The byte offsets (relative to the block) are those of
// the file image; the struct itself is laid out by the compiler.
struct camera_config_t {
    uint8_t channel;                // 0
    char Title[CONFIG_TITLE_SIZE];  // 1
    struct {
        uint8_t nContrast;    // 10
        uint8_t nBright;      // 11
        uint8_t nHue;         // 12
        uint8_t nSaturation;  // 13
        uint8_t bSharpness;   // 14
    } Color;
    struct {
        uint8_t bEnable;  // 15
        struct {
            uint8_t nSensitivity;  // 16
            uint8_t nSpatial;      // 17
            uint8_t nBlackLevel;   // 18
            uint8_t nWhiteLevel;   // 19
        } Sensitivity;
        uint8_t area[CONFIG_MOTION_AREA_SIZE];  // 20
        uint8_t nPostEventRecTime;              // 312
        uint8_t nBuzzerTime;                    // 313
    } Motion;
    uint8_t spare;  // 315
    struct {
        uint8_t nFPS;       // 316: driving frame rate
        uint8_t nQuality;   // 317
        uint8_t bAudio;     // 318
        uint8_t nSchedule;  // 320
        uint8_t nResol;     // 321
    } Record;
    struct {
        uint8_t nFPS;      // 322: parking frame rate
        uint8_t nQuality;  // 323
        uint8_t nResol;    // 327
    } Park;
};

struct sys_config_t {
    char modelName[CONFIG_MODEL_NAME_SIZE];  // 0, no terminator needed
    uint8_t VERSION_MAJOR;                   // 32
    uint8_t VERSION_MINOR1;                  // 33
    uint8_t VERSION_MINOR2;                  // 34
    uint32_t reserved_word;                  // 63: 0xFFFFFFFF, nothing reads it
    int32_t view_layout;                     // 67
    int32_t inf_ratio;                       // 71: card split shares
    int32_t second_ratio;                    // 75
    int32_t evt_ratio;                       // 79
    int32_t jpg_ratio;                       // 83
    int32_t free_ratio;                      // 87
    double gps_speed;                        // 91: run-time, km/h
    int32_t gps_fixed;                       // 99
    double gps_signal_avg;                   // 103
    int32_t gps_detected;                    // 111
    int32_t gsensor_delta[3];                // 115
    int32_t gsensor_raw[3];                  // 127
    int32_t acc_state;                       // 139: 1 high, 0 low
    int32_t autorec_off;                     // 143
    int32_t timezone_index;                  // 147
    int32_t front_fps;                       // 151
    int32_t rear_fps;                        // 155
    int32_t timelapse_active;                // 159
    int32_t uiTimelapse;                     // 163
    int32_t park_rearcam;                    // 167
    uint8_t reserved_byte;                   // 171
    uint8_t nibbles_a;                       // 172: low 0..2, high 0..5
    uint8_t nibbles_b;                       // 173: both 0..7
    uint8_t speaker_switch;                  // 174: high nibble 1 = speaker on
    uint8_t mic_volume;                      // 175
    uint8_t speaker_volume;                  // 176
    uint16_t flag_word;                      // 179
    struct {
        uint8_t bPAL;                         // 183
        uint8_t nVideoOut;                    // 184
        char Password[CONFIG_PASSWORD_SIZE];  // 185
        uint8_t nLanguage;                    // 194
        uint32_t nLogSet;                     // 195
        uint16_t nOverspeed;                  // 199
        uint8_t nSpeedometer;                 // 201
        uint8_t bDirIndicator;                // 202
        uint8_t bReverseGear;                 // 203
    } System;
    camera_config_t Camera[CONFIG_CAMERA_BLOCKS];  // 243 + 328 * ch
    struct {
        uint8_t nSenseGsensor;      // 1885
        uint8_t bGSensorEvent;      // 1886
        uint8_t nPostEventRecTime;  // 1887
        uint8_t nBuzzerTime;        // 1888
        uint8_t nSenseParkGsensor;  // 1889
    } Sensor;
    uint8_t tables[CONFIG_SENSOR_TABLES][CONFIG_SENSOR_TABLE_SIZE];  // 1890
    struct {
        uint8_t SystemMode;       // 2730
        uint8_t ReocrdMode;       // 2731: mode in the high nibble
        uint8_t AutoParkingMode;  // 2732
        uint8_t bOverWrite;       // 2733
        uint8_t bAuto;            // 2734
        uint8_t bSubStream;       // 2735
        uint8_t bPreEventRec;     // 2736
        uint8_t bAVI;             // 2737
    } RecMan;
    uint8_t camera_order[CONFIG_CAMERA_ORDER];  // 2904
    int32_t ldws_mode;                          // 3250
    int32_t ldws_reaxis;                        // 3254
    int32_t ldws_autocalib;                     // 3258
    int32_t ldws_top;                           // 3262
    int32_t ldws_bottom;                        // 3266
    int32_t ldws_left;                          // 3270
    int32_t ldws_right;                         // 3274
    int32_t ldws_departure;                     // 3278
    int32_t ldws_reserved;                      // 3282
    int32_t ldws_spare;                         // 3286
    int32_t ldws_offset_x;                      // 3290
    int32_t ldws_offset_y;                      // 3294
    int32_t app_started;                        // 3298
};

sys_config_t *get_system_config(void);
sys_config_t *config_set_default(void);
int config_fill_default(sys_config_t *record, int pal, int parking_resol);

// Camera accessors: ch runs from 0 to MAX_CAMERA_CHANNEL + 2.
int config_get_record_resol(int ch);
int config_get_record_fps(int ch);
void config_set_record_fps(int ch, int v);
int config_get_park_fps(int ch);
void config_set_park_fps(int ch, int v);
int config_get_record_audio(int ch);
void config_set_record_audio(int ch, int v);
int config_get_motion_post_time(int ch);
int config_get_record_mode(int ch);

int config_get_pal(void);
int config_get_gsensor_sense(void);
int config_get_park_gsensor_sense(void);
int config_get_gsensor_post_time(void);
int config_get_substream(void);
int config_get_avi(void);
int config_get_pre_event_rec(void);
int config_get_speaker_on(void);
int config_get_speaker_volume(void);
int config_get_mic_volume(void);
int config_get_nibble(int index);  // index 0..3: 172 low, 172 high, 173 low, 173 high
int config_get_flag_word(void);
void config_set_flag_bit0(int on);
void config_clear_password(void);

// Checked setters for values that arrive in messages.  Each returns 1 when
// the value was taken, or 0 when it is out of range: the old value stays
// and the refusal is logged.
int config_set_camera_count(int v);  // MAX_CAMERA_CHANNEL, 1 or 2
int config_set_acc_state(int v);     // 0 or 1
int config_set_autorec_off(int v);
int config_set_timezone_index(int v);  // 0..96
int config_set_front_fps(int v);       // 15 or 30
int config_set_rear_fps(int v);        // 15 or 30
int config_set_park_rearcam(int v);
int config_set_timelapse(int v);
int config_set_view(int v);                        // 0..3, stored as 0, 2, 1, 3
int config_set_motion_sensitivity(int ch, int v);  // 0..5
int config_set_gsensor_sense(int v);               // 0..5
int config_set_park_gsensor_sense(int v);          // 0..4
int config_set_nibble(int index, int v);           // within the nibble's range
// Record quality 0..2 for cameras 0 and 1: returns the stored quality
// (2 - v), or -1 when refused.
int config_set_quality(int v);
int config_set_ldws_mode(int v);    // 0 off, 1..3 speed preset + 1
int config_set_ldws_top(int v);     // row 0..240
int config_set_ldws_bottom(int v);  // row 0..240
int config_set_ldws_left(int v);    // sent x 0..400, stored + 15
int config_set_ldws_right(int v);   // sent x 0..400, stored - 15
int config_set_ldws_apply(void);
int config_set_ldws_autocalib(int v);
int config_set_ldws_spare(int v);
int config_set_ldws_offset_x(int v);  // 0..10
int config_set_ldws_offset_y(int v);  // 0..10
