// Lane state shared by the line finder and the lane departure detector: the
// record published to the GUI's calibration screen (its layout is the
// shared one) and the size of the lane image.
#pragma once

#include "proto/lane_info.h"

constexpr int LANE_IMAGE_WIDTH = 400;
constexpr int LANE_IMAGE_HEIGHT = 240;
