// Cost of the playback video reader per frame, as a share of the frame
// interval: a minute of two-camera recording written by the recorder's AVI
// writer (and the same units as a raw stream file) read frame by frame
// from the page cache, as the reader does before each hand-over.  A
// program that prints, not a test.
//   playback_bench [SECONDS]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "playback/playback.avi_frames.h"
#include "playback/playback.stream_file.h"
#include "playback/tests/playback_fixture.h"

namespace {

constexpr double FRAME_INTERVAL_MS = 1000.0 / 30;
constexpr int ROUNDS = 5;
constexpr size_t AREA = 524288;

// The units of a recording: front and rear at 30 fps, an I-frame a second
// (sizes of a 720p stream at about 5 Mbit/s), audio with every third frame.
std::vector<test_unit> units(int seconds)
{
    std::vector<test_unit> out;
    for (int n = 0; n < seconds * 30; n++) {
        const bool key = n % 30 == 0;
        const int64_t ms = 100000 + n * 100 / 3;
        out.push_back(make_unit(0, ms, key, key ? 120000 : 20000, n % 3 == 0 ? 4096 : 0, 30, n % 30));
        out.push_back(make_unit(1, ms + 5, key, key ? 60000 : 10000, 0, 30, n % 30));
    }
    return out;
}

void write_avi(const char *path, const std::vector<test_unit> &all)
{
    avi_context_t *avi = avi_create_file(path);
    avi_set_video0(avi, 1280, 720, 30.0, "H264");
    avi_set_video1(avi, 1280, 720, 30.0, "H264");
    avi_set_audio(avi, 1, 22050, 16, 1);
    avi_set_text(avi, 0);
    for (const test_unit &u : all)
        write_recording_unit(avi, u);
    avi_close_file(avi);
}

void report(const char *what, int frames, double seconds)
{
    const double us = seconds * 1e6 / frames;
    printf("%-28s %6d frames  %8.1f us per frame  %6.3f %% of the %.1f ms frame interval\n", what, frames, us,
           us / 10.0 / FRAME_INTERVAL_MS, FRAME_INTERVAL_MS);
}

template <typename F>
double best_of(F &&read_all, int *frames)
{
    double best = 1e9;
    for (int r = 0; r < ROUNDS; r++) {
        const auto t0 = std::chrono::steady_clock::now();
        *frames = read_all();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? atoi(argv[1]) : 60;
    char pattern[] = "/tmp/playback-bench-XXXXXX";
    if (seconds <= 0 || !mkdtemp(pattern) || platform_select("sim") != 0)
        return 1;
    const std::string root = pattern;
    setenv("SIM_ROOT", root.c_str(), 1);
    std::filesystem::create_directories(root + "/mnt/SD0/Drive");
    const std::vector<test_unit> all = units(seconds);
    const char *avi_path = "/mnt/SD0/Drive/bench.avi";
    write_avi(avi_path, all);
    avi_context_t *avi = avi_open_file(avi_path, 0, 0);
    if (!avi)
        return 1;
    char video_tag[2][5];
    memcpy(video_tag[0], avi->video[0].tag, 5);
    memcpy(video_tag[1], avi->video[1].tag, 5);
    char text_tag[5];
    memcpy(text_tag, avi->text.tag[0], 5);
    avi_free_context(avi);

    std::vector<uint8_t> area(AREA);
    int frames = 0;
    for (int channel = 0; channel < 2; channel++) {
        const double t = best_of(
            [&] {
                FILE *f = plat_fopen(avi_path, "rb");
                fseeko(f, AVI_HEADER_BYTES, SEEK_SET);
                std::atomic<int32_t> key{0};
                float skipped = 0;
                int n = 0;
                while (avi_read_video_frame(f, video_tag, text_tag, channel, key, area.data(), AREA,
                                            &skipped) > 0)
                    n++;
                fclose(f);
                return n;
            },
            &frames);
        report(channel ? "AVI reader, rear camera" : "AVI reader, front camera", frames, t);
    }

    raw_file raw;
    for (const test_unit &u : all)
        raw.add(u);
    const std::vector<uint8_t> bytes = raw.finish();
    write_bytes(root + "/mnt/SD0/Drive/bench.str", bytes);
    const double t = best_of(
        [&] {
            const int fd = pb_open_stream_file("/mnt/SD0/Drive/bench.str");
            std::atomic<int32_t> key{0};
            int n = 0;
            while (pb_read_video_record(fd, static_cast<int64_t>(bytes.size()), area.data(), AREA, 0, key) >
                   0)
                n++;
            plat_close(fd);
            return n;
        },
        &frames);
    report("raw stream reader, front", frames, t);
    std::filesystem::remove_all(root);
    return 0;
}
