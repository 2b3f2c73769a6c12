/*
 * Converts the two records between structs and 1024-byte images at fixed offsets, and puts
 * unusable values right. The int32 words of TinyStorage go through one table of member pointers
 * that encoding and decoding both walk, so the two cannot disagree on the order. Bytes behind the
 * used part travel in tail and come back unchanged. Decoding checks neither magic nor ranges:
 * nand_magic_ok looks at the raw bytes and the repair functions at the decoded struct, so both are
 * separate steps for the caller.
 */
#include "nand/nand_records.h"

#include <cmath>
#include <cstring>

#include "proto/wire.h"

namespace {

constexpr size_t kTinyTouchOffset = 64;
constexpr size_t kTinyLiveViewOffset = 112;
constexpr size_t kBootTimesOffset = 12;

// The int32 words of TinyStorage from offset 4 to 60, in record order.
constexpr int32_t TinyStorage::*kTinyWords[] = {
    &TinyStorage::sysenvMagic, &TinyStorage::word8,     &TinyStorage::timeZone,
    &TinyStorage::word16,      &TinyStorage::word20,    &TinyStorage::ldwsCalibrated,
    &TinyStorage::ldwsMode,    &TinyStorage::ldwsT,     &TinyStorage::ldwsB,
    &TinyStorage::ldwsLT,      &TinyStorage::ldwsRT,    &TinyStorage::offX,
    &TinyStorage::offY,        &TinyStorage::cardSplit, &TinyStorage::touchCalibrated,
};
// Ties the layout together at compile time: 4 + 4 x 15 words = 64, 64 + 8 x 6 doubles = 112, 112 +
// 4 = 116, and for BootStorage 12 + 4 x 20 = 92. A word added to the table alone stops the build.
static_assert(4 + 4 * std::size(kTinyWords) == kTinyTouchOffset);
static_assert(kTinyTouchOffset + 8 * TINY_TOUCH_WORDS == kTinyLiveViewOffset);
static_assert(kTinyLiveViewOffset + 4 == TINY_USED_BYTES);
static_assert(kBootTimesOffset + 4 * BOOT_TIMES_MAX == BOOT_USED_BYTES);

// One int32 field with its accepted bounds, both inclusive; the name is what tiny_repair reports.
struct Range {
    const char *name;
    int32_t TinyStorage::*member;
    int32_t min;
    int32_t max;
};

// sysenvMagic, word8, word16 and word20 have no entry, so tiny_repair leaves them as they were
// read.
const Range kTinyRanges[] = {
    {"timeZone", &TinyStorage::timeZone, 0, TINY_TIMEZONE_COUNT - 1},
    {"ldwsCalibrated", &TinyStorage::ldwsCalibrated, 0, 1},
    {"ldwsMode", &TinyStorage::ldwsMode, 0, 3},
    {"ldwsT", &TinyStorage::ldwsT, 0, 240},
    {"ldwsB", &TinyStorage::ldwsB, 0, 240},
    {"ldwsLT", &TinyStorage::ldwsLT, 0, 400},
    {"ldwsRT", &TinyStorage::ldwsRT, 0, 400},
    {"offX", &TinyStorage::offX, 0, 10},
    {"offY", &TinyStorage::offY, 0, 10},
    {"cardSplit", &TinyStorage::cardSplit, 0, 4},
    {"touchCalibrated", &TinyStorage::touchCalibrated, 0, 1},
    {"liveView", &TinyStorage::liveView, 0, 4},
};

// Demands low strictly below high and otherwise resets both. With ldwsT 150 and ldwsB 120,
// resetting ldwsT alone would give 136, still above 120; together they become 136 and 206.
void repair_pair(TinyStorage &tiny, int32_t TinyStorage::*low, int32_t TinyStorage::*high, const char *name,
                 std::vector<std::string> &repaired)
{
    static const TinyStorage defaults;
    if (tiny.*low < tiny.*high)
        return;
    tiny.*low = defaults.*low;
    tiny.*high = defaults.*high;
    repaired.push_back(name);
}

}  // namespace

bool nand_magic_ok(const uint8_t in[NAND_RECORD_SIZE]) { return memcmp(in, "MAVO", 4) == 0; }

