// p_config: vidrec's settings and run-time state, its defaults and its
// accessors; the checked setters take the values that arrive in messages.
#include "system/core/system.config.h"

#include <cstdio>
#include <cstring>

#include "base/system.log.h"
#include "system/core/system.device.h"

// Keeps the one settings record and checks values on their way into it. config_set_default clears
// it and config_fill_default lays the defaults over it or over a record the caller supplies.
// Per-camera access goes through camera(), which bounds the channel. Message setters answer 1, or
// log through refuse and keep the old value. get_system_config hands out the record itself, so
// writes through that pointer bypass these checks.
#define LOG_MODULE "system/system.config.c"

namespace {

sys_config_t p_config;

// The four 4-bit settings of bytes 172 and 173: byte, shift, largest value.
struct nibble_slot {
    uint8_t sys_config_t::*byte;
    int shift;
    int max;
};

// The position in this table is the index callers pass to config_get_nibble and config_set_nibble,
// so the order must not change. The largest value is checked only when setting.
constexpr nibble_slot nibble_slots[] = {
    {&sys_config_t::nibbles_a, 0, 2},
    {&sys_config_t::nibbles_a, 4, 5},
    {&sys_config_t::nibbles_b, 0, 7},
    {&sys_config_t::nibbles_b, 4, 7},
};

constexpr int NIBBLE_COUNT = static_cast<int>(sizeof nibble_slots / sizeof nibble_slots[0]);

void fill_camera_default(camera_config_t &cam, int ch, const char *title, int parking_resol)
{
    cam.channel = static_cast<uint8_t>(ch);
    memset(cam.Title, 0, sizeof cam.Title);
    // A title longer than eight characters is cut so that the terminator fits in the field.
    snprintf(cam.Title, sizeof cam.Title, "%s", title);
    cam.Color.nContrast = 50;
    cam.Color.nBright = 50;
    cam.Color.nHue = 50;
    cam.Color.nSaturation = 50;
    cam.Color.bSharpness = 0;
    cam.Motion.bEnable = 1;
    cam.Motion.Sensitivity.nSensitivity = 1;
    cam.Motion.Sensitivity.nSpatial = 3;
    cam.Motion.Sensitivity.nBlackLevel = 3;
    cam.Motion.Sensitivity.nWhiteLevel = 3;
    memset(cam.Motion.area, 0, sizeof cam.Motion.area);
    cam.Motion.nPostEventRecTime = 31;
    cam.Motion.nBuzzerTime = 0;
    cam.spare = 0;
    cam.Record.nFPS = 30;
    cam.Record.nQuality = 2;
    cam.Record.bAudio = 1;
    cam.Record.nSchedule = 1;
    // Block 0 is the front camera; the rear and the spare blocks take the
    // rear camera's resolution.
    cam.Record.nResol = static_cast<uint8_t>(device_info_get_resolution0(ch != 0));
    cam.Park.nResol = static_cast<uint8_t>(parking_resol);
    cam.Park.nFPS = 30;
    cam.Park.nQuality = 2;
}

// Left and right are written in their stored form, with the setters' 15-pixel inset already
// applied: 200 is what config_set_ldws_left stores for 185, and 300 what config_set_ldws_right
// stores for 315.
void fill_lane_default(sys_config_t &r)
{
    r.ldws_offset_x = 5;
    r.ldws_offset_y = 5;
    r.ldws_top = 136;
    r.ldws_bottom = 206;
    r.ldws_left = 200;
    r.ldws_right = 300;
    r.ldws_mode = 0;
    r.ldws_reaxis = 0;
    r.ldws_autocalib = 0;
    r.ldws_departure = 0;
    r.ldws_reserved = 0;
    r.ldws_spare = 0;
}

// With MAX_CAMERA_CHANNEL at 1 the blocks 0 to 3 are reachable, with 2 the blocks 0 to 4. The last
// test keeps a larger count from running past the array.
camera_config_t *camera(int ch)
{
    if (ch < 0 || ch > MAX_CAMERA_CHANNEL + 2 || ch >= CONFIG_CAMERA_BLOCKS)
        return nullptr;
    return &p_config.Camera[ch];
}

// A byte field of camera block ch, or null when the channel is refused.
template <typename Pick>
uint8_t *camera_byte(int ch, Pick pick)
{
    // The member is picked only after the null check, so a refused channel never touches a block.
    camera_config_t *cam = camera(ch);
    return cam ? &pick(*cam) : nullptr;
}

// A lambda is used because a pointer to member cannot name a nested field such as Record.nResol.
#define CAMERA_BYTE(ch, member) camera_byte((ch), [](camera_config_t &c) -> uint8_t & { return c.member; })

// Each getter chooses its own answer for a refused channel: 255 for the resolution, 0 for the
// others that use this.
int byte_or(const uint8_t *field, int refused) { return field ? *field : refused; }

// Setters keep the low byte of the value.
void store_low_byte(uint8_t *field, int v)
{
    // A refused channel arrives as null and is ignored without a log line. There is no range
    // check: 300 would be stored as 44.
    if (field)
        *field = static_cast<uint8_t>(v);
}

// A value from a message that the field cannot take: keep the old one.
int refuse(const char *field, int value, long kept)
{
    // Returns 0 so that a setter can refuse with a single return statement.
    vlog_at(LOG_ERR, COLOR_RED "[%s:%d] %s: %d is out of range, keeping %ld\33[0m\n", field, value, kept);
    return 0;
}

// Takes v when lo <= v <= hi and stores v + delta.
template <typename T>
int set_checked(T &field, const char *name, int v, int lo, int hi, int delta = 0)
{
    // The range applies to the value as sent, before delta: with a limit of 400 and a delta of 15,
    // 400 is accepted and stored as 415. The log on refusal shows the stored value, delta
    // included.
    if (v < lo || v > hi)
        return refuse(name, v, static_cast<long>(field));
    field = static_cast<T>(v + delta);
    return 1;
}

// Flags and values any int may carry.
int store(int32_t &field, int v)
{
    field = v;
    return 1;
}

int set_fps(int32_t &field, const char *name, int v)
{
    // Both accepted rates fit the byte fields that system_setup_capture later copies them into.
    if (v != 15 && v != 30)
        return refuse(name, v, field);
    field = v;
    return 1;
}

}  // namespace

