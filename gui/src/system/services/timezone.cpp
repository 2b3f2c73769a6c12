/*
 * Expands a short list of runs into a table of UTC offsets by zone index, and forms each zone's
 * translation key and display name. The table is built once from kRuns, and timezone_name reads it
 * without a range check, so callers validate the index first.
 */
#include "system/services/timezone.h"

#include <cstddef>
#include <cstdio>
#include <iterator>

namespace {

// {last index of the run, offset}: each offset holds from the index after
// the previous run up to its last index.
struct Run {
    int last;
    int32_t offset;
};

// The last indexes must rise. The run ending at 4 follows the one ending at 2, so zones 3 and 4
// share -28800.
constexpr Run kRuns[] = {
    {0, -39600},  {1, -36000},  {2, -32400},  {4, -28800},  {7, -25200}, {11, -21600}, {14, -18000},
    {15, -16200}, {20, -14400}, {21, -12600}, {27, -10800}, {28, -7200}, {30, -3600},  {34, 0},
    {40, 3600},   {50, 7200},   {55, 10800},  {56, 12600},  {62, 14400}, {63, 16200},  {65, 18000},
    {67, 19800},  {68, 20700},  {71, 21600},  {72, 23400},  {74, 25200}, {80, 28800},  {83, 32400},
    {85, 34200},  {90, 36000},  {92, 39600},  {96, 43200},
};

constexpr std::array<int32_t, TIMEZONE_COUNT> build()
{
    std::array<int32_t, TIMEZONE_COUNT> table{};
    // index carries over from run to run, so no zone is written twice.
    int index = 0;
    for (const Run &run : kRuns)
        for (; index <= run.last; ++index)
            table[size_t(index)] = run.offset;
    return table;
}

// A list ending early would leave the remaining zones at offset 0.
static_assert(kRuns[std::size(kRuns) - 1].last == TIMEZONE_COUNT - 1);

}  // namespace

const std::array<int32_t, TIMEZONE_COUNT> UTC_TIMEZONE_OFFSET = build();

bool timezone_valid(int zone) { return zone >= 0 && zone < TIMEZONE_COUNT; }

int timezone_valid_or_default(int zone) { return timezone_valid(zone) ? zone : TIMEZONE_DEFAULT; }

std::string timezone_key(int zone)
{
    char key[32];
    std::snprintf(key, sizeof key, "UTC_TIMEZONE_%03d_STR", zone);
    return key;
}

std::string timezone_name(int index)
{
    const int32_t offset = UTC_TIMEZONE_OFFSET[size_t(index)];
    // The sign is printed separately, so the division works on the magnitude: zone 21 has -12600,
    // which is 210 minutes and gives "UTC-03:30".
    const int32_t minutes = (offset < 0 ? -offset : offset) / 60;
    char name[16];
    std::snprintf(name, sizeof name, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return name;
}
