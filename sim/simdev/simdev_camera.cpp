// simdev camera: the simulated cameras' scene.
//   motion on|off                a block moving across the front picture, or
//                                the still scene
//   road on|off                  the road ahead with two lane markings in the
//                                front picture, or the still scene
//   drift left|right|none        the car drifts out of its lane to that side
//                                (the markings slide sideways over 1.6 s), or
//                                back to the middle
#include <cstdio>
#include <cstring>

#include "sim/capture_device.h"
#include "simdev.h"

namespace {

constexpr const char *USAGE = "motion on|off | road on|off | drift left|right|none";

int usage()
{
    fprintf(stderr, "usage: simdev camera %s\n", USAGE);
    return 2;
}

// The switch's value by its word; -2 for a word it does not take.
struct word_t {
    const char *word;
    int value;
};

int value_of(const char *word, std::initializer_list<word_t> words)
{
    for (const word_t &w : words)
        if (strcmp(word, w.word) == 0)
            return w.value;
    return -2;
}

int run(int argc, char **argv)
{
    if (argc != 3)
        return usage();
    int rc;
    if (strcmp(argv[1], "motion") == 0 || strcmp(argv[1], "road") == 0) {
        const int on = value_of(argv[2], {{"on", 1}, {"off", 0}});
        if (on < 0)
            return usage();
        rc = strcmp(argv[1], "motion") == 0 ? sim_capture_set_motion(on) : sim_capture_set_road(on);
    } else if (strcmp(argv[1], "drift") == 0) {
        const int direction = value_of(argv[2], {{"left", -1}, {"right", 1}, {"none", 0}});
        if (direction < -1)
            return usage();
        rc = sim_capture_set_drift(direction);
    } else {
        return usage();
    }
    if (rc != 0) {
        fprintf(stderr, "simdev: cannot switch the camera %s (is SIM_ROOT set and initialised?)\n", argv[1]);
        return 1;
    }
    return 0;
}

}  // namespace

SIMDEV_COMMAND(camera, "camera", USAGE, run);
