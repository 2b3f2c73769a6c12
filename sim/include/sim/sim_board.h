// Brings up the simulated devices of the board in this process, once,
// before the first device is opened.
#pragma once

#include <string>

void sim_board_attach();

// A kernel module was loaded on the board (by insmod, or before this
// process started): its simulated devices start serving this process.
// entry is a line of the board's module list: file name, then parameters.
void sim_board_module_loaded(const std::string &entry);

// The board's module list holds the module (file name, such as
// "qv_mux_drv.ko"), whichever process loaded it.
bool sim_board_module_listed(const std::string &module);
