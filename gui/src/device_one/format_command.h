// The card formatter's command line: the formatter, the volume label, the
// device and the region shares of the card split preset.
#pragma once

#include <cstddef>

constexpr size_t FORMAT_COMMAND_SIZE = 128;
extern const char *const FORMATTER_PATH;  // "/nand1/kestovia/bin/mkfs.zefs"
extern const char *const VOLUME_LABEL;    // "KESTOVIA"

// Writes the preset's line into buffer (cut at 127 characters) and prints
// it; presets other than 1..4 take the shares of preset 0.
void genFormatCommand(int preset, char buffer[FORMAT_COMMAND_SIZE], const char *device);
// The line for a device that is one of the card's own device paths, and
// only when it fits whole (the formatter is run from its words, so
// nothing else may reach them); false after an error line.
bool format_command_checked(int preset, const char *device, char buffer[FORMAT_COMMAND_SIZE]);
