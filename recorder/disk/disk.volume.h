// The card's volume: region geometry and live free-cluster counts from the
// file system's private requests on a read-only descriptor of the mount
// point, and the release request at shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned long DISK_IOCTL_GET_GEOMETRY = 0x80017213;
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
    uint32_t reserved;  // not used by the recorder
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

// Descriptor of the mount point, or -1.
int disk_volume_open(const char *root);
// Fills the geometry; 0, or -1 when the request fails.
int disk_volume_query(int fd, disk_part_geometry_t *out);
// Issues the release request and closes the descriptor.
void disk_volume_release(int fd);
