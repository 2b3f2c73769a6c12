// /dev/video0..3 of the simulated board: the V4L2 requests the recorder
// makes, its private controls (overlay slots, GPS and G-sensor blocks,
// frame rectangle, debug and commands), the switch that lets the simulated
// encoder see frames, and the live picture pushed into the display mux.
#include <linux/videodev2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "switch_file.h"
#include "capture_sim.h"
#include "proto/capture_abi.h"
#include "qv_mux/qv_mux_abi.h"
#include "sim/capture_device.h"
#include "sim/qv_mux_device.h"
#include "sim/sim_clock.h"
#include "sim/sim_root.h"
#include "sim/sim_device.h"
#include "sim/vpu_device.h"
#include "vpu_sim.h"

namespace {

// Together these bound an overlay picture to 1920 * 1080 * 3 / 2 = 3110400 bytes, so the size
// arithmetic on slots stays within int.
constexpr int MAX_OVERLAY_W = 1920;
constexpr int MAX_OVERLAY_H = 1080;
constexpr int GRANTED_BUFFERS = 14;
constexpr auto PUSH_PERIOD = std::chrono::milliseconds(200);
// The lane detector analyses every frame it gets: the road runs faster.
constexpr auto ROAD_PUSH_PERIOD = std::chrono::milliseconds(100);
constexpr const char *MOTION_SWITCH = "/sim/camera_motion";
constexpr int MOVER_STEPS = 8;  // pushes for one crossing of the picture
// Small labels: their changing digits stay below what the motion detector
// counts as a moving region.
constexpr int LIVE_LABEL_SCALE = 2;

// One overlay as last set by the recorder. The picture holds width * height * 3 / 2 bytes, the Y
// plane and then quarter-size U and V, or is empty when the record's size or pointer was refused.
struct overlay_slot_t {
    bool on = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> picture;
};

// What the board remembers of one video node. It belongs to the node and not to an open handle,
// and is read and written under the board's lock.
struct stream_t {
    // 0 until the first STREAMON, 1 while streaming, 2 after a STREAMOFF.
    int state = 0;
    int width = 1280, height = 720;
    // Granted by REQBUFS; while it is 0 every QUERYBUF and QBUF index is refused.
    uint32_t buffers = 0;
    // Set by the first GPS or G-sensor request, whichever comes first, and not cleared afterwards.
    bool has_data = false;
    uint8_t gps[CAPTURE_GPS_SIZE] = {};
    uint8_t gsensor[CAPTURE_GSENSOR_SIZE] = {};
    overlay_slot_t overlay[4];
};

// The lock guards the streams and the start of the pusher thread. It is not recursive, so a
// function that takes it must not be called with it held.
struct capture_board_t {
    std::mutex lock;
    stream_t streams[CAPTURE_STREAMS];
    std::thread pusher;
    // True from the STREAMON that starts the pusher until that thread decides to return; both
    // changes happen under the lock.
    std::atomic<bool> pushing{false};
    // Atomic because the exit handler sets it, and the pusher polls it between cameras, without
    // the lock.
    std::atomic<bool> ending{false};
};

capture_board_t &board()
{
    static capture_board_t *b = new capture_board_t;  // device state lives as long as the process
    return *b;
}

// The handle carries only the stream number, so several opens of one node share the same stream_t.
struct open_stream_t {
    int stream;
};

int stream_of(void *handle) { return static_cast<open_stream_t *>(handle)->stream; }

// Takes its own copy of the picture, so later drawing does not depend on the recorder's buffer.
void copy_overlay(overlay_slot_t &slot, const uint8_t *record)
{
    capture_overlay_t o{};
    capture_overlay_decode(record, &o);
    slot.on = o.on != 0;
    slot.x = o.x;
    slot.y = o.y;
    // Checked before the sizes are multiplied; a refused size leaves the slot with an empty
    // picture, which sim_capture_burn_overlay skips even when the slot is on.
    bool size_ok = o.width > 0 && o.height > 0 && o.width <= MAX_OVERLAY_W && o.height <= MAX_OVERLAY_H;
    slot.width = size_ok ? o.width : 0;
    slot.height = size_ok ? o.height : 0;
    if (size_ok && o.picture)
        slot.picture.assign(o.picture, o.picture + o.width * o.height * 3 / 2);
    else
        slot.picture.clear();
}

// The record has the byte count at offset 4 and the payload pointer at offset 8. A null payload or
// a count other than the block's exact size leaves the earlier block in place.
void copy_data(uint8_t *out, size_t size, const uint8_t *record)
{
    int32_t bytes = 0;
    wire_get(record + 4, bytes);
    const uint8_t *payload = wire_get_ptr(record + 8);
    if (payload && bytes == static_cast<int32_t>(size))
        memcpy(out, payload, size);
}

// Declared ahead because set_streaming starts it as a thread.
void push_live_frames();

// The pusher ends before the process's other devices go away.
void stop_pusher_at_exit()
{
    // Set before the join: the pusher looks at it in each round, so the join waits for no more
    // than the current round and its sleep.
    board().ending = true;
    if (board().pusher.joinable())
        board().pusher.join();
}

// Called with the board's lock held, through ioctl_stream. It tells the encoder about the change
// and makes sure one pusher runs while there is something to stream.
void set_streaming(int stream, stream_t &s, int state)
{
    s.state = state;
    sim_vpu_set_capture_streaming(stream, state == 1);
    // The exchange lets one STREAMON start the thread; a second camera that starts later finds
    // true and is picked up by the running loop.
    if (state == 1 && !board().pushing.exchange(true)) {
        static bool registered = atexit(stop_pusher_at_exit) == 0;
        (void)registered;
        // An earlier pusher that has ended is still joinable, and assigning over a joinable
        // std::thread terminates the process. The join cannot deadlock on the held lock, because
        // that thread cleared pushing under the lock and has released it since.
        if (board().pusher.joinable())
            board().pusher.join();
        board().pusher = std::thread(push_live_frames);
    }
}

// Returns 0 when the request was served, -1 with errno set when it was refused, and 1 when
// private_request should look at it.
int v4l2_request(int stream, stream_t &s, unsigned long request, void *arg)
{
    if (request == VIDIOC_S_FMT) {
        auto *fmt = static_cast<v4l2_format *>(arg);
        s.width = static_cast<int>(fmt->fmt.pix.width);
        s.height = static_cast<int>(fmt->fmt.pix.height);
        // The pixel format is a four-character code with its first character in the low byte, so
        // on a little-endian host its bytes print in reading order.
        capture_sim_log("video%d S_FMT %dx%d %.4s", stream, s.width, s.height,
                        reinterpret_cast<const char *>(&fmt->fmt.pix.pixelformat));
    } else if (request == VIDIOC_G_FMT) {
        auto *fmt = static_cast<v4l2_format *>(arg);
        fmt->fmt.pix.width = static_cast<uint32_t>(s.width);
        fmt->fmt.pix.height = static_cast<uint32_t>(s.height);
        capture_sim_log("video%d G_FMT", stream);
    } else if (request == VIDIOC_REQBUFS) {
        auto *req = static_cast<v4l2_requestbuffers *>(arg);
        capture_sim_log("video%d REQBUFS %u", stream, req->count);
        // The grant goes back to the caller in the same field, as V4L2 does: a request for 20
        // returns 14, a request for 4 returns 4.
        req->count = req->count > GRANTED_BUFFERS ? GRANTED_BUFFERS : req->count;
        s.buffers = req->count;
    } else if (request == VIDIOC_QUERYBUF || request == VIDIOC_QBUF) {
        auto *buf = static_cast<v4l2_buffer *>(arg);
        // With 14 buffers granted, indexes 0 to 13 pass.
        if (buf->index >= s.buffers) {
            errno = EINVAL;
            return -1;
        }
    } else if (request == VIDIOC_STREAMON) {
        capture_sim_log("video%d STREAMON", stream);
        set_streaming(stream, s, 1);
    } else if (request == VIDIOC_STREAMOFF) {
        capture_sim_log("video%d STREAMOFF", stream);
        set_streaming(stream, s, 2);
    } else {
        return 1;  // not a V4L2 request
    }
    return 0;
}

// Serves what v4l2_request passed on. Each request code fixes the layout of the record behind arg,
// which is read by byte offset.
int private_request(int stream, stream_t &s, unsigned long request, void *arg)
{
    const uint8_t *record = static_cast<const uint8_t *>(arg);
    // The position of the request code in CAPTURE_OVERLAY_SLOT is also the index of the slot it
    // fills.
    for (int type = 0; type < 4; type++) {
        if (request == CAPTURE_OVERLAY_SLOT[type]) {
            copy_overlay(s.overlay[type], record);
            capture_sim_routine("video%d overlay%d %d %d,%d %dx%d", stream, type, s.overlay[type].on,
                                s.overlay[type].x, s.overlay[type].y, s.overlay[type].width,
                                s.overlay[type].height);
            return 0;
        }
    }
    if (request == CAPTURE_SET_GPS || request == CAPTURE_SET_GSENSOR) {
        bool gps = request == CAPTURE_SET_GPS;
        copy_data(gps ? s.gps : s.gsensor, gps ? CAPTURE_GPS_SIZE : CAPTURE_GSENSOR_SIZE, record);
        s.has_data = true;
        capture_sim_routine("video%d %s", stream, gps ? "gps" : "gsensor");
    } else if (request == CAPTURE_SET_FRAME) {
        capture_sim_log("video%d frame %u,%u %ux%u", stream, wire_get_u16(record), wire_get_u16(record + 2),
                        wire_get_u16(record + 4), wire_get_u16(record + 6));
    } else if (request == CAPTURE_SET_DEBUG) {
        capture_sim_log("video%d debug %u", stream, wire_get_u32(record));
    } else if (request == CAPTURE_COMMAND_D1 || request == CAPTURE_COMMAND_DB) {
        capture_sim_log("video%d command %#lx", stream, request);
    } else {
        // The usual errno for an ioctl a device does not know.
        errno = ENOTTY;
        return -1;
    }
    return 0;
}

void *open_stream(const char *path, int)
{
    // The last character of the path is the stream number, so /dev/video2 gives 2. It is a valid
    // index because sim_capture_attach registers only names ending in 0 to 3.
    int stream = path[strlen(path) - 1] - '0';
    {
        std::lock_guard<std::mutex> hold(board().lock);
        const stream_t &s = board().streams[stream];
        // Tells the encoder that an idle stream has no frames. A second open of a node that is
        // already streaming must not cut it off, hence the check.
        if (s.state != 1)
            sim_vpu_set_capture_streaming(stream, false);
    }
    capture_sim_log("video%d open", stream);
    return new open_stream_t{stream};
}

// Frees the handle alone; the stream's state, overlays and sensor blocks stay in the board for the
// next open.
int close_stream(void *handle)
{
    capture_sim_log("video%d close", stream_of(handle));
    delete static_cast<open_stream_t *>(handle);
    return 0;
}

time_t board_time()
{
    struct timespec now {};
    sim_clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// The still request: the stream's current picture (as the live view gets
// it) goes to the display mux's still copy.
int still_request(int stream)
{
    int width = 0, height = 0;
    {
        // Only the size is copied under the lock. It must be released before the drawing, because
        // sim_capture_burn_overlay takes it again.
        std::lock_guard<std::mutex> hold(board().lock);
        const stream_t &s = board().streams[stream];
        if (s.state == 1) {
            width = s.width;
            height = s.height;
        }
    }
    capture_sim_log("video%d jpeg capture", stream);
    if (width <= 0 || height <= 0) {
        errno = EINVAL;  // not streaming
        return -1;
    }
    // For 1280x720 luma is 921600, the frame 1382400 bytes, U starts at 921600 and V at 1152000.
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> frame(luma * 3 / 2);
    uint8_t *y = frame.data(), *u = y + luma, *v = u + luma / 4;
    // Even streams draw the front view and odd ones the rear view, so stream 2 gives a FRONT still
    // and stream 3 a REAR one.
    sim_capture_draw_live(y, width, height, stream % 2, 0, board_time());
    sim_capture_burn_overlay(stream, y, u, v, width, height);
    if (!sim_qv_mux_push_still(stream, y, width, height)) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int ioctl_stream(void *handle, unsigned long request, void *arg)
{
    int stream = stream_of(handle);
    // Answered before the lock is taken here, because still_request locks the same mutex itself.
    if (request == CAPTURE_JPEG_CAPTURE)
        return still_request(stream);
    std::lock_guard<std::mutex> hold(board().lock);
    stream_t &s = board().streams[stream];
    int rc = v4l2_request(stream, s, request, arg);
    // Only a result of 1 falls through to the private requests; 0 and -1 are final.
    return rc <= 0 ? rc : private_request(stream, s, request, arg);
}

const sim_device_ops capture_ops = {open_stream,  close_stream, nullptr, nullptr,
                                    ioctl_stream, nullptr,      nullptr};

// A bright block in the lower half of the picture, a big step further at
// every push, so the mux's small motion copies change from one to the next.
void draw_mover(uint8_t *y, int width, int height, uint64_t count)
{
    const int side = height / 4;
    const int step = (width - side) / MOVER_STEPS;
    // For 1280x720 the side is 180 and the step (1280 - 180) / 8 = 137, so x runs from 0 to 959
    // and the right edge reaches 1139 at most, inside the row. Then the block starts again at the
    // left.
    const int x = static_cast<int>(count % MOVER_STEPS) * step;
    for (int row = height / 2; row < height / 2 + side && row < height; row++)
        memset(y + static_cast<size_t>(row) * static_cast<size_t>(width) + x, 235, static_cast<size_t>(side));
}

// Live pictures of the main streams into the mux's live channels: the test
// scene held still (a parked car's view) under running labels, with the
// mover on request, or the road ahead in front.
void push_live_frames()
{
    // Kept across rounds so its memory is reused; it is resized for each camera's picture.
    std::vector<uint8_t> frame;
    uint64_t count = 0;
    double drift = 0;
    int drift_frames = 0;
    for (;;) {
        // A size of 0 marks a camera that is not streaming in this round.
        int width[2] = {}, height[2] = {};
        {
            std::lock_guard<std::mutex> hold(board().lock);
            bool any = false;
            for (int cam = 0; cam < 2; cam++) {
                if (board().streams[cam].state == 1) {
                    width[cam] = board().streams[cam].width;
                    height[cam] = board().streams[cam].height;
                    any = true;
                }
            }
            // The decision to end and the clearing of pushing share one hold of the lock. A
            // STREAMON therefore either comes before this check and keeps the loop alive, or comes
            // after it, finds pushing false and starts a new thread.
            if (!any || board().ending) {
                board().pushing = false;
                return;
            }
        }
        const bool road = sim_capture_road();
        const int direction = road ? sim_capture_drift() : 0;
        // The drift builds up from push to push, and goes back to 0 as soon as the road is
        // switched off.
        drift = road ? sim_road_drift_step(drift, direction) : 0;
        for (int cam = 0; cam < 2 && !board().ending; cam++) {
            if (width[cam] <= 0 || height[cam] <= 0)
                continue;
            size_t luma = static_cast<size_t>(width[cam]) * static_cast<size_t>(height[cam]);
            frame.resize(luma * 3 / 2);
            uint8_t *y = frame.data(), *u = y + luma, *v = u + luma / 4;
            // Only the front camera gets the road; the rear one passes null and keeps the test
            // scene.
            sim_capture_draw_live(frame.data(), width[cam], height[cam], cam, count, board_time(),
                                  cam == 0 && road ? &drift : nullptr);
            if (cam == 0 && sim_capture_motion())
                draw_mover(y, width[cam], height[cam], count);
            // Burned last, so the recorder's overlays cover the scene, the labels and the mover.
            sim_capture_burn_overlay(cam, y, u, v, width[cam], height[cam]);
            sim_qv_mux_push_frame(cam ? MUX_CH_LIVE_REAR : MUX_CH_LIVE_FRONT, frame.data(), width[cam],
                                  height[cam]);
        }
        count++;
        // Counts pushes in a row with a drift and reports the return to 0 once: directions 1, 1,
        // 0, 0 report 1, 2, 0 and then nothing.
        if (direction || drift_frames) {
            drift_frames = direction ? drift_frames + 1 : 0;
            sim_capture_count_drift_frames(drift_frames);
        }
        std::this_thread::sleep_for(road ? ROAD_PUSH_PERIOD : PUSH_PERIOD);
    }
}

// Copies an opaque rectangle and clips it pixel by pixel, so x and y may be negative or run past
// the edge: 200 columns at x 1200 of a 1280-wide plane write only the first 80.
void burn_plane(uint8_t *dst, int dst_w, int dst_h, const uint8_t *src, int src_w, int src_h, int x, int y)
{
    for (int row = 0; row < src_h; row++) {
        int dy = y + row;
        if (dy < 0 || dy >= dst_h)
            continue;
        for (int col = 0; col < src_w; col++) {
            int dx = x + col;
            if (dx >= 0 && dx < dst_w)
                dst[dy * dst_w + dx] = src[row * src_w + col];
        }
    }
}

}  // namespace

void sim_capture_attach()
{
    static std::once_flag registered;
    // Later calls do nothing. A path that is already taken is reported, and the remaining ones are
    // still registered.
    std::call_once(registered, [] {
        for (const char *path : {"/dev/video0", "/dev/video1", "/dev/video2", "/dev/video3"})
            if (sim_device_register(path, &capture_ops) != 0)
                fprintf(stderr, "capture: %s is already served\n", path);
    });
}

void sim_capture_draw_live(uint8_t *i420, int width, int height, int cam, uint64_t count, time_t now,
                           const double *road_drift)
{
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t *y = i420, *u = y + luma, *v = u + luma / 4;
    // A null drift selects the test scene, drawn with a fixed 0 so that only the labels change
    // between pushes.
    if (road_drift)
        sim_road_draw(i420, width, height, *road_drift);
    else
        vpu_draw_test_scene(y, u, v, width, height, 0);
    struct tm utc {};
    // UTC keeps the label independent of the host's time zone.
    gmtime_r(&now, &utc);
    char clock_text[16];
    strftime(clock_text, sizeof clock_text, "%H:%M:%S", &utc);
    vpu_draw_test_labels(y, u, v, width, height, LIVE_LABEL_SCALE, cam ? "REAR" : "FRONT", count, clock_text);
}

// Off is passed as null and not as a second word; sim_capture_motion takes whatever is not exactly
// "on" as off.
int sim_capture_set_motion(bool on) { return switch_file_write(MOTION_SWITCH, on ? "on" : nullptr); }

bool sim_capture_motion() { return switch_file_read(MOTION_SWITCH) == "on"; }

// Gives the stream's 0, 1 or 2, or -1 for a number outside the board.
int sim_capture_state(int stream)
{
    if (stream < 0 || stream >= CAPTURE_STREAMS)
        return -1;
    std::lock_guard<std::mutex> hold(board().lock);
    return board().streams[stream].state;
}

// Copies both blocks under one hold of the lock. They are filled in even when the result is false,
// and are then zeros; after a request for only one kind the result is true and the other block is
// still zeros.
bool sim_capture_frame_data(int stream, uint8_t gps[20], uint8_t gsensor[12])
{
    if (stream < 0 || stream >= CAPTURE_STREAMS)
        return false;
    std::lock_guard<std::mutex> hold(board().lock);
    const stream_t &s = board().streams[stream];
    memcpy(gps, s.gps, CAPTURE_GPS_SIZE);
    memcpy(gsensor, s.gsensor, CAPTURE_GSENSOR_SIZE);
    return s.has_data;
}

// Takes the board's lock, so callers must not hold it. Slots are drawn from 0 to 3, and a later
// one covers an earlier one where they overlap.
void sim_capture_burn_overlay(int stream, uint8_t *y, uint8_t *u, uint8_t *v, int width, int height)
{
    if (stream < 0 || stream >= CAPTURE_STREAMS)
        return;
    std::lock_guard<std::mutex> hold(board().lock);
    for (const overlay_slot_t &slot : board().streams[stream].overlay) {
        if (!slot.on || slot.picture.empty())
            continue;
        const uint8_t *sy = slot.picture.data();
        // For a 320x240 slot U starts at byte 76800 and V at 96000.
        const uint8_t *su = sy + slot.width * slot.height;
        const uint8_t *sv = su + slot.width * slot.height / 4;
        burn_plane(y, width, height, sy, slot.width, slot.height, slot.x, slot.y);
        // Chroma planes have half the size in both directions, so the position is halved as well.
        burn_plane(u, width / 2, height / 2, su, slot.width / 2, slot.height / 2, slot.x / 2, slot.y / 2);
        burn_plane(v, width / 2, height / 2, sv, slot.width / 2, slot.height / 2, slot.x / 2, slot.y / 2);
    }
}
