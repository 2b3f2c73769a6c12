// The SoC's JPEG unit on the simulated board: /dev/mem serves its register
// window and its work memory (board memory at the physical addresses the
// board lays out), /dev/clockctrl its clock.  A start write encodes the
// picture the registers point at with the quantisers loaded into the unit
// and the standard Huffman tables, places the scan at the programmed scan
// start and sets the write position and the status as the unit does.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

void sim_jpu_attach();

// How the unit answers a start: "ok", "timeout" (never finishes), "busy"
// (its output buffer stays full) or "error" (ends with its error bit).
// Kept in $SIM_ROOT/sim/jpu_mode, so another process (simdev jpu MODE)
// can switch it; false for another name.
bool sim_jpu_set_mode(const char *mode);

// Register writes (offset, value) since the last clear, in order.
std::vector<std::pair<uint32_t, uint32_t>> sim_jpu_writes();
void sim_jpu_clear_writes();
bool sim_jpu_clock_on();
