// The board's gpio and report lines the system side reads and drives:
// ignition, rear camera power and the rear camera's reports.  Writes echo
// into the attribute through the board's shell, reads take at most a few
// characters.
#pragma once

extern const char *const ACC_ATTRIBUTE;         // "/sys/devices/platform/mavo-gpio/acc"
extern const char *const REAR_CHECK_ATTRIBUTE;  // the rear chip's "check"

// "/bin/echo VALUE > PATH" through the board's shell.
void board_echo(int value, const char *path);
// The attribute reads "1" (at most 7 characters read); unreadable: false.
bool board_line_is_one(const char *path);
// 1 ACC on ("0" on the line), 0 off; an unreadable line counts as on.
int board_acc();
void board_rear_power(bool on);
// The rear chip reports a camera.
bool board_rear_connected();
// A command code down the coax to the rear camera, and 500 ms later the
// closing 0 (a negative code sends only the 0).
void board_rear_command(int code);
