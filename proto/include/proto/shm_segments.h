// The shared-memory segments dashui creates for vidrec: the overlay record
// (GPS speed from vidrec, status text from dashui) and the lane state the
// lane departure detector publishes for the calibration screen.
#pragma once

#include <cstddef>

constexpr int OSD_SHM_KEY = 1577;
constexpr size_t OSD_SHM_SIZE = 36;
constexpr size_t OSD_SHM_OFF_SPEED = 0;  // int32 km/h, written by vidrec
constexpr size_t OSD_SHM_OFF_TEXT = 4;   // NUL-terminated, written by dashui
constexpr size_t OSD_SHM_TEXT_SIZE = 32;

constexpr int LANE_SHM_KEY = 1588;
constexpr size_t LANE_INFO_SIZE = 372;  // little-endian int32 fields
