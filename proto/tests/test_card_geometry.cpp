// The card driver's region record: every field at its offset.
#include <gtest/gtest.h>

#include <cstring>

#include "proto/card_geometry.h"
#include "proto/wire.h"

namespace {

TEST(CardGeometry, RecordOffsets)
{
    uint8_t raw[DISK_GEOMETRY_BYTES];
    // Makes bytes 1, 8, 15, 22 and so on, so the cluster size is 0x160F0801 and neighbouring
    // fields get different values.
    for (size_t i = 0; i < sizeof raw; i++)
        raw[i] = static_cast<uint8_t>(i * 7 + 1);
    disk_part_geometry_t g{};
    disk_geometry_decode(raw, &g);
    EXPECT_EQ(g.cluster_size, wire_get_u32(raw + 0));
    for (int i = 0; i < DISK_REGIONS; i++) {
        EXPECT_EQ(g.region[i].reserved, wire_get_u32(raw + 4 + 16 * i)) << i;
        EXPECT_EQ(g.region[i].free_clusters, wire_get_u32(raw + 8 + 16 * i)) << i;
        EXPECT_EQ(g.region[i].first_cluster, wire_get_u32(raw + 12 + 16 * i)) << i;
        EXPECT_EQ(g.region[i].last_cluster, wire_get_u32(raw + 16 + 16 * i)) << i;
    }
    uint8_t back[DISK_GEOMETRY_BYTES];
    // The comparison below spans the whole record, so the encoder has to write every byte of it.
    disk_geometry_encode(&g, back);
    EXPECT_EQ(0, memcmp(raw, back, sizeof raw));
}

}  // namespace
