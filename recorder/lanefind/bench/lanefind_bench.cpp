// lanefind_bench: the lane detector's cost per 400 x 240 frame on the
// simulated road (a car drifting out of its lane and back), as a share of
// one core at the thread's pace (each analysed frame is followed by a
// 35 ms sleep).  A benchmark that prints, not a test.
//
// usage: lanefind_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lanefind/lanefind.detector.h"
#include "sim/capture_device.h"

namespace {

constexpr double THREAD_SLEEP_MS = 35;

void publish(const lane_info_t *) {}
void send(int32_t, int32_t, int32_t) {}

}  // namespace

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 600;
    auto img = std::make_unique<lanefind_image_t>();
    lanefind_build_tables(img.get(), 2.0, 3.14159 / 180);
    sys_config_t config{};
    config.ldws_mode = 2;
    config.gps_speed = 80;
    config.gps_fixed = 1;
    config.ldws_top = 130;
    config.ldws_bottom = 220;
    config.ldws_left = 120;
    config.ldws_right = 280;
    config.ldws_offset_x = config.ldws_offset_y = 5;
    lanefind_t lf;
    lanefind_init(&lf, img.get(), &config, {publish, send});
    lanefind_reset_axis(&lf, true);

    std::vector<uint8_t> picture(LANE_FRAME_BYTES);
    std::vector<double> cost_ms;
    double drift = 0;
    for (int i = 0; i < frames; i++) {
        // 4 s straight, 4 s drifting left, back, again.
        const int direction = (i / 40) % 4 == 1 ? -1 : 0;
        drift = sim_road_drift_step(drift, direction);
        sim_road_draw(picture.data(), LANE_IMAGE_WIDTH, LANE_IMAGE_HEIGHT, drift);
        const auto start = std::chrono::steady_clock::now();
        lanefind_process_frame(&lf, picture.data(), static_cast<uint32_t>(i * 100));
        cost_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(cost_ms.begin(), cost_ms.end());
    double sum = 0;
    for (double c : cost_ms)
        sum += c;
    const double mean = sum / frames, p99 = cost_ms[static_cast<size_t>(frames * 0.99)];
    printf("lane detector: %d frames of 400x240, mean %.2f ms, 99%% %.2f ms, max %.2f ms\n", frames, mean,
           p99, cost_ms.back());
    printf("share of one core at the thread's pace (cost / (cost + %.0f ms)): mean %.1f %%, 99%% %.1f %% "
           "(goal < 10 %%)\n",
           THREAD_SLEEP_MS, 100 * mean / (mean + THREAD_SLEEP_MS), 100 * p99 / (p99 + THREAD_SLEEP_MS));
    printf("share of the 25 ms and 35 ms periods: %.1f %% and %.1f %%\n", 100 * mean / 25, 100 * mean / 35);
    return 0;
}
