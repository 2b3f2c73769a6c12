// Hands the board's device singletons (sound player, display, GPS power)
// to the screens' device table, and starts the sound thread.
#pragma once

// The camera controller's entries of the camera screens' port (part of
// install_board_devices).
void install_board_cameras();
void install_board_devices();
