// The two 1024-byte records kept in the raw NAND partition: TinyStorage
// (what must survive a card format; also read by the update program) and
// BootStorage (the boot-time history).  Held as structs, stored field by
// field in little endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t NAND_RECORD_SIZE = 1024;
constexpr long TINY_STORAGE_OFFSET = 93323264;  // 0x5900000
constexpr long BOOT_STORAGE_OFFSET = 93325312;  // 0x5900800
constexpr int32_t TINY_TIMEZONE_COUNT = 97;
constexpr int32_t BOOT_TIMES_MAX = 20;
constexpr size_t TINY_TOUCH_WORDS = 6;
constexpr size_t TINY_USED_BYTES = 116;
constexpr size_t BOOT_USED_BYTES = 92;

// The touch transform's aX, bX, dX, aY, bY, dY.
using TouchCoefficients = std::array<double, TINY_TOUCH_WORDS>;

struct TinyStorage {
    std::array<char, 4> magic{'M', 'A', 'V', 'O'};
    int32_t sysenvMagic = 0x3DA9F15E;
    int32_t word8 = 0;
    int32_t timeZone = 81;
    int32_t word16 = 0;
    int32_t word20 = 0;
    int32_t ldwsCalibrated = 0;
    int32_t ldwsMode = 0;
    int32_t ldwsT = 136;
    int32_t ldwsB = 206;
    int32_t ldwsLT = 100;
    int32_t ldwsRT = 300;
    int32_t offX = 5;
    int32_t offY = 5;
    int32_t cardSplit = 4;
    int32_t touchCalibrated = 0;
    TouchCoefficients touchCoefficients{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    int32_t liveView = 2;
    // Bytes 116..1023, kept as read so a rewrite never changes them.
    std::array<uint8_t, NAND_RECORD_SIZE - TINY_USED_BYTES> tail{};

    bool operator==(const TinyStorage &) const = default;
};

struct BootStorage {
    std::array<char, 4> magic{'M', 'A', 'V', 'O'};
    int32_t bootCount = 0;
    int32_t timesHeld = 0;
    std::array<int32_t, BOOT_TIMES_MAX> times{};
    std::array<uint8_t, NAND_RECORD_SIZE - BOOT_USED_BYTES> tail{};

    bool operator==(const BootStorage &) const = default;
};

void tiny_encode(const TinyStorage &tiny, uint8_t out[NAND_RECORD_SIZE]);
TinyStorage tiny_decode(const uint8_t in[NAND_RECORD_SIZE]);
void boot_encode(const BootStorage &boot, uint8_t out[NAND_RECORD_SIZE]);
BootStorage boot_decode(const uint8_t in[NAND_RECORD_SIZE]);
bool nand_magic_ok(const uint8_t in[NAND_RECORD_SIZE]);

// Puts every field that is out of range back to its default; returns the
// names that were repaired.
std::vector<std::string> tiny_repair(TinyStorage &tiny);
std::vector<std::string> boot_repair(BootStorage &boot);
