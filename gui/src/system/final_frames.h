// The end of every shutdown, reboot and format: one pass of frames to the
// micro controller, repeated until it cuts the power or resets the board.
// On the device nothing else ends the loop; a simulated board tells when
// its controller has acted, and the program then ends.
#pragma once

#include <functional>

[[noreturn]] void repeat_until_dark(const std::function<void()> &pass, unsigned pauseMs);
