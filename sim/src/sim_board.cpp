#include "sim/sim_board.h"

#include <mutex>

#include "sim/vpu_device.h"

void sim_board_attach()
{
    static std::once_flag attached;
    std::call_once(attached, [] { sim_vpu_attach(); });
}
