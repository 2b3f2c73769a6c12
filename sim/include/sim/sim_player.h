// The board's sound programs: the clip player "aplay -Dplug:tcc -t raw -r
// 22050 -f S16_LE [-q] [-M] FILE" lands the file's samples in the simulated
// speaker's file, taking as long as the clip lasts; the recorder "arecord
// -Dplug:tcc -dSECONDS -traw -r22050 -fS16_LE FILE" takes that long of the
// simulated microphone into the file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The pid of the child that plays the clip, or -1 (errno set) for an
// option the board does not know or a file outside the device root.
pid_t sim_player_spawn(const std::vector<std::string> &words);
// The player run to its end, and the recorder, as shell commands: 0, or a
// wait status of failure.
int sim_player_run(const std::vector<std::string> &words);
int sim_recorder_run(const std::vector<std::string> &words);
