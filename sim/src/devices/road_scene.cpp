// The front camera's road scene: asphalt under a brighter sky and two lane
// markings meeting at the vanishing point, drawn in perspective.  A drift
// moves the car sideways: the markings' feet slide across the bottom of the
// picture while the vanishing point stays, a fixed step each pushed frame,
// so a run is the same every time.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "switch_file.h"
#include "sim/capture_device.h"

namespace {

constexpr const char *ROAD_SWITCH = "/sim/camera_road";
constexpr const char *DRIFT_SWITCH = "/sim/camera_drift";
constexpr const char *DRIFT_FRAMES = "/sim/camera_drift_frames";

// Fractions of the picture.
constexpr double VANISH_X = 0.5, VANISH_Y = 100.0 / 240;
constexpr double FOOT_LEFT = 0.1, FOOT_RIGHT = 0.9;  // markings on the bottom row
constexpr double FOOT_WIDTH = 0.02;
constexpr double DRIFT_FULL = 0.2;              // how far the feet slide
constexpr double DRIFT_STEP = DRIFT_FULL / 16;  // per pushed frame: 1.6 s of road frames
constexpr uint8_t SKY = 170, ASPHALT = 70, PAINT = 230;

void fill_rows(uint8_t *y, int width, int from, int to, uint8_t luma)
{
    if (to > from)
        memset(y + static_cast<size_t>(from) * static_cast<size_t>(width), luma,
               static_cast<size_t>(to - from) * static_cast<size_t>(width));
}

// One marking whose centre on the bottom row is at foot (pixels).
void paint_marking(uint8_t *y, int width, int height, int horizon, double foot)
{
    const double vanish_x = VANISH_X * width, depth = height - VANISH_Y * height;
    for (int row = horizon; row < height; row++) {
        const double near = (row - VANISH_Y * height) / depth;  // 0 at the horizon, 1 at the bottom
        const double centre = vanish_x + (foot - vanish_x) * near;
        const double half = std::max(0.5, FOOT_WIDTH * width * near / 2);
        const int from = std::max(0, static_cast<int>(std::lround(centre - half)));
        const int to = std::min(width, static_cast<int>(std::lround(centre + half)));
        if (to > from)
            memset(y + static_cast<size_t>(row) * static_cast<size_t>(width) + from, PAINT,
                   static_cast<size_t>(to - from));
    }
}

}  // namespace

int sim_capture_set_road(bool on) { return switch_file_write(ROAD_SWITCH, on ? "on" : nullptr); }

bool sim_capture_road() { return switch_file_read(ROAD_SWITCH) == "on"; }

int sim_capture_set_drift(int direction)
{
    return switch_file_write(DRIFT_SWITCH, direction < 0 ? "left" : direction > 0 ? "right" : nullptr);
}

int sim_capture_drift()
{
    const std::string word = switch_file_read(DRIFT_SWITCH);
    return word == "left" ? -1 : word == "right" ? 1 : 0;
}

void sim_capture_count_drift_frames(int frames)
{
    switch_file_write(DRIFT_FRAMES, frames ? std::to_string(frames).c_str() : nullptr);
}

int sim_capture_drift_frames() { return std::atoi(switch_file_read(DRIFT_FRAMES).c_str()); }

double sim_road_drift_step(double offset, int direction)
{
    // Drifting left, the markings move right in the picture.
    const double target = -direction * DRIFT_FULL;
    return offset < target ? std::min(target, offset + DRIFT_STEP) : std::max(target, offset - DRIFT_STEP);
}

void sim_road_draw(uint8_t *i420, int width, int height, double offset)
{
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    const int horizon = static_cast<int>(std::lround(VANISH_Y * height));
    fill_rows(i420, width, 0, horizon, SKY);
    fill_rows(i420, width, horizon, height, ASPHALT);
    memset(i420 + luma, 128, luma / 2);  // no colour
    for (double foot : {FOOT_LEFT, FOOT_RIGHT})
        paint_marking(i420, width, height, horizon, (foot + offset) * width);
}
