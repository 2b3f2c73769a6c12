// The shared-memory segments this program creates and clears for the
// recorder: the overlay record and the lane state.
#pragma once

#include "proto/shm_segments.h"

void *create_osd_shm();
void *create_lane_shm();
// The attached segments, null until created (or when creation failed).
void *osd_shm();
void *lane_shm();
