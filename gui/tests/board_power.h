// The end of a board started with "simdev mcu run": its power cut, which
// ends every program under it whatever its process group or session, and
// the controller reaped.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

// board becomes -1.  A board that no longer takes a power cut (it ended
// already, or hangs) has its controller killed instead.
inline void cut_board_power(const std::string &simdev, const std::string &root, pid_t &board)
{
    if (board <= 0)
        return;
    std::string command = "SIM_ROOT='" + root + "' '" + simdev + "' power cut 2>/dev/null";
    if (system(command.c_str()) != 0)
        kill(board, SIGKILL);
    waitpid(board, nullptr, 0);
    board = -1;
}
