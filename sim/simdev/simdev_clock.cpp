// simdev clock: the board's wall clock.
//   advance SECONDS              moves it on, as if that much time had passed
//                                (the host's clock is not touched)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/sim_clock.h"
#include "simdev.h"

namespace {

int usage()
{
    fprintf(stderr, "usage: simdev clock advance SECONDS\n");
    return 2;
}

int run(int argc, char **argv)
{
    if (argc != 3 || strcmp(argv[1], "advance") != 0)
        return usage();
    char *end = nullptr;
    const long seconds = strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || seconds < 0)
        return usage();
    struct timespec now {};
    sim_clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec += seconds;
    if (sim_clock_set_wall(&now) != 0) {
        fprintf(stderr, "simdev: cannot set the board's clock (is SIM_ROOT set and initialised?)\n");
        return 1;
    }
    return 0;
}

}  // namespace

SIMDEV_COMMAND(clock, "clock", "advance SECONDS", run);
