// The still-image area of the display mux as the recorder maps it.
#include <gtest/gtest.h>

#include "proto/mux_still.h"

namespace {

TEST(MuxStill, TheMapHoldsBothChannelsOfThe1080Build)
{
    EXPECT_EQ(QV_MUX_MAP_SIZE, 0x7E9000u);
    EXPECT_EQ(MUX_STILL_OFFSET(0), 0u);
    EXPECT_EQ(MUX_STILL_OFFSET(1) + MUX_STILL_BUF_1080, QV_MUX_MAP_SIZE);
}

}  // namespace