void tiny_encode(const TinyStorage &tiny, uint8_t out[NAND_RECORD_SIZE])
{
    memcpy(out, tiny.magic.data(), 4);
    size_t offset = 4;
    for (auto member : kTinyWords) {
        wire_put_i32(out + offset, tiny.*member);
        offset += 4;
    }
    for (size_t i = 0; i < TINY_TOUCH_WORDS; i++)
        wire_put_f64(out + kTinyTouchOffset + 8 * i, tiny.touchCoefficients[i]);
    wire_put_i32(out + kTinyLiveViewOffset, tiny.liveView);
    memcpy(out + TINY_USED_BYTES, tiny.tail.data(), tiny.tail.size());
}

TinyStorage tiny_decode(const uint8_t in[NAND_RECORD_SIZE])
{
    TinyStorage tiny;
    memcpy(tiny.magic.data(), in, 4);
    size_t offset = 4;
    for (auto member : kTinyWords) {
        tiny.*member = wire_get_i32(in + offset);
        offset += 4;
    }
    for (size_t i = 0; i < TINY_TOUCH_WORDS; i++)
        tiny.touchCoefficients[i] = wire_get_f64(in + kTinyTouchOffset + 8 * i);
    tiny.liveView = wire_get_i32(in + kTinyLiveViewOffset);
    memcpy(tiny.tail.data(), in + TINY_USED_BYTES, tiny.tail.size());
    return tiny;
}

void boot_encode(const BootStorage &boot, uint8_t out[NAND_RECORD_SIZE])
{
    memcpy(out, boot.magic.data(), 4);
    wire_put_i32(out + 4, boot.bootCount);
    wire_put_i32(out + 8, boot.timesHeld);
    for (int i = 0; i < BOOT_TIMES_MAX; i++)
        wire_put_i32(out + kBootTimesOffset + 4 * size_t(i), boot.times[size_t(i)]);
    memcpy(out + BOOT_USED_BYTES, boot.tail.data(), boot.tail.size());
}

BootStorage boot_decode(const uint8_t in[NAND_RECORD_SIZE])
{
    BootStorage boot;
    memcpy(boot.magic.data(), in, 4);
    boot.bootCount = wire_get_i32(in + 4);
    boot.timesHeld = wire_get_i32(in + 8);
    for (int i = 0; i < BOOT_TIMES_MAX; i++)
        boot.times[size_t(i)] = wire_get_i32(in + kBootTimesOffset + 4 * size_t(i));
    memcpy(boot.tail.data(), in + BOOT_USED_BYTES, boot.tail.size());
    return boot;
}

std::vector<std::string> tiny_repair(TinyStorage &tiny)
{
    static const TinyStorage defaults;
    std::vector<std::string> repaired;
    for (const Range &range : kTinyRanges) {
        int32_t &value = tiny.*range.member;
        if (value < range.min || value > range.max) {
            value = defaults.*range.member;
            repaired.push_back(range.name);
        }
    }
    // The pairs come after the single ranges because a reset there can upset the order: an ldwsT
    // of 300 falls back to 136, which is not below an ldwsB of 100.
    repair_pair(tiny, &TinyStorage::ldwsT, &TinyStorage::ldwsB, "ldwsT/ldwsB", repaired);
    repair_pair(tiny, &TinyStorage::ldwsLT, &TinyStorage::ldwsRT, "ldwsLT/ldwsRT", repaired);
    for (const double &coefficient : tiny.touchCoefficients) {
        // One NaN or infinity discards all six coefficients, since they form one transform, and
        // the touch then counts as not calibrated.
        if (!std::isfinite(coefficient)) {
            tiny.touchCoefficients = defaults.touchCoefficients;
            tiny.touchCalibrated = 0;
            repaired.push_back("touchCoefficients");
            break;
        }
    }
    return repaired;
}

std::vector<std::string> boot_repair(BootStorage &boot)
{
    std::vector<std::string> repaired;
    if (boot.timesHeld < 0 || boot.timesHeld > BOOT_TIMES_MAX) {
        // Moved to the nearest bound: 25 becomes 20, -1 becomes 0. bootCount and the times
        // themselves are not checked.
        boot.timesHeld = boot.timesHeld < 0 ? 0 : BOOT_TIMES_MAX;
        repaired.push_back("timesHeld");
    }
    return repaired;
}
