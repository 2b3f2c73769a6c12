// Placeholder sounds for theme trees: raw clips the board's player takes.
#pragma once

#include <string>

// Writes ms milliseconds of a hz sine as S16_LE mono 22050 Hz samples.
bool makeTone(const std::string &path, int ms, int hz, std::string &error);
