// Hands the board's device singletons (sound player, display, GPS power)
// to the screens' device table, and starts the sound thread.
#pragma once

void install_board_devices();
