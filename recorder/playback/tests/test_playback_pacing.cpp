// The video reader's sleep tables: the skip delay after frames passed over
// and the first-frame delay of each stream.
#include <gtest/gtest.h>

#include "playback/playback.pacing.h"

namespace {

TEST(Pacing, SkipDelayTable)
{
    // The delay is in whole milliseconds with the fraction cut off: 23 x 33.37 = 767.51 gives 767.
    // Depending on the frame time and the flag, the expected value is the skipped frames plus a
    // fixed extra, the skipped frames alone (3 x 40 = 120), a single frame time, or 0.
    struct skip_case {
        int channel;
        float msec;
        int flag;
        float skipped;
        int sleep;
    } cases[] = {
        {0, 33.37f, 0, 3, 767},  // (3 + 20) x 33.37
        {0, 33.37f, 1, 2, 734},  {0, 40.0f, 0, 3, 120},  {0, 41.5f, 0, 2, 83},
        {0, 40.0f, 1, 3, 0},     {0, 66.7f, 0, 2, 2134},  // (2 + 30) x 66.7
        {0, 67.0f, 1, 2, 1809},                           // (2 + 25) x 67
        {0, 50.0f, 1, 9, 50},    {0, 51.2f, 0, 2, 51},   {0, 100.0f, 0, 5, 0},
        {1, 33.37f, 0, 1, 700},  {1, 66.7f, 1, 2, 1467},  // (2 + 20) x 66.7
        {1, 66.7f, 0, 2, 1800},                           // (2 + 25) x 66.7
        {1, 66.7f, -1, 2, 1800}, {1, 40.0f, 0, 3, 0},    {1, 50.5f, 1, 4, 50},
    };
    for (const skip_case &c : cases)
        EXPECT_EQ(playback_skip_delay_ms(c.channel, c.msec, c.flag, c.skipped), c.sleep)
            << c.channel << " " << c.msec << " flag " << c.flag << " skipped " << c.skipped;
}

TEST(Pacing, FirstFrameDelayTable)
{
    // A start of -1 means that there is nothing left to wait for on that channel. Sums such as 33
    // + 66 are written out because each part is cut to whole milliseconds on its own: 33.4 + 66.7
    // taken together would give 100, not 99.
    struct first_case {
        const char *name;
        int channels;
        int channel;
        float start[2];
        float msec[2];
        int sleep;
    } cases[] = {
        {"one channel, start 0", 1, 0, {0, -1}, {40, 0}, 40},
        {"one channel, start 3 at 30 fps", 1, 0, {3, -1}, {33.4f, 0}, 100},
        {"one channel, start 3 at 25 fps", 1, 0, {3, -1}, {40, 0}, 40},
        {"one channel, consumed", 1, 0, {-1, -1}, {40, 0}, 0},
        {"front 0 at 30 fps, rear 0 at 15 fps", 2, 0, {0, 0}, {33.4f, 66.7f}, 33 + 66},
        {"front 0 at 20 fps, rear 0 at 20 fps", 2, 0, {0, 0}, {50, 50}, 0},
        {"front 2 at 25 fps, rear 4", 2, 0, {2, 4}, {40, 66.7f}, 160 + 200},
        {"front 2 at 15 fps", 2, 0, {2, -1}, {66.7f, 66.7f}, 66},
        {"front 5 at 30 fps", 2, 0, {5, -1}, {33.4f, 33.4f}, 167},
        {"front 5 at 20 fps", 2, 0, {5, -1}, {50, 50}, 50},
        {"rear 0 at 30 fps, front 0 at 30 fps", 2, 1, {0, 0}, {33.4f, 33.4f}, 33 + 33},
        {"rear 0 at 15 fps, front 0 at 15 fps", 2, 1, {0, 0}, {66.7f, 66.7f}, 0},
        {"rear 2 at 30 fps, front 1", 2, 1, {1, 2}, {40, 33.4f}, 133 + 200},
        {"rear 2 at 15 fps", 2, 1, {-1, 2}, {40, 66.7f}, 66},
        {"rear 7 at 30 fps", 2, 1, {-1, 7}, {40, 33.4f}, 233},
        {"rear 7 at 25 fps", 2, 1, {-1, 7}, {40, 40}, 40},
    };
    for (const first_case &c : cases) {
        // The function writes to the start values, so it gets a copy and the table stays
        // unchanged.
        float start[2] = {c.start[0], c.start[1]};
        EXPECT_EQ(playback_first_frame_delay_ms(c.channels, c.channel, start, c.msec), c.sleep) << c.name;
        const bool other_used = c.channels == 2;
        // Comparing floats exactly is fine here, as -1 has an exact representation.
        EXPECT_EQ(start[c.channel], -1.0f) << c.name << ": consumed";
        if (other_used) {
            // With two channels, one call uses up both start values, whichever channel asked. With
            // one channel the second entry was -1 from the outset and is not checked.
            EXPECT_EQ(start[1 - c.channel], -1.0f) << c.name << ": the other consumed";
        }
        // The same array goes in again, now with its values used up, so the delay is paid only
        // once.
        EXPECT_EQ(playback_first_frame_delay_ms(c.channels, c.channel, start, c.msec), 0)
            << c.name << ": once";
    }
}

}  // namespace
