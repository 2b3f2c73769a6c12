// The user's settings record: 60 little-endian 32-bit words in the file
// sysenv.cfg behind SYSENV_MAGIC.  One list gives every word's name,
// compiled default and valid range; the record, its codec and its checks
// are all built from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t SYSENV_MAGIC = 0x3DA9F15E;
constexpr size_t SYSENV_RECORD_SIZE = 240;
constexpr size_t SYSENV_FILE_SIZE = 4 + SYSENV_RECORD_SIZE;
constexpr size_t SYSENV_TOUCH_WORDS = 6;
constexpr int32_t SYSENV_ANY_MIN = INT32_MIN;
constexpr int32_t SYSENV_ANY_MAX = INT32_MAX;

// X(name, default, min, max) in record order, one word each from offset 0
// to 188; the last 48 bytes are six doubles, not read.
#define SYSENV_FIELDS(X) \
    X(signature0, 81, 81, 81) \
    X(signature1, 50, 50, 50) \
    X(signature2, 52, 52, 52) \
    X(version, 0, SYSENV_ANY_MIN, SYSENV_ANY_MAX) \
    X(versionMinor, 0, SYSENV_ANY_MIN, SYSENV_ANY_MAX) \
    X(parkRecOff, 0, 0, 1) \
    X(micOff, 0, 0, 1) \
    X(frontFps30, 1, 0, 1) \
    X(frontSharpness, 1, 0, 2) \
    X(frontContrast, 1, 0, 2) \
    X(frontNightBright, 1, 0, 2) \
    X(rearFps30, 1, 0, 1) \
    X(rearSharpness, 1, 0, 2) \
    X(rearNightBright, 1, 0, 2) \
    X(rearBright, 1, 0, 2) \
    X(rearMirror, 1, 0, 1) \
    X(cardSplit, 0, 0, 4) \
    X(speakerVolume, 3, 0, 4) \
    X(eventAlarmOff, 0, 0, 1) \
    X(lowVoltCut, 3, 0, 4) \
    X(parkingTime, 1, 0, 5) \
    X(unused84, 1, SYSENV_ANY_MIN, SYSENV_ANY_MAX) \
    X(unused88, 1, SYSENV_ANY_MIN, SYSENV_ANY_MAX) \
    X(lcdOffMode, 1, 0, 3) \
    X(liveView, 2, 0, 4) \
    X(statusBarLong, 1, 0, 1) \
    X(frontLed, 1, 0, 2) \
    X(rearLed, 1, 0, 2) \
    X(motionSens, 3, 0, 5) \
    X(parkGSens, 2, 0, 4) \
    X(driveGSens, 3, 0, 5) \
    X(ldwsOn, 0, 0, 1) \
    X(ldwsSpeed, 1, 0, 2) \
    X(parkRearCam, 1, 0, 1) \
    X(unused136, 0, SYSENV_ANY_MIN, SYSENV_ANY_MAX) \
    X(unused140, 0, SYSENV_ANY_MIN, SYSENV_ANY_MAX) \
    X(ldwsCalibrated, 0, 0, 1) \
    X(ldwsMode, 0, 0, 3) \
    X(ldwsT, 136, 0, 240) \
    X(ldwsB, 206, 0, 240) \
    X(ldwsLT, 100, 0, 400) \
    X(ldwsRT, 300, 0, 400) \
    X(offX, 5, 0, 10) \
    X(offY, 5, 0, 10) \
    X(unused176, 0, SYSENV_ANY_MIN, SYSENV_ANY_MAX) \
    X(timeLapse, 0, 0, 1) \
    X(frontNightVision, 0, 0, 1) \
    X(touchCalibrated, 0, 0, 1)

struct SysEnv {
#define SYSENV_MEMBER(name, def, lo, hi) int32_t name = def;
    SYSENV_FIELDS(SYSENV_MEMBER)
#undef SYSENV_MEMBER
    std::array<double, SYSENV_TOUCH_WORDS> unusedTouch{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};

    bool operator==(const SysEnv &) const = default;
};

// One word of the list, for the codec, the checks and the tests.
struct SysEnvField {
    const char *name;
    size_t offset;
    int32_t defaultValue;
    int32_t min;
    int32_t max;
    int32_t SysEnv::*member;
};

const std::vector<SysEnvField> &sysenv_fields();

void sysenv_encode(const SysEnv &env, uint8_t out[SYSENV_RECORD_SIZE]);
SysEnv sysenv_decode(const uint8_t in[SYSENV_RECORD_SIZE]);
bool sysenv_signature_ok(const uint8_t in[SYSENV_RECORD_SIZE]);

// A setting that indexes a table, read where it is used: the value when it
// lies in the word's range, else the word's default.
int32_t sysenv_valid_or_default(int32_t SysEnv::*member, int32_t value);

// Puts every out-of-range word (and a top/bottom or left/right pair out of
// order) back to its default; returns the names that were repaired.
std::vector<std::string> sysenv_repair(SysEnv &env);
