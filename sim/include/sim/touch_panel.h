// The simulated touch panel.  A finger at screen position (x, y) is
// reported as raw coordinates x * SX + OX and y * SY + OY, rounded, as an
// uncalibrated panel does; without a distortion the panel reports the
// finger's position.  The distortion is the file $SIM_ROOT/sim/touch_distort
// ("SX SY OX OY"), so simdev in another process can change it while the
// board runs.
#pragma once

struct sim_touch_distortion {
    double sx = 1, sy = 1;  // scale of x and y
    double ox = 0, oy = 0;  // offset of x and y, in pixels
};

// Sets the distortion, or removes it when d is null: 0, or -1 (errno set;
// EINVAL for a scale or offset that is not finite, or a scale of 0).
int sim_touch_set_distortion(const sim_touch_distortion *d);

// The distortion in force: false when there is none, or when the file
// does not hold four usable numbers (then said once on stderr).
bool sim_touch_get_distortion(sim_touch_distortion *out);

// The raw report of a finger at (x, y), in place; the panel's coordinates
// are 16-bit, so reports beyond that range stop at its edge.
void sim_touch_report(int *x, int *y);
