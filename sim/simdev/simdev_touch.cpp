// simdev touch: the simulated touch panel.
//   distort SX SY OX OY   the panel reports a finger at (x, y) as
//                         (x * SX + OX, y * SY + OY), as an uncalibrated
//                         panel does; taps of the GUI's control socket and
//                         clicks in its desktop window are fingers on it
//   distort none          the panel reports the finger's position
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/touch_panel.h"
#include "simdev.h"

namespace {

constexpr const char *USAGE = "distort SX SY OX OY | distort none";

int usage()
{
    fprintf(stderr, "usage: simdev touch %s\n", USAGE);
    return 2;
}

bool parse_number(const char *text, double *out)
{
    char *end = nullptr;
    *out = strtod(text, &end);
    return end != text && *end == '\0';
}

int run(int argc, char **argv)
{
    if (argc < 3 || strcmp(argv[1], "distort") != 0)
        return usage();
    int rc;
    if (argc == 3 && strcmp(argv[2], "none") == 0) {
        rc = sim_touch_set_distortion(nullptr);
    } else if (argc == 6) {
        sim_touch_distortion d;
        if (!parse_number(argv[2], &d.sx) || !parse_number(argv[3], &d.sy) || !parse_number(argv[4], &d.ox) ||
            !parse_number(argv[5], &d.oy))
            return usage();
        rc = sim_touch_set_distortion(&d);
    } else {
        return usage();
    }
    if (rc != 0) {
        fprintf(stderr, "simdev: cannot set the touch panel: %s%s\n", strerror(errno),
                errno == EINVAL ? " (scales must be non-zero, all four finite)"
                                : " (is SIM_ROOT set and initialised?)");
        return 1;
    }
    return 0;
}

}  // namespace

SIMDEV_COMMAND(touch, "touch", USAGE, run);
