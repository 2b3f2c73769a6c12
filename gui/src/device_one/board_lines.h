// The board's gpio and report lines the system side reads and drives:
// ignition, rear camera power and the rear camera's reports.  Writes echo
// into the attribute through the board's shell, reads take at most a few
// characters.
#pragma once

extern const char *const ACC_ATTRIBUTE;  // "/sys/devices/platform/mavo-gpio/acc"

// 1 ACC on ("0" on the line), 0 off; an unreadable line counts as on.
int board_acc();
void board_rear_power(bool on);
// The rear chip reports a camera.
bool board_rear_connected();
// The rear camera's plug-in and plug-out reports switched off.
void board_rear_reports_off();
// Power cycle of the rear camera's receiver chip, with its settling waits.
void board_rear_chip_reset();
