// The camera capture streams (/dev/video0..3: front, rear, front
// sub-stream, rear sub-stream) and what the rest of the recorder hands to
// the capture drivers: the overlay picture, GPS and G-sensor data that the
// drivers stamp into every frame header.  Results are 0 unless stated.
#pragma once

#include <cstdint>

#include "hal/velko/hal_encoder.h"

// Copies the table and the count; the first call also opens the four
// streams and the display devices and prepares the outputs (-1 when one
// cannot be opened).
int hal_capture_init(int camera_count, const encoder_param_t table[ENCODER_PARAM_ROWS]);
int hal_capture_start(int stream);
int hal_capture_stop(int stream);
int hal_capture_stop_all(void);
int hal_capture_close_all(void);
// 1 once a device the recorder cannot run without failed: a capture,
// frame buffer, overlay, composite or mux device that cannot be opened, the
// mux still-image area that cannot be mapped, a refused buffer request or a
// refused stream-off.  The call that met it logged it and returned -1; the
// recorder's start-up and control loop then end the process with status 1.
int hal_capture_failed(void);
// 1 while the stream is streaming (the audio gate uses stream 0).
int hal_capture_is_streaming(int stream);
int hal_capture_set_camera_frame(int stream, int src_width, int src_height, int width, int height);
// Overlay slot type 0..3 of the given stream; -1 for another type.
int hal_capture_set_overlay_stream(int stream, int on, int type, int x, int y, int width, int height,
                                   const uint8_t *picture);
// Stream 0, the one the overlay line goes to.
int hal_capture_set_overlay(int on, int type, int x, int y, int width, int height, const uint8_t *picture);
// A GPS fix as the GPS receiver holds it.
struct capture_gps_fix_t {
    uint8_t dir_lati;
    uint8_t dir_long;
    uint8_t reserved;  // the byte after the seconds of the fix
    float speed;       // km/h
    float lati;
    float longi;
    uint8_t year;   // year - 2000
    uint8_t month;  // 0-based
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};
// -1 when the lock is busy (the reading is dropped) or fix is null.
int hal_capture_set_gps_info(const capture_gps_fix_t *fix);
// Skipped while the lock is busy.
void hal_capture_set_gsensor_info(float x, float y, float z);
int hal_capture_set_debug(int value);
int hal_capture_command_d1(void);
int hal_capture_command_db(void);
// 0 when the stream reports a size, -1 when both are zero.
int hal_capture_isconnected_camera(int stream, int *width, int *height);

// The display mux descriptor and its mapped still-image area, for the
// lane, motion and snapshot modules; -1 / null until opened.
int hal_capture_mux_fd(void);
uint8_t *hal_capture_mux_map(void);
