// The card file system driver's region record: what request 0x80017213 on
// a descriptor of the mount point fills (a cluster size and seven regions
// {reserved, free, first, last cluster} in the order CFT, NOR, PRK, LAP,
// EVT, KEP, USR), and the driver's other private requests.  The recorder
// manages the regions; dashui reads the keep region's size.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned long DISK_IOCTL_GET_GEOMETRY = 0x80017213;
constexpr unsigned long DISK_IOCTL_CLEAR_STATE = 0x80017215;
constexpr unsigned long DISK_IOCTL_RELEASE = 0x80017216;
constexpr size_t DISK_GEOMETRY_BYTES = 116;

enum disk_region_t {
    DISK_REGION_CFT,
    DISK_REGION_NOR,
    DISK_REGION_PRK,
    DISK_REGION_LAP,
    DISK_REGION_EVT,
    DISK_REGION_KEP,
    DISK_REGION_USR,
    DISK_REGIONS
};

struct disk_region_geometry_t {
    uint32_t reserved;  // not used by the programs
    uint32_t free_clusters;
    uint32_t first_cluster;
    uint32_t last_cluster;
};

struct disk_part_geometry_t {
    uint32_t cluster_size;
    disk_region_geometry_t region[DISK_REGIONS];
};

void disk_geometry_decode(const uint8_t raw[DISK_GEOMETRY_BYTES], disk_part_geometry_t *out);
void disk_geometry_encode(const disk_part_geometry_t *geometry, uint8_t raw[DISK_GEOMETRY_BYTES]);
