// Byte layouts of the stored records: every offset and default of SysEnv,
// sysenv.cfg, TinyStorage and BootStorage, and the range repairs.
#include <cstring>
#include <limits>

#include "gui_test_support.h"
#include "nand/nand_records.h"
#include "system/services/sysenv.h"
#include "system/services/timezone.h"
#include "proto/wire.h"

namespace {

// Reads a stored word through the wire helper, so the expected numbers do not depend on the byte
// order of the host.
int32_t word(const uint8_t *image, size_t offset) { return wire_get_i32(image + offset); }

TEST(SysEnvLayout, EveryWordOfTheCompiledDefaultsAtItsOffset)
{
    struct Case {
        size_t offset;
        int32_t value;
        const char *name;
    } cases[] = {
        {0, 81, "signature Q"},
        {4, 50, "signature 2"},
        {8, 52, "signature 4"},
        {12, 0, "version"},
        {16, 0, "version minor"},
        {20, 0, "parkRecOff"},
        {24, 0, "micOff"},
        {28, 1, "frontFps30"},
        {32, 1, "frontSharpness"},
        {36, 1, "frontContrast"},
        {40, 1, "frontNightBright"},
        {44, 1, "rearFps30"},
        {48, 1, "rearSharpness"},
        {52, 1, "rearNightBright"},
        {56, 1, "rearBright"},
        {60, 1, "rearMirror"},
        {64, 0, "cardSplit"},
        {68, 3, "speakerVolume"},
        {72, 0, "eventAlarmOff"},
        {76, 3, "lowVoltCut"},
        {80, 1, "parkingTime"},
        {84, 1, "unused 84"},
        {88, 1, "unused 88"},
        {92, 1, "lcdOffMode"},
        {96, 2, "liveView"},
        {100, 1, "statusBarLong"},
        {104, 1, "frontLed"},
        {108, 1, "rearLed"},
        {112, 3, "motionSens"},
        {116, 2, "parkGSens"},
        {120, 3, "driveGSens"},
        {124, 0, "ldwsOn"},
        {128, 1, "ldwsSpeed"},
        {132, 1, "parkRearCam"},
        {136, 0, "unused 136"},
        {140, 0, "unused 140"},
        {144, 0, "ldwsCalibrated"},
        {148, 0, "ldwsMode"},
        {152, 136, "ldwsT"},
        {156, 206, "ldwsB"},
        {160, 100, "ldwsLT"},
        {164, 300, "ldwsRT"},
        {168, 5, "offX"},
        {172, 5, "offY"},
        {176, 0, "unused 176"},
        {180, 0, "timeLapse"},
        {184, 0, "frontNightVision"},
        {188, 0, "touchCalibrated"},
    };
    uint8_t image[SYSENV_RECORD_SIZE];
    // Many defaults are 0, so a field the encoder skipped could pass unnoticed in a zeroed buffer.
    // With this fill it reads as 0xAAAAAAAA and fails.
    memset(image, 0xAA, sizeof image);
    sysenv_encode(SysEnv{}, image);
    // A field added without a row here fails at this point. It has to stop the test, since the
    // loop indexes both lists with one counter.
    ASSERT_EQ(std::size(cases), sysenv_fields().size());
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(word(image, cases[i].offset), cases[i].value) << cases[i].name;
        EXPECT_EQ(sysenv_fields()[i].offset, cases[i].offset) << cases[i].name;
    }
    for (size_t i = 0; i < 6; i++)
        EXPECT_EQ(wire_get_f64(image + 192 + 8 * i), 1.0) << "touch word " << i;
    // Offset 232 is 192 + 8 * 5, the last of the six doubles. Comparing raw bytes pins the stored
    // form of 1.0, which a matching mistake in the wire reader and writer would otherwise hide.
    const uint8_t oneDouble[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(memcmp(image + 232, oneDouble, 8), 0);
    EXPECT_TRUE(sysenv_signature_ok(image));
}

TEST(SysEnvLayout, NamedFieldsLandAtTheirOffsets)
{
    SysEnv env;
    // Four different bytes show the byte order, and the -2 below shows that the sign survives.
    env.speakerVolume = 0x01020304;
    env.ldwsRT = -2;
    env.touchCalibrated = 77;
    env.versionMinor = 4;
    uint8_t image[SYSENV_RECORD_SIZE]{};
    sysenv_encode(env, image);
    const uint8_t littleEndian[4] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(memcmp(image + 68, littleEndian, 4), 0);
    EXPECT_EQ(word(image, 164), -2);
    EXPECT_EQ(word(image, 188), 77);
    EXPECT_EQ(word(image, 16), 4);
    EXPECT_EQ(sysenv_decode(image), env);
}

TEST(SysEnvLayout, MagicIsLittleEndianAndTheFileIs244Bytes)
{
    uint8_t magic[4];
    wire_put_i32(magic, static_cast<int32_t>(SYSENV_MAGIC));
    // These bytes read back as 0x3DA9F15E, the same word that a default TinyStorage carries at
    // offset 4.
    const uint8_t expected[4] = {0x5E, 0xF1, 0xA9, 0x3D};
    EXPECT_EQ(memcmp(magic, expected, 4), 0);
    EXPECT_EQ(SYSENV_FILE_SIZE, 244u);
}

TEST(SysEnvRepair, OutOfRangeWordsTakeTheirDefaults)
{
    struct Case {
        const char *name;
        // A pointer to member lets one loop set, repair and check a different field in each row.
        int32_t SysEnv::*member;
        int32_t value;
        int32_t expected;
    } cases[] = {
        {"speakerVolume above 4", &SysEnv::speakerVolume, 5, 3},
        {"speakerVolume negative", &SysEnv::speakerVolume, -1, 3},
        {"speakerVolume 4 kept", &SysEnv::speakerVolume, 4, 4},
        {"lowVoltCut 4 (off) kept", &SysEnv::lowVoltCut, 4, 4},
        {"parkingTime 5 (off) kept", &SysEnv::parkingTime, 5, 5},
        {"parkingTime 6", &SysEnv::parkingTime, 6, 1},
        {"lcdOffMode 4", &SysEnv::lcdOffMode, 4, 1},
        {"liveView 5", &SysEnv::liveView, 5, 2},
        {"motionSens 6", &SysEnv::motionSens, 6, 3},
        {"ldwsSpeed 3", &SysEnv::ldwsSpeed, 3, 1},
        {"ldwsMode 4", &SysEnv::ldwsMode, 4, 0},
        {"offX 11", &SysEnv::offX, 11, 5},
        {"cardSplit 5", &SysEnv::cardSplit, 5, 0},
        {"unused word not read", &SysEnv::unused84, 12345, 12345},
    };
    for (const Case &c : cases) {
        SysEnv env;
        env.*c.member = c.value;
        sysenv_repair(env);
        EXPECT_EQ(env.*c.member, c.expected) << c.name;
    }
}

TEST(SysEnvRepair, PairsOutOfOrderTakeBothDefaults)
{
    SysEnv env;
    // Each of the four values is acceptable by itself. 240 and 200 fail only because T is above B,
    // and then both go back to their defaults, since replacing one could leave a mismatched pair.
    // 350 and 360 are in order and stay, though they differ from the defaults.
    env.ldwsT = 240;
    env.ldwsB = 200;
    env.ldwsLT = 350;
    env.ldwsRT = 360;
    std::vector<std::string> repaired = sysenv_repair(env);
    EXPECT_EQ(env.ldwsT, 136);
    EXPECT_EQ(env.ldwsB, 206);
    EXPECT_EQ(env.ldwsLT, 350);
    EXPECT_EQ(env.ldwsRT, 360);
    ASSERT_EQ(repaired.size(), 1u);
    // One entry names the whole pair, so the caller gets a single report for the two fields that
    // changed.
    EXPECT_EQ(repaired[0], "ldwsT/ldwsB");
}

TEST(TinyStorageLayout, EveryFieldOfTheDefaultsAtItsOffset)
{
    uint8_t image[NAND_RECORD_SIZE];
    // The fill proves that the encoder writes the whole record, including the zeros from byte 116
    // to the end.
    memset(image, 0xAA, sizeof image);
    tiny_encode(TinyStorage{}, image);
    EXPECT_EQ(memcmp(image, "MAVO", 4), 0);
    struct Case {
        size_t offset;
        int32_t value;
        const char *name;
    } cases[] = {
        {4, 0x3DA9F15E, "sysenv magic"},
        {8, 0, "word 8"},
        {12, 81, "time zone"},
        {16, 0, "word 16"},
        {20, 0, "word 20"},
        {24, 0, "lane valid"},
        {28, 0, "lane mode"},
        {32, 136, "T"},
        {36, 206, "B"},
        {40, 100, "LT"},
        {44, 300, "RT"},
        {48, 5, "offset x"},
        {52, 5, "offset y"},
        {56, 4, "card split"},
        {60, 0, "touch flag"},
        {112, 2, "live view"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(word(image, c.offset), c.value) << c.name;
    for (size_t i = 0; i < 6; i++)
        EXPECT_EQ(wire_get_f64(image + 64 + 8 * i), 1.0) << "touch coefficient " << i;
    for (size_t i = 116; i < NAND_RECORD_SIZE; i++)
        ASSERT_EQ(image[i], 0) << "byte " << i;
}

TEST(TinyStorageLayout, RoundTripKeepsFieldsAndTheTail)
{
    TinyStorage tiny;
    tiny.timeZone = 3;
    // These fractions are exact in binary, so the round trip can be compared for equality.
    tiny.touchCoefficients = {0.5, -2.25, 3.0, 4.5, 5.0, -6.75};
    tiny.liveView = 4;
    tiny.tail[10] = 0x5A;
    uint8_t image[NAND_RECORD_SIZE]{};
    tiny_encode(tiny, image);
    EXPECT_EQ(wire_get_f64(image + 72), -2.25);
    // The tail starts at byte 116, so its element 10 lands at 126.
    EXPECT_EQ(image[126], 0x5A);
    EXPECT_EQ(tiny_decode(image), tiny);
}

TEST(TinyStorageRepair, FieldsOutOfRangeTakeTheirDefaults)
{
    struct Case {
        const char *name;
        int32_t TinyStorage::*member;
        int32_t value;
        int32_t expected;
    } cases[] = {
        {"time zone 97", &TinyStorage::timeZone, 97, 81},
        {"time zone 96 kept", &TinyStorage::timeZone, 96, 96},
        {"time zone -1", &TinyStorage::timeZone, -1, 81},
        {"lane mode 4", &TinyStorage::ldwsMode, 4, 0},
        {"T 241", &TinyStorage::ldwsT, 241, 136},
        {"RT 401", &TinyStorage::ldwsRT, 401, 300},
        {"offset y 11", &TinyStorage::offY, 11, 5},
        {"card split 5", &TinyStorage::cardSplit, 5, 4},
        {"live view 5", &TinyStorage::liveView, 5, 2},
        {"touch flag 2", &TinyStorage::touchCalibrated, 2, 0},
    };
    for (const Case &c : cases) {
        TinyStorage tiny;
        tiny.*c.member = c.value;
        tiny_repair(tiny);
        EXPECT_EQ(tiny.*c.member, c.expected) << c.name;
    }
    TinyStorage broken;
    broken.touchCalibrated = 1;
    // One unusable coefficient resets all six, and the flag drops to 0 so that the record no
    // longer claims a calibration. NaN needs its own check because ordered comparisons with it are
    // false.
    broken.touchCoefficients[2] = std::numeric_limits<double>::quiet_NaN();
    tiny_repair(broken);
    EXPECT_EQ(broken.touchCoefficients, TinyStorage{}.touchCoefficients);
    EXPECT_EQ(broken.touchCalibrated, 0);
}

TEST(BootStorageLayout, CounterTimesAndTail)
{
    BootStorage boot;
    boot.bootCount = 7;
    boot.timesHeld = 2;
    boot.times[0] = 1600000000;
    // The last slot starts at 12 + 4 * 19 = 88 and ends at 91, which is why the zero tail is
    // checked from 92.
    boot.times[19] = -5;
    uint8_t image[NAND_RECORD_SIZE];
    memset(image, 0xAA, sizeof image);
    boot_encode(boot, image);
    EXPECT_EQ(memcmp(image, "MAVO", 4), 0);
    EXPECT_EQ(word(image, 4), 7);
    EXPECT_EQ(word(image, 8), 2);
    EXPECT_EQ(word(image, 12), 1600000000);
    EXPECT_EQ(word(image, 12 + 4 * 19), -5);
    for (size_t i = 92; i < NAND_RECORD_SIZE; i++)
        ASSERT_EQ(image[i], 0) << "byte " << i;
    EXPECT_EQ(boot_decode(image), boot);
    BootStorage tooMany;
    // A count beyond the 20 slots is cut to 20 and not reset to its default, so the stored times
    // stay in use.
    tooMany.timesHeld = 25;
    boot_repair(tooMany);
    EXPECT_EQ(tooMany.timesHeld, 20);
}

TEST(NandOffsets, RecordsSitAtTheirPartitionOffsets)
{
    EXPECT_EQ(TINY_STORAGE_OFFSET, 0x5900000);
    // The boot record starts 0x800 bytes, or 2048, after the tiny record.
    EXPECT_EQ(BOOT_STORAGE_OFFSET, 0x5900800);
}

TEST(TimeZones, OffsetsByIndexRange)
{
    // Offsets are in seconds: index 81 is 9 * 3600 = 32400 and index 15 is -4.5 * 3600 = -16200.
    // Neighbouring indices may share an offset, as 3 and 4 do, so an offset cannot be turned back
    // into an index.
    struct Case {
        int index;
        int32_t offset;
    } cases[] = {{0, -39600}, {3, -28800}, {4, -28800}, {15, -16200}, {21, -12600}, {31, 0},     {34, 0},
                 {56, 12600}, {68, 20700}, {72, 23400}, {80, 28800},  {81, 32400},  {84, 34200}, {96, 43200}};
    for (const Case &c : cases)
        EXPECT_EQ(UTC_TIMEZONE_OFFSET[size_t(c.index)], c.offset) << "index " << c.index;
    EXPECT_EQ(UTC_TIMEZONE_OFFSET[TIMEZONE_DEFAULT], 32400);
}

TEST(TimeZones, NamesCarryTheOffsetInHoursAndMinutes)
{
    // The sign covers hours and minutes together: -16200 seconds is written -04:30, not -05:30.
    // Zero takes a plus sign.
    const struct {
        int index;
        const char *name;
    } cases[] = {{0, "UTC-11:00"},  {15, "UTC-04:30"}, {31, "UTC+00:00"},
                 {68, "UTC+05:45"}, {81, "UTC+09:00"}, {96, "UTC+12:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(timezone_name(c.index), c.name) << "index " << c.index;
}

}  // namespace
