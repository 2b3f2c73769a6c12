// simdev power cut: the car's supply removed.  Every program started under
// the board (by "simdev mcu run" in this root) ends at once, whatever its
// process group or session; the command returns when they are all gone.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "board_tree.h"
#include "sim/mcu_device.h"
#include "sim/sim_root.h"
#include "simdev.h"

namespace {

// A loaded machine may take long to end and reap a whole system.
constexpr auto kCutLimit = std::chrono::seconds(30);
constexpr auto kPollPause = std::chrono::milliseconds(10);

int run(int argc, char **argv)
{
    if (argc != 2 || strcmp(argv[1], "cut") != 0) {
        fprintf(stderr, "usage: simdev power cut\n");
        return 2;
    }
    if (sim_root().empty()) {
        fprintf(stderr, "simdev power: SIM_ROOT is not set\n");
        return 2;
    }
    pid_t carrier = sim_mcu_carrier();
    if (!board_process_alive(carrier) || !sim_mcu_request_power_cut()) {
        fprintf(stderr, "simdev power: no board runs in %s\n", sim_root().c_str());
        return 1;
    }
    for (auto end = std::chrono::steady_clock::now() + kCutLimit;;) {
        if (!sim_mcu_power_cut_requested())
            return 0;
        if (!board_process_alive(carrier) || std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(kPollPause);
    }
    // Taken just as the board ended?
    if (!sim_mcu_power_cut_requested())
        return 0;
    sim_mcu_power_cut_done();
    fprintf(stderr, "simdev power: the board in %s did not take the power cut\n", sim_root().c_str());
    return 1;
}

}  // namespace

SIMDEV_COMMAND(power, "power", "cut   the supply removed: every program under the board ends at once", run);
