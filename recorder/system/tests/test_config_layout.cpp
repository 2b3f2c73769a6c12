// The 3302-byte image of sys_config_t: every field at its offset, every
// default, and nothing written where no field lies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "config_fixture.h"
#include "system/core/system.config.h"
#include "system/core/system.config_image.h"

namespace {

// Stores the little-endian bytes b[0..width) into a field of any type.
template <typename T>
void assign(T &field, const uint8_t *b, size_t width)
{
    // Gathers the bytes by shifting, lowest first, so the result doesn't depend on the host's byte
    // order: 0x2C followed by 0x01 gives 0x012C, or 300.
    uint64_t v = 0;
    for (size_t i = 0; i < width; i++)
        v |= static_cast<uint64_t>(b[i]) << (8 * i);
    // A double needs its bit pattern copied. A cast would convert the integer's numeric value and
    // produce quite different bytes in the image.
    if constexpr (std::is_same_v<T, double>)
        memcpy(&field, &v, sizeof field);
    else
        field = static_cast<T>(v);
}

// Overload for array members, chosen over the general one because it is more specialised. The size
// check compares bytes, so a table width that disagrees with the member is reported before memcpy
// can read past b.
template <typename T, size_t N>
void assign(T (&array)[N], const uint8_t *b, size_t width)
{
    ASSERT_EQ(sizeof array, width);
    memcpy(array, b, width);
}

// One row ties an image position to a member of Record. The setter is a plain function pointer,
// which works because the lambdas made by FIELD capture nothing.
template <typename Record>
struct field_case {
    const char *name;
    // Counted from the start of the image for sys_config_t, but from the start of its block for
    // camera_config_t.
    size_t offset;
    size_t width;
    void (*set)(Record &, const uint8_t *);
};

// The member is used twice: as text for failure messages and as code after r., so nested names and
// indexes such as System.bPAL or gsensor_raw[2] work unchanged.
#define FIELD(Record, offset, width, member) \
    field_case<Record> \
    { \
#member, offset, width, [](Record & r, const uint8_t *b) { assign(r.member, b, width); } \
    }
#define TOP(offset, width, member) FIELD(sys_config_t, offset, width, member)
#define CAM(offset, width, member) FIELD(camera_config_t, offset, width, member)

// Offsets are those of the encoded image, which has no alignment: the double gps_speed sits at 91.
// Ranges without a row, such as 35 to 62 or 204 to 242, belong to no top-level field; outside the
// camera blocks they must encode as 0. A new field needs a row here, or its non-zero bytes would
// go untested.
const field_case<sys_config_t> top_fields[] = {
    TOP(0, 32, modelName),
    TOP(32, 1, VERSION_MAJOR),
    TOP(33, 1, VERSION_MINOR1),
    TOP(34, 1, VERSION_MINOR2),
    TOP(63, 4, reserved_word),
    TOP(67, 4, view_layout),
    TOP(71, 4, inf_ratio),
    TOP(75, 4, second_ratio),
    TOP(79, 4, evt_ratio),
    TOP(83, 4, jpg_ratio),
    TOP(87, 4, free_ratio),
    TOP(91, 8, gps_speed),
    TOP(99, 4, gps_fixed),
    TOP(103, 8, gps_signal_avg),
    TOP(111, 4, gps_detected),
    TOP(115, 4, gsensor_delta[0]),
    TOP(119, 4, gsensor_delta[1]),
    TOP(123, 4, gsensor_delta[2]),
    TOP(127, 4, gsensor_raw[0]),
    TOP(131, 4, gsensor_raw[1]),
    TOP(135, 4, gsensor_raw[2]),
    TOP(139, 4, acc_state),
    TOP(143, 4, autorec_off),
    TOP(147, 4, timezone_index),
    TOP(151, 4, front_fps),
    TOP(155, 4, rear_fps),
    TOP(159, 4, timelapse_active),
    TOP(163, 4, uiTimelapse),
    TOP(167, 4, park_rearcam),
    TOP(171, 1, reserved_byte),
    TOP(172, 1, nibbles_a),
    TOP(173, 1, nibbles_b),
    TOP(174, 1, speaker_switch),
    TOP(175, 1, mic_volume),
    TOP(176, 1, speaker_volume),
    TOP(179, 2, flag_word),
    TOP(183, 1, System.bPAL),
    TOP(184, 1, System.nVideoOut),
    TOP(185, 9, System.Password),
    TOP(194, 1, System.nLanguage),
    TOP(195, 4, System.nLogSet),
    TOP(199, 2, System.nOverspeed),
    TOP(201, 1, System.nSpeedometer),
    TOP(202, 1, System.bDirIndicator),
    TOP(203, 1, System.bReverseGear),
    TOP(1885, 1, Sensor.nSenseGsensor),
    TOP(1886, 1, Sensor.bGSensorEvent),
    TOP(1887, 1, Sensor.nPostEventRecTime),
    TOP(1888, 1, Sensor.nBuzzerTime),
    TOP(1889, 1, Sensor.nSenseParkGsensor),
    TOP(1890, 840, tables),
    TOP(2730, 1, RecMan.SystemMode),
    TOP(2731, 1, RecMan.ReocrdMode),
    TOP(2732, 1, RecMan.AutoParkingMode),
    TOP(2733, 1, RecMan.bOverWrite),
    TOP(2734, 1, RecMan.bAuto),
    TOP(2735, 1, RecMan.bSubStream),
    TOP(2736, 1, RecMan.bPreEventRec),
    TOP(2737, 1, RecMan.bAVI),
    TOP(2904, 5, camera_order),
    TOP(3250, 4, ldws_mode),
    TOP(3254, 4, ldws_reaxis),
    TOP(3258, 4, ldws_autocalib),
    TOP(3262, 4, ldws_top),
    TOP(3266, 4, ldws_bottom),
    TOP(3270, 4, ldws_left),
    TOP(3274, 4, ldws_right),
    TOP(3278, 4, ldws_departure),
    TOP(3282, 4, ldws_reserved),
    TOP(3286, 4, ldws_spare),
    TOP(3290, 4, ldws_offset_x),
    TOP(3294, 4, ldws_offset_y),
    TOP(3298, 4, app_started),
};

// Offsets within one 328-byte block; the last row, at 327, ends it. Bytes 308 to 311, 314, 319 and
// 324 to 326 have no field and must come out as 0.
const field_case<camera_config_t> camera_fields[] = {
    CAM(0, 1, channel),
    CAM(1, 9, Title),
    CAM(10, 1, Color.nContrast),
    CAM(11, 1, Color.nBright),
    CAM(12, 1, Color.nHue),
    CAM(13, 1, Color.nSaturation),
    CAM(14, 1, Color.bSharpness),
    CAM(15, 1, Motion.bEnable),
    CAM(16, 1, Motion.Sensitivity.nSensitivity),
    CAM(17, 1, Motion.Sensitivity.nSpatial),
    CAM(18, 1, Motion.Sensitivity.nBlackLevel),
    CAM(19, 1, Motion.Sensitivity.nWhiteLevel),
    CAM(20, 288, Motion.area),
    CAM(312, 1, Motion.nPostEventRecTime),
    CAM(313, 1, Motion.nBuzzerTime),
    CAM(315, 1, spare),
    CAM(316, 1, Record.nFPS),
    CAM(317, 1, Record.nQuality),
    CAM(318, 1, Record.bAudio),
    CAM(320, 1, Record.nSchedule),
    CAM(321, 1, Record.nResol),
    CAM(322, 1, Park.nFPS),
    CAM(323, 1, Park.nQuality),
    CAM(327, 1, Park.nResol),
};

// Blocks follow each other without gaps: block 0 starts at 243, block 4 at 1555, and the fifth
// ends just before 1883, ahead of the sensor fields at 1885.
size_t camera_start(int ch) { return 243 + 328 * static_cast<size_t>(ch); }

// Distinct non-zero bytes for every field, so a field written one byte off
// or into another's place changes the image.
struct pattern {
    int seed = 0;
    // The remainder plus 1 lies between 1 and 255, so no byte is 0 and a skipped field can't look
    // like an empty one. The first call gives 38, 49 and so on. As 37 and 255 share no factor,
    // first bytes repeat only after 255 calls, more than this test makes, so one-byte fields all
    // differ.
    std::vector<uint8_t> next(size_t width)
    {
        std::vector<uint8_t> bytes(width);
        seed++;
        for (size_t i = 0; i < width; i++)
            bytes[i] = static_cast<uint8_t>((seed * 37 + i * 11) % 255 + 1);
        return bytes;
    }
};

TEST(ConfigLayout, EveryFieldAtItsOffset)
{
    ASSERT_EQ(SYS_CONFIG_SIZE, 3302u);
    sys_config_t record{};
    // Zero is the expected value for bytes that no field claims. The parallel owner list detects
    // overlaps and names the field when a byte is wrong.
    std::vector<uint8_t> expected(SYS_CONFIG_SIZE, 0);
    std::vector<std::string> owner(SYS_CONFIG_SIZE);
    pattern bytes;

    // Enters a field's bytes in the expected image after checking that they fit and that nobody
    // owns them yet. A failed ASSERT leaves just this lambda: the test is marked failed but goes
    // on with the next field.
    auto place = [&](const std::string &name, size_t offset, const std::vector<uint8_t> &b) {
        ASSERT_LE(offset + b.size(), SYS_CONFIG_SIZE) << name;
        for (size_t i = 0; i < b.size(); i++) {
            ASSERT_TRUE(owner[offset + i].empty()) << name << " overlaps " << owner[offset + i];
            owner[offset + i] = name;
            expected[offset + i] = b[i];
        }
    };
    // The same bytes go into the record through the setter and into the expected image at the
    // table's offset, so the two agree only if the encoder puts the member there.
    for (const auto &f : top_fields) {
        std::vector<uint8_t> b = bytes.next(f.width);
        f.set(record, b.data());
        place(f.name, f.offset, b);
    }
    for (int ch = 0; ch < 5; ch++) {
        for (const auto &f : camera_fields) {
            // The offset plus width may reach 328, the block size, but not beyond; otherwise a row
            // could describe bytes of the following block.
            ASSERT_LT(f.offset + f.width, 329u) << f.name;
            std::vector<uint8_t> b = bytes.next(f.width);
            f.set(record.Camera[ch], b.data());
            place("Camera[" + std::to_string(ch) + "]." + f.name, camera_start(ch) + f.offset, b);
        }
    }

    uint8_t image[SYS_CONFIG_SIZE];
    // Filled with a non-zero value first, so gaps read as 0 only when the encoder writes them.
    // Were it to leave them alone, 0xEE would remain and fail the loop below.
    memset(image, 0xEE, sizeof image);
    config_encode(&record, image);
    for (size_t i = 0; i < SYS_CONFIG_SIZE; i++)
        ASSERT_EQ(image[i], expected[i])
            << "byte " << i << " (" << (owner[i].empty() ? "no field: must be 0" : owner[i]) << ")";

    // Decoding is checked by encoding again. The record starts at zero and the pattern has no zero
    // bytes, so a field that decode skips comes back as 0 and differs. This relies on the encoder,
    // which the loop above has just checked.
    sys_config_t decoded{};
    config_decode(image, &decoded);
    uint8_t again[SYS_CONFIG_SIZE];
    config_encode(&decoded, again);
    EXPECT_EQ(memcmp(image, again, SYS_CONFIG_SIZE), 0) << "decode loses a field";
}

struct default_case {
    const char *name;
    size_t offset;
    size_t width;
    uint32_t value;  // little endian over width bytes
};

// Lists the non-zero defaults outside the camera blocks, model name and tables; a field without a
// row is expected to be 0, which is how second_ratio and the first camera order entry are covered.
// The listed ratios 75, 20, 1 and 4 add up to 100, so a change to one probably calls for a change
// to another.
const default_case top_defaults[] = {
    {"VERSION_MAJOR", 32, 1, 2},
    {"VERSION_MINOR1", 33, 1, 3},
    {"VERSION_MINOR2", 34, 1, 3},
    {"unlabelled uint32", 63, 4, 0xFFFFFFFF},
    {"inf_ratio", 71, 4, 75},
    {"evt_ratio", 79, 4, 20},
    {"jpg_ratio", 83, 4, 1},
    {"free_ratio", 87, 4, 4},
    {"nibbles 172 (low 2, high 1)", 172, 1, 0x12},
    {"nibbles 173 (low 4, high 7)", 173, 1, 0x74},
    {"speaker switch", 174, 1, 0x10},
    {"microphone volume", 175, 1, 6},
    {"speaker volume", 176, 1, 6},
    {"flag word", 179, 2, 31},
    {"System.nLanguage", 194, 1, 1},
    {"System.nLogSet", 195, 4, 15},
    {"System.nOverspeed", 199, 2, 100},
    {"Sensor.nSenseGsensor", 1885, 1, 3},
    {"Sensor.bGSensorEvent", 1886, 1, 1},
    {"Sensor.nPostEventRecTime", 1887, 1, 31},
    {"Sensor.nSenseParkGsensor", 1889, 1, 2},
    {"RecMan.SystemMode", 2730, 1, 1},
    {"RecMan.ReocrdMode", 2731, 1, 0x30},
    {"RecMan.bOverWrite", 2733, 1, 1},
    {"RecMan.bAuto", 2734, 1, 1},
    {"RecMan.bPreEventRec", 2736, 1, 1},
    {"RecMan.bAVI", 2737, 1, 1},
    {"camera order 1", 2905, 1, 1},
    {"ldws_top", 3262, 4, 136},
    {"ldws_bottom", 3266, 4, 206},
    {"ldws_left", 3270, 4, 200},
    {"ldws_right", 3274, 4, 300},
    {"ldws_offset_x", 3290, 4, 5},
    {"ldws_offset_y", 3294, 4, 5},
};

// Blocks 0 to 2; the resolution and the title differ per block.
const default_case camera_defaults[] = {
    {"Color.nContrast", 10, 1, 50},
    {"Color.nBright", 11, 1, 50},
    {"Color.nHue", 12, 1, 50},
    {"Color.nSaturation", 13, 1, 50},
    {"Motion.bEnable", 15, 1, 1},
    {"Motion.Sensitivity.nSensitivity", 16, 1, 1},
    {"Motion.Sensitivity.nSpatial", 17, 1, 3},
    {"Motion.Sensitivity.nBlackLevel", 18, 1, 3},
    {"Motion.Sensitivity.nWhiteLevel", 19, 1, 3},
    {"Motion.nPostEventRecTime", 312, 1, 31},
    {"Record.nFPS", 316, 1, 30},
    {"Record.nQuality", 317, 1, 2},
    {"Record.bAudio", 318, 1, 1},
    {"Record.nSchedule", 320, 1, 1},
    {"parking Record.nFPS", 322, 1, 30},
    {"parking Record.nQuality", 323, 1, 2},
    {"parking Record.nResol", 327, 1, 1},
};

// The whole default image, built from the tables above; every byte not
// named there is 0.  owner names the default each byte comes from.
struct default_image {
    // Round brackets ask for SYS_CONFIG_SIZE elements; with braces the arguments would be taken as
    // the elements themselves.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(SYS_CONFIG_SIZE, 0);
    std::vector<std::string> owner = std::vector<std::string>(SYS_CONFIG_SIZE);

