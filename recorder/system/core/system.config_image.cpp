// config.dat's image: where each field of the record sits in the
// 3302-byte little-endian file, its encoding and decoding, and the printer
// that lists the fields under their headings.
#include "system/core/system.config_image.h"

#include <cstring>

#include "base/system.log.h"
#include "proto/wire.h"

namespace {

// The file image, one list per heading of the printer: {offset, member}.
#define CONFIG_GENERAL_FIELDS(X) \
    X(0, modelName) \
    X(32, VERSION_MAJOR) \
    X(33, VERSION_MINOR1) \
    X(34, VERSION_MINOR2) \
    X(63, reserved_word) \
    X(67, view_layout) \
    X(71, inf_ratio) \
    X(75, second_ratio) \
    X(79, evt_ratio) \
    X(83, jpg_ratio) \
    X(87, free_ratio) \
    X(91, gps_speed) \
    X(99, gps_fixed) \
    X(103, gps_signal_avg) \
    X(111, gps_detected) \
    X(115, gsensor_delta) \
    X(127, gsensor_raw) \
    X(139, acc_state) \
    X(143, autorec_off) \
    X(147, timezone_index) \
    X(151, front_fps) \
    X(155, rear_fps) \
    X(159, timelapse_active) \
    X(163, uiTimelapse) \
    X(167, park_rearcam) \
    X(3250, ldws_mode) \
    X(3254, ldws_reaxis) \
    X(3258, ldws_autocalib) \
    X(3262, ldws_top) \
    X(3266, ldws_bottom) \
    X(3270, ldws_left) \
    X(3274, ldws_right) \
    X(3278, ldws_departure) \
    X(3282, ldws_reserved) \
    X(3286, ldws_spare) \
    X(3290, ldws_offset_x) \
    X(3294, ldws_offset_y) \
    X(3298, app_started)

// Several offsets here are far apart, and that is allowed: a byte no list names is written as 0 by
// config_encode and ignored by config_decode. Changing an offset changes the meaning of files
// already stored.
#define CONFIG_RECORD_FIELDS(X) \
    X(2730, RecMan.SystemMode) \
    X(2731, RecMan.ReocrdMode) \
    X(2732, RecMan.AutoParkingMode) \
    X(2733, RecMan.bOverWrite) \
    X(2734, RecMan.bAuto) \
    X(2735, RecMan.bSubStream) \
    X(2736, RecMan.bPreEventRec) \
    X(2737, RecMan.bAVI) \
    X(2904, camera_order)

#define CONFIG_SENSOR_FIELDS(X) \
    X(1885, Sensor.nSenseGsensor) \
    X(1886, Sensor.bGSensorEvent) \
    X(1887, Sensor.nPostEventRecTime) \
    X(1888, Sensor.nBuzzerTime) \
    X(1889, Sensor.nSenseParkGsensor) \
    X(1890, tables)

#define CONFIG_SYSTEM_FIELDS(X) \
    X(171, reserved_byte) \
    X(172, nibbles_a) \
    X(173, nibbles_b) \
    X(174, speaker_switch) \
    X(175, mic_volume) \
    X(176, speaker_volume) \
    X(179, flag_word) \
    X(183, System.bPAL) \
    X(184, System.nVideoOut) \
    X(194, System.nLanguage) \
    X(195, System.nLogSet) \
    X(199, System.nOverspeed) \
    X(201, System.nSpeedometer) \
    X(202, System.bDirIndicator) \
    X(203, System.bReverseGear)

// Stored but never printed.
#define CONFIG_SECRET_FIELDS(X) X(185, System.Password)

// Encoding, decoding and the overlap check all expand this list, so a field added to one group
// reaches all three at once. The printer expands the first four groups by name, which is what
// keeps the last one out of the log.
#define CONFIG_FIELDS(X) \
    CONFIG_GENERAL_FIELDS(X) \
    CONFIG_RECORD_FIELDS(X) \
    CONFIG_SENSOR_FIELDS(X) \
    CONFIG_SYSTEM_FIELDS(X) \
    CONFIG_SECRET_FIELDS(X)

// One camera block, offsets relative to its start.
#define CAMERA_DRIVE_FIELDS(X) \
    X(0, channel) \
    X(1, Title) \
    X(10, Color.nContrast) \
    X(11, Color.nBright) \
    X(12, Color.nHue) \
    X(13, Color.nSaturation) \
    X(14, Color.bSharpness) \
    X(15, Motion.bEnable) \
    X(16, Motion.Sensitivity.nSensitivity) \
    X(17, Motion.Sensitivity.nSpatial) \
    X(18, Motion.Sensitivity.nBlackLevel) \
    X(19, Motion.Sensitivity.nWhiteLevel) \
    X(20, Motion.area) \
    X(312, Motion.nPostEventRecTime) \
    X(313, Motion.nBuzzerTime) \
    X(315, spare) \
    X(316, Record.nFPS) \
    X(317, Record.nQuality) \
    X(318, Record.bAudio) \
    X(320, Record.nSchedule) \
    X(321, Record.nResol)

#define CAMERA_PARK_FIELDS(X) \
    X(322, Park.nFPS) \
    X(323, Park.nQuality) \
    X(327, Park.nResol)

#define CAMERA_FIELDS(X) CAMERA_DRIVE_FIELDS(X) CAMERA_PARK_FIELDS(X)

// The lists must place every field inside its record without overlap.
struct field_span {
    size_t offset;
    size_t size;
};

// The size comes from the member's own type, so widening a member in the record also widens the
// bytes it claims here. The operand of sizeof is not evaluated, so no record is built.
#define CONFIG_SPAN(offset, member) {(offset), sizeof(sys_config_t{}.member)},
#define CAMERA_SPAN(offset, member) {(offset), sizeof(camera_config_t{}.member)},

constexpr field_span config_spans[] = {CONFIG_FIELDS(CONFIG_SPAN)};
constexpr field_span camera_spans[] = {CAMERA_FIELDS(CAMERA_SPAN)};

// Runs at compile time through the static_assert below, marking each file byte as its field claims
// it. The record's own fields claim first and the camera blocks after them, in one shared map, so
// a clash between the two groups is caught as well. Unclaimed bytes are accepted.
constexpr bool spans_fit()
{
    bool used[SYS_CONFIG_SIZE] = {};
    auto claim = [&used](size_t start, size_t size, size_t limit) {
        // Checked before the loop so that used is not indexed past its end. With the limit 3302, a
        // four-byte field at 3298 just fits, while the same field at 3299 would end at 3303 and be
        // refused.
        if (start + size > limit)
            return false;
        for (size_t i = start; i < start + size; i++) {
            // A byte claimed twice means two fields share it. A four-byte field at 63 takes 63 to
            // 66, so the next may start at 67 but not at 66.
            if (used[i])
                return false;
            used[i] = true;
        }
        return true;
    };
    for (const field_span &span : config_spans)
        if (!claim(span.offset, span.size, SYS_CONFIG_SIZE))
            return false;
    // The limit is the end of the camera's own block and not the end of the file, so a field that
    // spills into the next camera's block is refused even where it would hit an unused byte there.
    for (int ch = 0; ch < CONFIG_CAMERA_BLOCKS; ch++)
        for (const field_span &span : camera_spans)
            if (!claim(CAMERA_CONFIG_OFFSET + CAMERA_CONFIG_SIZE * ch + span.offset, span.size,
                       CAMERA_CONFIG_OFFSET + CAMERA_CONFIG_SIZE * (ch + 1)))
                return false;
    return true;
}

static_assert(spans_fit(), "config.dat fields overlap or leave their record");

// Printer values, one overload per field type.
void print_value(uint8_t v) { vlog(LOG_INFO, "%u", v); }
void print_value(uint16_t v) { vlog(LOG_INFO, "%u", v); }
void print_value(uint32_t v) { vlog(LOG_INFO, "%u", v); }
void print_value(int32_t v) { vlog(LOG_INFO, "%d", v); }
void print_value(double v) { vlog(LOG_INFO, "%f", v); }

// The array may be filled to its last byte without a terminator, so the length is bounded by N.
// For char arrays this overload is preferred to the general array template below, which would look
// for a way to print single characters.
template <size_t N>
void print_value(const char (&text)[N])
{
    vlog(LOG_INFO, "\"%.*s\"", static_cast<int>(strnlen(text, N)), text);
}

// Prints the elements on one line with the overload that suits their type, calling itself again
// for arrays of arrays. Overloads for built-in types must be declared above this template, because
// later ones are not found from inside it.
template <typename T, size_t N>
void print_value(const T (&values)[N])
{
    for (size_t i = 0; i < N; i++) {
        if (i)
            vlog(LOG_INFO, " ");
        print_value(values[i]);
    }
}

// The name is the member path as written in the field list, such as RecMan.SystemMode, so renaming
// a member also changes the printed listing.
template <typename T>
void print_field(const char *name, const T &value)
{
    vlog(LOG_INFO, "\t%-36s : ", name);
    print_value(value);
    vlog(LOG_INFO, "\n");
}

void print_camera(const camera_config_t &cam, int ch)
{
// The same macro name is defined again in config_print with record in place of cam, so it has to
// be undefined at the end of this function.
#define CONFIG_PRINT(offset, member) print_field(#member, cam.member);
    vlog(LOG_INFO, "Camera CH%d =============================================\n", ch);
    CAMERA_DRIVE_FIELDS(CONFIG_PRINT)
    vlog(LOG_INFO, "PARKING MODE ============================================\n");
    CAMERA_PARK_FIELDS(CONFIG_PRINT)
#undef CONFIG_PRINT
}

}  // namespace

