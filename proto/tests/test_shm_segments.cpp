// The shared-memory segments between dashui and vidrec: keys, sizes and
// the overlay record's fields.
#include <gtest/gtest.h>

#include "proto/shm_segments.h"

namespace {

TEST(ShmSegments, KeysSizesAndOverlayFields)
{
    struct {
        const char *name;
        size_t got;
        size_t expected;
    } const cases[] = {
        {"overlay key", OSD_SHM_KEY, 1577},   {"overlay size", OSD_SHM_SIZE, 36},
        {"speed", OSD_SHM_OFF_SPEED, 0},      {"text", OSD_SHM_OFF_TEXT, 4},
        {"text size", OSD_SHM_TEXT_SIZE, 32}, {"lane key", LANE_SHM_KEY, 1588},
        {"lane size", LANE_INFO_SIZE, 372},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
    EXPECT_EQ(OSD_SHM_OFF_TEXT + OSD_SHM_TEXT_SIZE, OSD_SHM_SIZE) << "the text fills the record";
}

}  // namespace
