// The player's progress bar and times, from the recording's frame
// duration, its frame count and the position in percent.  Products of
// frames and microseconds pass 2^31 in long recordings: 64-bit throughout.
#pragma once

#include <cstdint>
#include <string>

constexpr int kProgressFullWidth = 677;
constexpr int kProgressMinWidth = 4;
constexpr int kBallOffsetX = 55;
constexpr int kBallY = 357;

// Width of the bar at percent (0..99), at least 4 pixels.
int progress_bar_width(int percent);
// Playing time of the file in whole seconds.
int64_t playing_seconds(int32_t usPerFrame, int32_t frames);
// Position in whole seconds at percent.
int64_t position_seconds(int percent, int32_t usPerFrame, int32_t frames);
// "MM:SS".
std::string clock_text(int64_t seconds);
