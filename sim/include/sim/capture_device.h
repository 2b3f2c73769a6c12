// The simulated camera capture drivers (/dev/video0..3) and the SoC's
// display devices (/dev/fb0, /dev/overlay, /dev/composite).  Every request
// is kept as one text line ("video0 STREAMON", "fb0 0x2101 1", ...) so
// tests can compare what a path asked for.  While a main stream streams,
// its camera's picture (with the overlay burnt in) goes to the display mux
// at a few frames per second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

void sim_capture_attach();
void sim_display_attach();

// Request lines since the last clear, in order: the newest
// SIM_CAPTURE_REQUESTS_KEPT, so a board that runs for hours holds a bounded
// record.
constexpr size_t SIM_CAPTURE_REQUESTS_KEPT = 4096;
std::vector<std::string> sim_capture_requests();
void sim_capture_clear_requests();

// 1 streaming, 0 idle, 2 stopped.
int sim_capture_state(int stream);
// The last GPS (20 bytes) and G-sensor (12 bytes) blocks the stream was
// given; false when none yet.
bool sim_capture_frame_data(int stream, uint8_t gps[20], uint8_t gsensor[12]);
// The cameras show a still scene; with motion on, a block moves across the
// front picture.  The switch is the file $SIM_ROOT/sim/camera_motion ("on"),
// so another process (simdev camera motion on|off) can flip it.
int sim_capture_set_motion(bool on);
bool sim_capture_motion();
// With the road on, the front camera sees a road with two lane markings
// in perspective ($SIM_ROOT/sim/camera_road, "on"); a drift (-1 left, 1
// right, 0 none: $SIM_ROOT/sim/camera_drift) slides them sideways over
// 1.6 s of frames, as a car leaving its lane sees them, and back.
int sim_capture_set_road(bool on);
bool sim_capture_road();
int sim_capture_set_drift(int direction);
int sim_capture_drift();
// Road frames pushed since the drift began ($SIM_ROOT/sim/camera_drift_frames;
// 0 when not drifting), so a reaction to it counts in frames, whatever the
// machine's load.
void sim_capture_count_drift_frames(int frames);
int sim_capture_drift_frames();
// The drift's offset (a fraction of the width) one frame further.
double sim_road_drift_step(double offset, int direction);
// The road into an I420 frame, the markings' feet moved by offset x width.
void sim_road_draw(uint8_t *i420, int width, int height, double offset);
// The live picture of camera cam (0 front, 1 rear) into an I420 frame: the
// still scene with the camera's name, the push counter and the board's
// time (HH:MM:SS, UTC) drawn small, so the view visibly runs while the
// motion detector sees no motion.  With road_drift, the scene is the road
// with its markings that far off.
void sim_capture_draw_live(uint8_t *i420, int width, int height, int cam, uint64_t count, time_t now,
                           const double *road_drift = nullptr);
// Draws the stream's overlay pictures into an I420 frame of that size, as
// the capture driver does before the encoder sees the frame.
void sim_capture_burn_overlay(int stream, uint8_t *y, uint8_t *u, uint8_t *v, int width, int height);

// Frame buffer state: alpha blending on, level, colour key.
struct sim_fb_state_t {
    int alpha_on;
    int alpha_level;
    int colorkey[3];
    int composite_on;
};
sim_fb_state_t sim_display_fb_state();
