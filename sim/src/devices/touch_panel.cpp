/*
 * Applies a scale and an offset to each axis of a touch position. The four numbers live in a file
 * that is read again for every report, so a change takes effect at the next touch. When the file
 * is missing or unusable, the position passes through unchanged.
 */
#include "sim/touch_panel.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "sim/sim_root.h"
#include "switch_file.h"

namespace {

constexpr const char *DISTORT_FILE = "/sim/touch_distort";

bool usable(const sim_touch_distortion &d)
{
    return std::isfinite(d.sx) && std::isfinite(d.sy) && std::isfinite(d.ox) && std::isfinite(d.oy) &&
           d.sx != 0 && d.sy != 0;
}

int to_panel(double finger, double scale, double offset)
{
    const double raw = std::round(finger * scale + offset);
    // Clamped while still a double, since casting an out-of-range double to int is undefined. With
    // scale 2 and offset -10, finger 100 gives 190, and 20000 gives 39990, cut to 32767.
    return raw < INT16_MIN ? INT16_MIN : raw > INT16_MAX ? INT16_MAX : int(raw);
}

}  // namespace

int sim_touch_set_distortion(const sim_touch_distortion *d)
{
    if (!d)
        return switch_file_write(DISTORT_FILE, nullptr);
    if (!usable(*d)) {
        errno = EINVAL;
        return -1;
    }
    char text[128];
    // Seventeen significant digits carry a double through text and back unchanged.
    snprintf(text, sizeof text, "%.17g %.17g %.17g %.17g\n", d->sx, d->sy, d->ox, d->oy);
    return switch_file_write(DISTORT_FILE, text);
}

bool sim_touch_get_distortion(sim_touch_distortion *out)
{
    char path[512];
    if (sim_map_path(DISTORT_FILE, path, sizeof path) != 0)
        return false;
    FILE *f = fopen(path, "r");
    if (!f)
        return false;
    sim_touch_distortion d;
    const bool read = fscanf(f, "%lf %lf %lf %lf", &d.sx, &d.sy, &d.ox, &d.oy) == 4;
    fclose(f);
    if (!read || !usable(d)) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            fprintf(stderr,
                    "sim: %s does not hold \"SX SY OX OY\" (non-zero scales): the panel is not distorted\n",
                    path);
        return false;
    }
    *out = d;
    return true;
}

void sim_touch_report(int *x, int *y)
{
    sim_touch_distortion d;
    if (!sim_touch_get_distortion(&d))
        return;
    *x = to_panel(*x, d.sx, d.ox);
    *y = to_panel(*y, d.sy, d.oy);
}
