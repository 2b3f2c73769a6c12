// Inside the simulated video unit: the stream sources and the encoder's
// producer, shared by the device files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One encoder stream as request 10 (or 38) configured it.
struct vpu_stream_setup_t {
    int ch;
    int width;
    int height;
    int fps;
    int bitrate;  // kbit/s
    int gop;
};

// Produces the video payload (Annex B) of one stream, frame after frame.
class vpu_frame_source {
public:
    virtual ~vpu_frame_source() = default;
    // Encodes the next frame; key = an I-frame with SPS and PPS first.
    // False when no frame could be made.
    virtual bool next(uint64_t frame, bool key, std::vector<uint8_t> &out) = 0;
};

std::unique_ptr<vpu_frame_source> vpu_payload_source(const vpu_stream_setup_t &setup);
// Null when the codec cannot be opened for the setup.
std::unique_ptr<vpu_frame_source> vpu_h264_source(const vpu_stream_setup_t &setup, const std::string &name);

// Test picture of a channel: I420 planes, a moving pattern with the
// channel name, frame counter and time drawn in.  The scene (bars and a
// sweeping box) and the labels (scale pixels per font dot) can be drawn
// on their own.
void vpu_draw_test_scene(uint8_t *y, uint8_t *u, uint8_t *v, int width, int height, uint64_t frame);
void vpu_draw_test_labels(uint8_t *y, uint8_t *u, uint8_t *v, int width, int height, int scale,
                          const char *name, uint64_t frame, const char *clock_text);
void vpu_draw_test_picture(uint8_t *y, uint8_t *u, uint8_t *v, int width, int height, const char *name,
                           uint64_t frame, const char *clock_text);
