/*
 * Translates the geometry record between little-endian bytes and disk_part_geometry_t; decoder and
 * encoder walk one layout, a cluster size followed by DISK_REGIONS entries of four words, so each
 * reverses the other.
 */
#include "proto/card_geometry.h"

#include "proto/wire.h"

void disk_geometry_decode(const uint8_t raw[DISK_GEOMETRY_BYTES], disk_part_geometry_t *out)
{
    out->cluster_size = wire_get_u32(raw);  // 0: cluster size
    for (int i = 0; i < DISK_REGIONS; i++) {
        // Entries are 16 bytes apart after the 4-byte cluster size: region 1 starts at 20.
        const uint8_t *r = raw + 4 + 16 * i;
        out->region[i].reserved = wire_get_u32(r);           // 4 + 16i
        out->region[i].free_clusters = wire_get_u32(r + 4);  // 8 + 16i: free clusters
        out->region[i].first_cluster = wire_get_u32(r + 8);  // 12 + 16i: first cluster
        out->region[i].last_cluster = wire_get_u32(r + 12);  // 16 + 16i: last cluster
    }
}

void disk_geometry_encode(const disk_part_geometry_t *geometry, uint8_t raw[DISK_GEOMETRY_BYTES])
{
    wire_put_u32(raw, geometry->cluster_size);
    for (int i = 0; i < DISK_REGIONS; i++) {
        uint8_t *r = raw + 4 + 16 * i;
        wire_put_u32(r, geometry->region[i].reserved);
        wire_put_u32(r + 4, geometry->region[i].free_clusters);
        wire_put_u32(r + 8, geometry->region[i].first_cluster);
        wire_put_u32(r + 12, geometry->region[i].last_cluster);
    }
}
