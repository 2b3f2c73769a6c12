// What start-up needs of the system side while the system controller is
// not built in: the records, the shared memory, the queue client (with a
// trace of its events) and the recorder with its handshake.  The system
// controller's own steps take their place once it registers them.
#pragma once

void core_system_start();
void core_boot_sequence();
