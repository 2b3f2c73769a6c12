// simdev card: the simulated SD card.
//   full on|off   every write that needs new space fails with ENOSPC while
//                 the regions still show room, or the card takes writes again
#include <cstdio>
#include <cstring>

#include "sim/card_device.h"
#include "simdev.h"

namespace {

int usage()
{
    fprintf(stderr, "usage: simdev card full on|off\n");
    return 2;
}

int run(int argc, char **argv)
{
    if (argc != 3 || strcmp(argv[1], "full") != 0)
        return usage();
    const bool on = strcmp(argv[2], "on") == 0;
    if (!on && strcmp(argv[2], "off") != 0)
        return usage();
    if (sim_card_set_full(on) != 0) {
        fprintf(stderr,
                "simdev: cannot change the card's configuration (is SIM_ROOT set and initialised?)\n");
        return 1;
    }
    return 0;
}

}  // namespace

SIMDEV_COMMAND(card, "card", "full on|off", run);
