// The screens' way to the card format: the memory card menu formats the
// card with a split preset, the factory reset with the defaults' preset
// and its own popup and pacing.  The system controller installs the entry;
// it stops the recorder, formats, and resets the board, so it returns
// only in a build without one (after a trace line).
#pragma once

enum class CardFormatVariant { Menu, Factory };

using CardFormatEntry = void (*)(int preset, CardFormatVariant variant);

// Puts the entry in place and returns the one it replaces (tests).
CardFormatEntry install_card_format(CardFormatEntry entry);
void card_format(int preset, CardFormatVariant variant);
