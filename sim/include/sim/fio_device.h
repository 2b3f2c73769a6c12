// The front sensor's register port "/dev/fio": every 8-byte register
// record written is journaled as "fio: register 0x%04X value 0x%02X".
#pragma once

void sim_fio_attach();
