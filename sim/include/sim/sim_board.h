// Brings up the simulated devices of the board in this process, once,
// before the first device is opened.
#pragma once

void sim_board_attach();
