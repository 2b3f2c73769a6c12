// The board's mixer: the controls the programs set with "amixer cset"
// kept in $SIM_ROOT/sim/mixer, one "numid=N VALUE" line each, so every
// process of the board sees the same state.  numid=17 is the speaker
// volume, 28 and 29 its switches, 59 and 66 the microphone's switches.
#pragma once

#include <string>
#include <vector>

// "amixer [-q] cset numid=N VALUE": 0, or a wait status of 1 with the
// reason on the error stream.
int sim_mixer_command(const std::vector<std::string> &words);
// Either microphone switch off.
bool sim_mixer_mic_muted();
