/*
 * Turns percentages and frame figures into a bar width, whole seconds and clock text, rounding
 * down by integer division.
 */
#include "gui/player/player_progress.h"

#include <algorithm>
#include <cstdio>

int progress_bar_width(int percent)
{
    // 50 percent gives 33850 / 100 = 338 pixels; 0 percent gives the minimum of 4.
    return std::max(std::max(percent, 0) * kProgressFullWidth / 100, kProgressMinWidth);
}

int64_t playing_seconds(int32_t usPerFrame, int32_t frames)
{
    return int64_t(usPerFrame) * int64_t(frames) / 1000000;
}

int64_t position_seconds(int percent, int32_t usPerFrame, int32_t frames)
{
    return int64_t(std::max(percent, 0)) * playing_seconds(usPerFrame, frames) / 100;
}

std::string clock_text(int64_t seconds)
{
    char text[32];
    // Minutes run past 59: 3725 seconds become "62:05".
    snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
             static_cast<long long>(seconds % 60));
    return text;
}