sys_config_t *get_system_config(void) { return &p_config; }

sys_config_t *config_set_default(void)
{
    // The clearing matters because config_fill_default skips many fields, such as acc_state, the
    // frame rates and camera blocks 3 and 4; they start from zero here.
    p_config = sys_config_t{};
    config_fill_default(&p_config, 0, 1);
    return &p_config;
}

// Sets only the fields listed and leaves the rest of the record as it was, so run-time state such
// as the GPS values survives a call on a live record. Returns -1 for a null record, otherwise 0.
int config_fill_default(sys_config_t *record, int pal, int parking_resol)
{
    if (!record)
        return -1;
    sys_config_t &r = *record;
    // The name is stored without terminator; clearing the field first keeps
    // a shorter name from leaving bytes of an older one behind.
    const char *model = get_device_info()->modelName;
    memset(r.modelName, 0, sizeof r.modelName);
    memcpy(r.modelName, model, strnlen(model, sizeof r.modelName));
    r.VERSION_MAJOR = 2;
    r.VERSION_MINOR1 = 3;
    r.VERSION_MINOR2 = 3;
    fill_camera_default(r.Camera[0], 0, "FRONT", parking_resol);
    fill_camera_default(r.Camera[1], 1, " REAR", parking_resol);
    fill_camera_default(r.Camera[2], 2, " CAM ", parking_resol);
    memset(r.tables, 2, sizeof r.tables);
    r.RecMan.SystemMode = 1;
    // The mode sits in the high nibble, so config_get_record_mode reports 3 for this value.
    r.RecMan.ReocrdMode = 0x30;
    r.RecMan.AutoParkingMode = 0;
    r.RecMan.bOverWrite = 1;
    r.RecMan.bAuto = 1;
    r.RecMan.bSubStream = 0;
    r.RecMan.bPreEventRec = 1;
    r.RecMan.bAVI = 1;
    r.Sensor.nSenseGsensor = 3;
    r.Sensor.bGSensorEvent = 1;
    r.Sensor.nPostEventRecTime = 31;
    r.Sensor.nBuzzerTime = 0;
    r.Sensor.nSenseParkGsensor = 2;
    r.speaker_switch = 0x10;
    memset(r.System.Password, 0, sizeof r.System.Password);
    r.System.bPAL = static_cast<uint8_t>(pal);
    r.System.nVideoOut = 0;
    r.System.nLanguage = 1;
    r.System.nLogSet = 15;
    r.System.nOverspeed = 100;
    r.System.nSpeedometer = 0;
    r.System.bDirIndicator = 0;
    r.System.bReverseGear = 0;
    // Bounded by the array as well as the camera count. Entries past the count are not touched.
    for (int i = 0; i < MAX_CAMERA_CHANNEL && i < CONFIG_CAMERA_ORDER; i++)
        r.camera_order[i] = static_cast<uint8_t>(i);
    // The five default shares add up to 100: 75 + 0 + 20 + 1 + 4.
    r.inf_ratio = 75;
    r.second_ratio = 0;
    r.evt_ratio = 20;
    r.jpg_ratio = 1;
    r.free_ratio = 4;
    // Read through config_get_nibble, these two bytes give 2, 1, 4 and 7 for indexes 0 to 3, all
    // within the limits in nibble_slots.
    r.nibbles_a = 0x12;
    r.nibbles_b = 0x74;
    r.reserved_word = 0xFFFFFFFF;
    r.mic_volume = 6;
    r.speaker_volume = 6;
    // 31 sets bits 0 to 4; config_set_flag_bit0 changes only the lowest of them.
    r.flag_word = 31;
    fill_lane_default(r);
    r.Camera[0].Park.nFPS = 30;
    r.Camera[1].Park.nFPS = 30;
    return 0;
}

