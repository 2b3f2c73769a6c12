// UTC offsets in seconds by time-zone index; the recorder holds the same
// table.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int TIMEZONE_COUNT = 97;
constexpr int TIMEZONE_DEFAULT = 81;

extern const std::array<int32_t, TIMEZONE_COUNT> UTC_TIMEZONE_OFFSET;

// Whether the index is one of the table's.
bool timezone_valid(int zone);
// The index itself when it is one of the table's, else the default zone.
int timezone_valid_or_default(int zone);
// The translation key of the zone's name, "UTC_TIMEZONE_081_STR".
std::string timezone_key(int zone);
// The zone's name as the language files give it: its offset, "UTC+09:00".
std::string timezone_name(int index);
