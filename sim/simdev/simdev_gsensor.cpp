// simdev gsensor: the simulated accelerometer.
//   setup                        creates the sysfs attributes, at rest
//                                (simdev init does so for every root)
//   remove                       takes them away: a board without one
//   set X Y Z                    one sample in counts (1024 = 0 g)
//   impact SIZE [x|y|z]          a peak-to-peak swing of SIZE counts, each
//                                level held for two reads, then rest
//   noise AMPLITUDE SECONDS      steady random shake on all axes
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "sim/gsensor_device.h"
#include "simdev.h"

namespace {

constexpr useconds_t SAMPLE_US = 50000;  // the detector reads every 50 ms
constexpr int IMPACT_LEVELS = 4;
constexpr useconds_t IMPACT_LEVEL_US = 2 * SAMPLE_US;  // driving averages two reads
constexpr int REST_SAMPLES = 4;

int16_t counts(long value)
{
    return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

int write_or_fail(int16_t x, int16_t y, int16_t z)
{
    if (sim_gsensor_write(x, y, z) != 0) {
        fprintf(stderr, "simdev: cannot write the G-sensor sample (run simdev gsensor setup)\n");
        return 1;
    }
    return 0;
}

int impact(long size, int axis)
{
    for (int i = 0; i < IMPACT_LEVELS; ++i) {
        int16_t axes[3] = {SIM_GSENSOR_REST, SIM_GSENSOR_REST, SIM_GSENSOR_REST};
        const long half = size / 2 / (1 + i / 2);  // the swing dies down
        axes[axis] = counts(SIM_GSENSOR_REST + (i % 2 ? -half : half));
        if (write_or_fail(axes[0], axes[1], axes[2]))
            return 1;
        usleep(IMPACT_LEVEL_US);
    }
    for (int i = 0; i < REST_SAMPLES; ++i, usleep(SAMPLE_US))
        if (write_or_fail(SIM_GSENSOR_REST, SIM_GSENSOR_REST, SIM_GSENSOR_REST))
            return 1;
    return 0;
}

int noise(long amplitude, long seconds)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<long> shake(-amplitude, amplitude);
    for (long i = 0; i < seconds * 20; ++i, usleep(SAMPLE_US))
        if (write_or_fail(counts(SIM_GSENSOR_REST + shake(random)), counts(SIM_GSENSOR_REST + shake(random)),
                          counts(SIM_GSENSOR_REST + 512 + shake(random))))
            return 1;
    return 0;
}

int usage()
{
    fprintf(
        stderr,
        "usage: simdev gsensor setup | remove | set X Y Z | impact SIZE [x|y|z] | noise AMPLITUDE SECONDS\n");
    return 2;
}

int run(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "setup") == 0) {
        if (sim_gsensor_setup() != 0) {
            fprintf(stderr, "simdev: cannot create the G-sensor attributes (is SIM_ROOT set?)\n");
            return 1;
        }
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "remove") == 0) {
        if (sim_gsensor_remove() != 0) {
            fprintf(stderr, "simdev: cannot remove the G-sensor (is SIM_ROOT set?)\n");
            return 1;
        }
        return 0;
    }
    if (argc == 5 && strcmp(argv[1], "set") == 0)
        return write_or_fail(counts(atol(argv[2])), counts(atol(argv[3])), counts(atol(argv[4])));
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "impact") == 0) {
        const int axis = argc == 4 ? argv[3][0] - 'x' : 0;
        if (axis < 0 || axis > 2)
            return usage();
        return impact(atol(argv[2]), axis);
    }
    if (argc == 4 && strcmp(argv[1], "noise") == 0)
        return noise(atol(argv[2]), atol(argv[3]));
    return usage();
}

}  // namespace

SIMDEV_COMMAND(gsensor, "gsensor",
               "setup | remove | set X Y Z | impact SIZE [x|y|z] | noise AMPLITUDE SECONDS", run);
