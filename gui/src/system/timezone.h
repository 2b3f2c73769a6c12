// UTC offsets in seconds by time-zone index; the recorder holds the same
// table.
#pragma once

#include <array>
#include <cstdint>

constexpr int TIMEZONE_COUNT = 97;
constexpr int TIMEZONE_DEFAULT = 81;

extern const std::array<int32_t, TIMEZONE_COUNT> UTC_TIMEZONE_OFFSET;