int config_get_record_resol(int ch) { return byte_or(CAMERA_BYTE(ch, Record.nResol), 255); }
int config_get_record_fps(int ch) { return byte_or(CAMERA_BYTE(ch, Record.nFPS), 0); }
void config_set_record_fps(int ch, int v) { store_low_byte(CAMERA_BYTE(ch, Record.nFPS), v); }
int config_get_park_fps(int ch) { return byte_or(CAMERA_BYTE(ch, Park.nFPS), 0); }
void config_set_park_fps(int ch, int v) { store_low_byte(CAMERA_BYTE(ch, Park.nFPS), v); }
int config_get_record_audio(int ch) { return byte_or(CAMERA_BYTE(ch, Record.bAudio), 0); }
void config_set_record_audio(int ch, int v) { store_low_byte(CAMERA_BYTE(ch, Record.bAudio), v); }
int config_get_motion_post_time(int ch) { return byte_or(CAMERA_BYTE(ch, Motion.nPostEventRecTime), 0); }
// The mode is one value for all cameras; ch is only checked, and a refused channel gives 255.
int config_get_record_mode(int ch) { return camera(ch) ? p_config.RecMan.ReocrdMode >> 4 : 255; }

int config_get_pal(void) { return p_config.System.bPAL; }
int config_get_gsensor_sense(void) { return p_config.Sensor.nSenseGsensor; }
int config_get_park_gsensor_sense(void) { return p_config.Sensor.nSenseParkGsensor; }
int config_get_gsensor_post_time(void) { return p_config.Sensor.nPostEventRecTime; }
int config_get_substream(void) { return p_config.RecMan.bSubStream; }
int config_get_avi(void) { return p_config.RecMan.bAVI; }
int config_get_pre_event_rec(void) { return p_config.RecMan.bPreEventRec; }
// Reports the whole high nibble: the default 0x10 gives 1.
int config_get_speaker_on(void) { return p_config.speaker_switch >> 4; }
int config_get_speaker_volume(void) { return p_config.speaker_volume; }
int config_get_mic_volume(void) { return p_config.mic_volume; }
int config_get_flag_word(void) { return p_config.flag_word; }

// Any non-zero argument sets the bit. Switching it off turns the default 31 into 30, with the
// other bits kept.
void config_set_flag_bit0(int on)
{
    p_config.flag_word = static_cast<uint16_t>((p_config.flag_word & ~1u) | (on ? 1u : 0u));
}

void config_clear_password(void) { memset(p_config.System.Password, 0, sizeof p_config.System.Password); }

int config_get_nibble(int index)
{
    if (index < 0 || index >= NIBBLE_COUNT)
        return -1;
    const nibble_slot &slot = nibble_slots[index];
    // Shifts the wanted half down and masks off its neighbour: index 3 of 0x74 gives 7, index 2
    // gives 4.
    return (p_config.*slot.byte >> slot.shift) & 0x0F;
}

int config_set_nibble(int index, int v)
{
    if (index < 0 || index >= NIBBLE_COUNT)
        return refuse("nibble index", index, 0);
    const nibble_slot &slot = nibble_slots[index];
    if (v < 0 || v > slot.max)
        return refuse("nibble setting", v, config_get_nibble(index));
    uint8_t &byte = p_config.*slot.byte;
    // Clears only the addressed half before inserting v. Setting index 1 to 5 in 0x12 leaves 0x02,
    // then gives 0x52. The range check above keeps v from spilling into the other half.
    byte = static_cast<uint8_t>((byte & ~(0x0F << slot.shift)) | (v << slot.shift));
    return 1;
}

