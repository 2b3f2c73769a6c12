// The card's volume: region geometry and live free-cluster counts from the
// file system's private requests on a read-only descriptor of the mount
// point, and the release request at shutdown.
#pragma once

#include "proto/card_geometry.h"

// Descriptor of the mount point, or -1.
int disk_volume_open(const char *root);
// Fills the geometry; 0, or -1 when the request fails.
int disk_volume_query(int fd, disk_part_geometry_t *out);
// Issues the release request and closes the descriptor.
void disk_volume_release(int fd);
