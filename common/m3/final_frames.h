// The end of every shutdown, reboot and format: one pass of frames to the
// micro controller, repeated until it cuts the power or resets the board.
// On the device nothing else ends the loop; a board that tells when its
// controller has acted (through the platform) ends the program then.
#pragma once

#include <functional>

[[noreturn]] void repeat_until_dark(const std::function<void()> &pass, unsigned pauseMs);
