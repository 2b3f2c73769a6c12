// The simulated LCD picture file's header: every field at its offset.
#include <gtest/gtest.h>

#include <cstring>

#include "proto/lcd_picture.h"

namespace {

// Holds the picture file's layout constants to literal numbers, so a changed offset, size or path
// fails here.
TEST(LcdPictureFile, EveryHeaderFieldAtItsOffset)
{
    struct {
        const char *name;
        size_t offset;
        size_t expected;
    } const cases[] = {
        {"magic", SIM_LCD_OFF_MAGIC, 0},   {"sequence", SIM_LCD_OFF_SEQUENCE, 4},
        {"width", SIM_LCD_OFF_WIDTH, 8},   {"height", SIM_LCD_OFF_HEIGHT, 12},
        {"rows", SIM_LCD_HEADER_SIZE, 16},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.offset, c.expected) << c.name;
    EXPECT_EQ(memcmp(SIM_LCD_MAGIC, "LCD1", 4), 0);
    // The magic is four characters with no terminating null, hence memcmp above instead of a
    // string comparison.
    EXPECT_EQ(sizeof SIM_LCD_MAGIC, 4u);
    EXPECT_EQ(SIM_LCD_FILE_SIZE, 16u + 800u * 480u * 3u);
    EXPECT_STREQ(SIM_LCD_PICTURE_PATH, "/sim/lcd.rgb");
}

}  // namespace
