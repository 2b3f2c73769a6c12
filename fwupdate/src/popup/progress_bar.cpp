/*
 * Turns a tick into a clamped bar width: of 600 ticks, tick 100 gives 96 px and tick 700 stops at
 * 583.
 */
#include "popup/progress_bar.h"

int bar_width(int tick, int totalTicks)
{
    if (totalTicks <= 0)
        return BAR_MAX_WIDTH;
    auto width = static_cast<long long>(double(BAR_FULL_WIDTH) / totalTicks * tick);
    if (width < BAR_MIN_WIDTH)
        return BAR_MIN_WIDTH;
    return width > BAR_MAX_WIDTH ? BAR_MAX_WIDTH : int(width);
}

bool bar_done(int width) { return width > BAR_DONE_ABOVE; }
