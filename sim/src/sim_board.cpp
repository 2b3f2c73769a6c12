#include "sim/sim_board.h"

#include <mutex>

void sim_board_attach()
{
    static std::once_flag attached;
    std::call_once(attached, [] {});
}
