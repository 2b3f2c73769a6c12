#include "sim/touch_panel.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "sim/sim_root.h"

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
    return raw < INT16_MIN ? INT16_MIN : raw > INT16_MAX ? INT16_MAX : int(raw);
}

}  // namespace

int sim_touch_set_distortion(const sim_touch_distortion *d)
{
    char path[512];
    if (sim_map_path(DISTORT_FILE, path, sizeof path) != 0)
        return -1;
    if (!d)
        return unlink(path) == 0 || errno == ENOENT ? 0 : -1;
    if (!usable(*d)) {
        errno = EINVAL;
        return -1;
    }
    FILE *f = fopen(path, "w");
    if (!f)
        return -1;
    const bool written = fprintf(f, "%.17g %.17g %.17g %.17g\n", d->sx, d->sy, d->ox, d->oy) > 0;
    return fclose(f) == 0 && written ? 0 : -1;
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
