// Line finder half of the lane image analysis: edge point collection, the
// progressive probabilistic Hough search and the judging of each segment.
// Used by lanefind.image.cpp only.
#pragma once

#include "lanefind/lanefind.image.h"

// Collects the left and then the right edge points of the ROI and searches
// each collection; returns the number of accepted lines.
int lanefind_find_lines(lanefind_image_t *img, lane_info_t *info, const lanefind_mode_t &mode);

// Judges one segment (p0 the forward end of the walk, p1 the backward end);
// on acceptance fills line and counts it in info.
bool lanefind_judge_segment(lane_info_t *info, const lanefind_mode_t &mode, lane_point_t p0, lane_point_t p1,
                            lane_line_t *line);
