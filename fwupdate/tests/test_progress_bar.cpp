// The upgrade bar's width and time-out at the ticks of a 120 s bar.
#include <gtest/gtest.h>

#include "popup/progress_bar.h"

namespace {

// Checks the bar's width and its end as pure functions of the tick, with no clock or screen
// involved.
TEST(ProgressBar, WidthAndTimeOutByTick)
{
    constexpr int kTotal = 120 * BAR_TICKS_PER_SECOND;
    // The widths fit tick * 580 / 1200 rounded down, held between 2 and 583. Tick 7 gives 3.38, so
    // 3; tick 1207 gives 583.4, so 583, the first width that counts as done.
    struct Case {
        int tick;
        int width;
        bool done;
    } cases[] = {
        {0, 2, false},      {1, 2, false},      {6, 2, false},      {7, 3, false},
        {1000, 483, false}, {1200, 580, false}, {1201, 580, false}, {1205, 582, false},
        {1206, 582, false}, {1207, 583, true},  {5000, 583, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bar_width(c.tick, kTotal), c.width) << "tick " << c.tick;
        EXPECT_EQ(bar_done(bar_width(c.tick, kTotal)), c.done) << "tick " << c.tick;
    }
    EXPECT_EQ(bar_width(3, 0), BAR_MAX_WIDTH) << "a bar of no time is full at once";
}

}  // namespace
