// UTC offsets in seconds by time-zone index; the recorder holds the same
// table.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int TIMEZONE_COUNT = 97;
constexpr int TIMEZONE_DEFAULT = 81;

extern const std::array<int32_t, TIMEZONE_COUNT> UTC_TIMEZONE_OFFSET;

// The zone's name as the language files give it: its offset, "UTC+09:00".
std::string timezone_name(int index);
