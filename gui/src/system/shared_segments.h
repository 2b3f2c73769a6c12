// The shared-memory segments this program creates and clears for the
// recorder: the overlay record (1577) and the lane state (1588).
#pragma once

#include <cstddef>

constexpr int OSD_SHM_KEY = 1577;
constexpr size_t OSD_SHM_SIZE = 36;  // int32 speed, char text[32]
constexpr int LANE_SHM_KEY = 1588;
constexpr size_t LANE_INFO_SIZE = 372;

void *create_osd_shm();
void *create_lane_shm();
// The attached segments, null until created (or when creation failed).
void *osd_shm();
void *lane_shm();
