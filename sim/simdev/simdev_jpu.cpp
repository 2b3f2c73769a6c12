// simdev jpu: how the board's JPEG unit answers the next starts.
//   ok | timeout | busy | error
#include <cstdio>

#include "sim/jpu_device.h"
#include "simdev.h"

namespace {

int run(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: simdev jpu ok|timeout|busy|error\n");
        return 2;
    }
    if (!sim_jpu_set_mode(argv[1])) {
        fprintf(stderr, "simdev: no such answer \"%s\", or SIM_ROOT is not a device root\n", argv[1]);
        return 1;
    }
    return 0;
}

}  // namespace

SIMDEV_COMMAND(jpu, "jpu", "ok|timeout|busy|error", run);