void config_encode(const sys_config_t *record, uint8_t image[SYS_CONFIG_SIZE])
{
    // Clears the gaps between fields, so equal records give equal images. config_compare_stored
    // relies on this when it compares whole images byte by byte.
    memset(image, 0, SYS_CONFIG_SIZE);
#define CONFIG_PUT(offset, member) wire_put(image + (offset), record->member);
    CONFIG_FIELDS(CONFIG_PUT)
#undef CONFIG_PUT
    for (int ch = 0; ch < CONFIG_CAMERA_BLOCKS; ch++) {
        // Camera offsets in the list count from the block's start, so the first block begins at
        // CAMERA_CONFIG_OFFSET and each further one lies CAMERA_CONFIG_SIZE bytes later.
        uint8_t *block = image + CAMERA_CONFIG_OFFSET + CAMERA_CONFIG_SIZE * ch;
        const camera_config_t &cam = record->Camera[ch];
#define CAMERA_PUT(offset, member) wire_put(block + (offset), cam.member);
        CAMERA_FIELDS(CAMERA_PUT)
#undef CAMERA_PUT
    }
}

void config_decode(const uint8_t image[SYS_CONFIG_SIZE], sys_config_t *record)
{
// Reads exactly the fields config_encode writes, from the same offsets. Nothing is validated here:
// the caller must pass a full image and has to check length and model name first, as
// read_image_file does.
#define CONFIG_GET(offset, member) wire_get(image + (offset), record->member);
    CONFIG_FIELDS(CONFIG_GET)
#undef CONFIG_GET
    for (int ch = 0; ch < CONFIG_CAMERA_BLOCKS; ch++) {
        const uint8_t *block = image + CAMERA_CONFIG_OFFSET + CAMERA_CONFIG_SIZE * ch;
        camera_config_t &cam = record->Camera[ch];
#define CAMERA_GET(offset, member) wire_get(block + (offset), cam.member);
        CAMERA_FIELDS(CAMERA_GET)
#undef CAMERA_GET
    }
}

// Prints the general fields, then each camera block, then the record, sensor and system groups.
// The order follows the headings and not the offsets in the file.
void config_print(const sys_config_t *record)
{
    vlog(LOG_INFO, "\t Printing System Config File\n");
#define CONFIG_PRINT(offset, member) print_field(#member, record->member);
    CONFIG_GENERAL_FIELDS(CONFIG_PRINT)
    for (int ch = 0; ch < CONFIG_CAMERA_BLOCKS; ch++)
        print_camera(record->Camera[ch], ch);
    vlog(LOG_INFO, "RECORD ==================================================\n");
    CONFIG_RECORD_FIELDS(CONFIG_PRINT)
    vlog(LOG_INFO, "SENSOR ==================================================\n");
    CONFIG_SENSOR_FIELDS(CONFIG_PRINT)
    vlog(LOG_INFO, "SYSTEM ==================================================\n");
    CONFIG_SYSTEM_FIELDS(CONFIG_PRINT)
#undef CONFIG_PRINT
}
