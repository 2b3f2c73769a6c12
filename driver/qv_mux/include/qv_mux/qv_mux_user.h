// User-space build of the display mux: the module's core on a software
// display controller, scaler and 2D engine, with the entries of
// /dev/qv_mux, /dev/fbrefresh and /proc/mux_message as calls.  Used by the
// simulated board and by the tests.
#pragma once

#include "qv_mux/qv_mux_abi.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct mux_dev;

namespace qv_mux {

class HostSoc;
class UserOs;

enum class Build { B720, B1080 };

struct Options {
    int lcd_width = 800;
    int lcd_height = 480;
    int cvbs_gui = 0;
    Build build = Build::B1080;
    bool real_time = false;  // real sleeps and a 60 Hz vsync clock
};

class QvMux {
public:
    explicit QvMux(const Options &opt);
    ~QvMux();
    QvMux(const QvMux &) = delete;
    QvMux &operator=(const QvMux &) = delete;

    int load();   // 0 or a negative errno; threads not started
    int start();  // both threads and the timer
    void unload();
    bool loaded() const { return loaded_; }

    // Device entries; user pointers are plain host pointers.
    void open_mux();
    long ioctl(unsigned int cmd, void *arg);
    void *mmap(size_t len, int *err);
    void open_fbrefresh();
    long fbrefresh_write(size_t len);
    long fbrefresh_ioctl(unsigned int cmd);
    long proc_read(char *buf, size_t len, long long *pos);
    long proc_write(const char *buf, size_t len);

    // Capture and decoder side: a YUV 4:2:0 planar picture handed to the
    // frame hook as the SoC driver would (channel 2/3 live, 0/1 playback).
    bool push_frame(int channel, const uint8_t *yuv420, int width, int height);
    bool push_record(const mux_frame_t &frame);
    // The capture driver's still request: its picture of a channel copied
    // into that channel's still-image buffer as the module's snapshot copy
    // does (crop and size as set, done bit on success).
    bool push_still(int channel, const uint8_t *yuv420, int width, int height);

    // What the LCD shows, as RGB24 in the panel's landscape orientation.
    bool lcd_picture(std::vector<uint8_t> &rgb, int &width, int &height);
    // A GUI buffer (RGB565) of the reserved GUI area: 0 shown, 1 drawing, 2 window source.
    uint8_t *gui_buffer(int index, size_t *len);

    // Receives every kernel log line with its level (3 error, 6 info).
    void set_log_sink(std::function<void(int, const std::string &)> sink);

    // Step functions, for tests that run the threads by hand.
    void queueing_pass();
    void display_pass();
    void timer_tick();

    mux_dev &dev() { return *dev_; }
    HostSoc &soc() { return *soc_; }
    UserOs &os() { return *os_; }

private:
    // Capture buffers per channel; a buffer is reused only once no queued
    // or current record points at it.
    struct Ring {
        int width = 0, height = 0, next = 0;
        uint32_t buf[12] = {};
    };
    void stop_threads();
    // The picture into the channel's next free capture buffer.
    bool stage_frame(int channel, const uint8_t *yuv420, int width, int height, mux_frame_t *f);
    uint32_t next_free(int channel);

    Options opt_;
    std::unique_ptr<HostSoc> soc_;
    std::unique_ptr<UserOs> os_;
    std::unique_ptr<mux_dev> dev_;
    bool loaded_ = false;
    std::atomic<bool> stop_{false};
    std::thread queueing_, display_, timer_;
    Ring rings_[4];
};

}  // namespace qv_mux
