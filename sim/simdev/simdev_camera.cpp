// simdev camera: the simulated cameras' scene.
//   motion on|off                a block moving across the front picture, or
//                                the still scene
#include <cstdio>
#include <cstring>

#include "sim/capture_device.h"
#include "simdev.h"

namespace {

int usage()
{
    fprintf(stderr, "usage: simdev camera motion on|off\n");
    return 2;
}

int run(int argc, char **argv)
{
    if (argc != 3 || strcmp(argv[1], "motion") != 0)
        return usage();
    const bool on = strcmp(argv[2], "on") == 0;
    if (!on && strcmp(argv[2], "off") != 0)
        return usage();
    if (sim_capture_set_motion(on) != 0) {
        fprintf(stderr, "simdev: cannot switch the camera motion (is SIM_ROOT set and initialised?)\n");
        return 1;
    }
    return 0;
}

}  // namespace

SIMDEV_COMMAND(camera, "camera", "motion on|off", run);