    // Writes value lowest byte first: 300 over four bytes becomes 2C 01 00 00. The width may be at
    // most 4, as a 32-bit value can't be shifted further. Unlike place in the layout test, a later
    // call may overwrite an earlier one, which lets a test adjust a single default.
    void put(const std::string &name, size_t offset, size_t width, uint32_t value)
    {
        for (size_t i = 0; i < width; i++) {
            bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
            owner[offset + i] = name;
        }
    }

    // Stops before the terminator and relies on bytes starting as 0 for the rest of the field.
    void put_text(const std::string &name, size_t offset, const char *text)
    {
        for (size_t i = 0; text[i]; i++)
            put(name, offset + i, 1, static_cast<uint8_t>(text[i]));
    }

    default_image()
    {
        put_text("modelName", 0, TEST_MODEL);
        for (const auto &d : top_defaults)
            put(d.name, d.offset, d.width, d.value);
        // Five runs of 168 bytes fill 1890 to 2729, right up to RecMan at 2730, and each byte is
        // 2.
        for (size_t i = 0; i < 5 * 168; i++)
            put("five tables", 1890 + i, 1, 2);
        const char *titles[] = {"FRONT", " REAR", " CAM "};
        const uint8_t resolutions[] = {4, 3, 3};  // block 0 front, the others rear
        // Three of the five blocks get defaults; blocks 3 and 4 are left at 0. The channel number
        // is put for block 0 as well, where it is 0, so that the byte has an owner to name in a
        // failure.
        for (int ch = 0; ch < 3; ch++) {
            size_t start = camera_start(ch);
            std::string block = "Camera[" + std::to_string(ch) + "].";
            put(block + "channel", start + 0, 1, static_cast<uint32_t>(ch));
            put_text(block + "Title", start + 1, titles[ch]);
            for (const auto &d : camera_defaults)
                put(block + d.name, start + d.offset, d.width, d.value);
            put(block + "Record.nResol", start + 321, 1, resolutions[ch]);
        }
    }
};

class ConfigDefaults : public ConfigTest {
protected:
    // Encodes p_config and stops at the first wrong byte, naming the default it belongs to. The
    // ASSERT returns from this helper alone, so statements after a call to it would still run.
    void expect_image(const default_image &want)
    {
        uint8_t image[SYS_CONFIG_SIZE];
        config_encode(get_system_config(), image);
        for (size_t i = 0; i < SYS_CONFIG_SIZE; i++)
            ASSERT_EQ(image[i], want.bytes[i])
                << "byte " << i << " (" << (want.owner[i].empty() ? "no default: must be 0" : want.owner[i])
                << ")";
    }
};

TEST_F(ConfigDefaults, EveryDefaultAtItsOffset)
{
    // The returned pointer must be the shared record itself, since other tests hold a pointer from
    // get_system_config across a reset.
    EXPECT_EQ(config_set_default(), get_system_config());
    expect_image(default_image{});
}

TEST_F(ConfigDefaults, PalAndParkingResolutionArguments)
{
    // Fills a record of its own, so p_config is not involved. The value 3 differs from the usual
    // parking resolution of 1, which shows that the argument arrives in blocks 0 to 2.
    sys_config_t record{};
    ASSERT_EQ(config_fill_default(&record, 1, 3), 0);
    EXPECT_EQ(record.System.bPAL, 1);
    for (int ch = 0; ch < 3; ch++)
        EXPECT_EQ(record.Camera[ch].Park.nResol, 3) << "block " << ch;
    EXPECT_EQ(record.Camera[3].Park.nResol, 0) << "blocks 3 and 4 stay zero";
    EXPECT_EQ(config_fill_default(nullptr, 0, 1), -1);
}

TEST_F(ConfigDefaults, CameraOrderFollowsTheCamerasInUse)
{
    // Must precede config_set_default, which reads the count while filling the order. With one
    // camera the second entry stays 0, so the expected image is the usual one with byte 2905 put
    // back to 0.
    MAX_CAMERA_CHANNEL = 1;
    config_set_default();
    default_image want;
    want.put("camera order 1 unused", 2905, 1, 0);
    expect_image(want);
}

TEST_F(ConfigDefaults, SecondDefaultRestoresEverything)
{
    // The numeric fields changed here have a default of 0, so a reset that merely wrote the
    // non-zero defaults would leave them behind. Block 4 matters for the same reason: it gets no
    // defaults and has to be cleared.
    sys_config_t *c = get_system_config();
    c->gps_speed = 88.5;
    c->gsensor_raw[2] = -40;
    c->acc_state = 1;
    c->app_started = 1;
    c->Camera[4].Record.nFPS = 9;
    memset(c->modelName, 'Q', sizeof c->modelName);
    config_set_default();
    expect_image(default_image{});
}

TEST_F(ConfigDefaults, ShorterModelNameLeavesNoOldBytes)
{
    sys_config_t record{};
    // Fills the 32 bytes with no terminator, as if a longer name had been there. Byte 31 is the
    // last of the field, so a 0 there shows that the clearing goes beyond the copied name; the
    // test above compares the bytes in between.
    memset(record.modelName, 'Q', sizeof record.modelName);
    config_fill_default(&record, 0, 1);
    EXPECT_EQ(memcmp(record.modelName, TEST_MODEL, sizeof TEST_MODEL), 0);
    EXPECT_EQ(record.modelName[31], 0);
}

}  // namespace