// Changes the global count, not the record, and with it the channels that camera() accepts.
int config_set_camera_count(int v) { return set_checked(MAX_CAMERA_CHANNEL, "MAX_CAMERA_CHANNEL", v, 1, 2); }

int config_set_acc_state(int v) { return set_checked(p_config.acc_state, "acc_state", v, 0, 1); }

int config_set_autorec_off(int v) { return store(p_config.autorec_off, v); }

int config_set_timezone_index(int v)
{
    return set_checked(p_config.timezone_index, "timezone_index", v, 0, 96);
}

int config_set_front_fps(int v) { return set_fps(p_config.front_fps, "front_fps", v); }

int config_set_rear_fps(int v) { return set_fps(p_config.rear_fps, "rear_fps", v); }

int config_set_park_rearcam(int v) { return store(p_config.park_rearcam, v); }

int config_set_timelapse(int v) { return store(p_config.uiTimelapse, v); }

int config_set_view(int v)
{
    // Values 1 and 2 trade places, so a message value of 1 is stored as 2. A refusal logs the
    // stored layout, not the message value that led to it.
    static constexpr int32_t layouts[] = {0, 2, 1, 3};
    if (v < 0 || v > 3)
        return refuse("view_layout", v, p_config.view_layout);
    p_config.view_layout = layouts[v];
    return 1;
}

int config_set_motion_sensitivity(int ch, int v)
{
    camera_config_t *cam = camera(ch);
    // The channel is checked before the value, so a bad channel is logged as such; the kept value
    // is then just 0.
    if (!cam)
        return refuse("motion sensitivity channel", ch, 0);
    return set_checked(cam->Motion.Sensitivity.nSensitivity, "Motion.Sensitivity.nSensitivity", v, 0, 5);
}

int config_set_gsensor_sense(int v)
{
    return set_checked(p_config.Sensor.nSenseGsensor, "Sensor.nSenseGsensor", v, 0, 5);
}

int config_set_park_gsensor_sense(int v)
{
    return set_checked(p_config.Sensor.nSenseParkGsensor, "Sensor.nSenseParkGsensor", v, 0, 4);
}

// The scale is turned round: 0 is stored as 2 and 2 as 0. Since 0 is a valid result, callers must
// test for -1 and not for zero. The call also sets both cameras' parking resolution from the
// device information, replacing whatever was there.
int config_set_quality(int v)
{
    if (v < 0 || v > 2) {
        refuse("record quality", v, p_config.Camera[0].Park.nQuality);
        return -1;
    }
    int quality = 2 - v;
    for (int ch = 0; ch < 2; ch++) {
        p_config.Camera[ch].Park.nQuality = static_cast<uint8_t>(quality);
        p_config.Camera[ch].Park.nResol = static_cast<uint8_t>(device_info_get_resolution0(ch));
    }
    return quality;
}

int config_set_ldws_mode(int v) { return set_checked(p_config.ldws_mode, "ldws_mode", v, 0, 3); }

// Top and bottom are checked on their own, not against each other, so they can be sent in either
// order.
int config_set_ldws_top(int v) { return set_checked(p_config.ldws_top, "ldws_top", v, 0, 240); }

int config_set_ldws_bottom(int v) { return set_checked(p_config.ldws_bottom, "ldws_bottom", v, 0, 240); }

// The tyre points are kept 15 pixels inside the points the user set.
int config_set_ldws_left(int v) { return set_checked(p_config.ldws_left, "ldws_left", v, 0, 400, 15); }

// Sent 400 becomes 385, and a sent 0 becomes -15, so readers must allow for a negative column.
int config_set_ldws_right(int v) { return set_checked(p_config.ldws_right, "ldws_right", v, 0, 400, -15); }

// Only raises the flag; in this code it goes back to 0 when the defaults are filled in.
int config_set_ldws_apply(void) { return store(p_config.ldws_reaxis, 1); }

int config_set_ldws_autocalib(int v) { return store(p_config.ldws_autocalib, v); }

int config_set_ldws_spare(int v) { return store(p_config.ldws_spare, v); }

// The default of 5 is the middle of this range, leaving equal room on both sides.
int config_set_ldws_offset_x(int v) { return set_checked(p_config.ldws_offset_x, "ldws_offset_x", v, 0, 10); }

int config_set_ldws_offset_y(int v) { return set_checked(p_config.ldws_offset_y, "ldws_offset_y", v, 0, 10); }
