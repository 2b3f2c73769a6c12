// The hand-over of sensor data to the capture layer, which stamps it into
// every frame header.  The last values handed over are also kept here.
#pragma once

struct gps_info_t;

void gps_hand_to_capture(const gps_info_t *info);
void gsensor_hand_to_capture(float x, float y, float z);

// Copies of the last hand-over; 0 while nothing was handed over.
int capture_link_last_gps(gps_info_t *out);
int capture_link_last_gsensor(float out[3]);
void capture_link_forget(void);
