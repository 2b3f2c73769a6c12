// /dev/fb0, /dev/overlay and /dev/composite of the simulated board: the
// SoC display requests the recorder makes, kept as request lines, and the
// frame buffer's screen information of the 800x480 panel.  The panel scans
// portrait, so the shown frame buffer is 480 wide and 800 tall (the mux
// turns the GUI and the video into it by 90 degrees).
#include <linux/fb.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "capture_sim.h"
#include "proto/capture_abi.h"
#include "sim/capture_device.h"
#include "sim/sim_device.h"
#include "sim/sim_journal.h"

namespace {

constexpr int LCD_W = 480;
constexpr int LCD_H = 800;

enum class node { fb, overlay, composite };

// The one lock covers both the request lines and the frame buffer state.
struct display_board_t {
    std::mutex lock;
    std::deque<std::string> requests;  // the newest SIM_CAPTURE_REQUESTS_KEPT
    sim_fb_state_t fb{};
};

// Allocated once and never deleted, so threads that still log while the process exits don't meet a
// destroyed mutex or list.
display_board_t &board()
{
    static display_board_t *b = new display_board_t;
    return *b;
}

// One for each open, made in open_display and freed in close_display. It remembers just which
// device was opened; the rest is shared through board().
struct open_node_t {
    node kind;
};

// A null argument reads as 0, so a request without one can still be logged with a value.
int32_t int_arg(const void *arg)
{
    return arg ? static_cast<int32_t>(wire_get_u32(static_cast<const uint8_t *>(arg))) : 0;
}

// Returns 0 when a screen information query was answered in the caller's struct, 1 when
// ioctl_display should log the request, and -1 with errno set when the request is unknown. The
// queries touch no shared state and return before the lock.
int fb_request(unsigned long request, void *arg)
{
    if (request == FBIOGET_FSCREENINFO) {
        auto *fix = static_cast<fb_fix_screeninfo *>(arg);
        memset(fix, 0, sizeof *fix);
        snprintf(fix->id, sizeof fix->id, "simfb");
        // Four bytes a pixel, matching the 32 bits reported by the variable information: 480 * 4 =
        // 1920 bytes a line, and 1536000 for all 800 lines.
        fix->line_length = LCD_W * 4;
        fix->smem_len = LCD_W * LCD_H * 4;
        return 0;
    }
    if (request == FBIOGET_VSCREENINFO) {
        auto *var = static_cast<fb_var_screeninfo *>(arg);
        memset(var, 0, sizeof *var);
        // The virtual size equals the visible one, so there is no second page to pan to.
        var->xres = var->xres_virtual = LCD_W;
        var->yres = var->yres_virtual = LCD_H;
        var->bits_per_pixel = 32;
        return 0;
    }
    // Released on return, before ioctl_display logs. keep_request takes the same mutex, which is
    // not recursive, so logging from inside this function would deadlock.
    std::lock_guard<std::mutex> hold(board().lock);
    sim_fb_state_t &fb = board().fb;
    if (request == FB_ALPHA_ONOFF)
        fb.alpha_on = int_arg(arg);
    else if (request == FB_ALPHA_LEVEL)
        fb.alpha_level = int_arg(arg);
    else if (request == FB_ALPHA_COLORKEY)
        for (int i = 0; i < 3; i++)
            fb.colorkey[i] = static_cast<int32_t>(wire_get_u32(static_cast<const uint8_t *>(arg) + 4 * i));
    else if (request == FB_SET_OUTPUT)
        fb.composite_on = int_arg(arg) == 2;
    else if (request != FB_VSYNC_ON && request != FB_VSYNC_OFF && request != FB_OUTPUT_START &&
             request != FB_OUTPUT_END) {
        // The vsync and output start and end requests don't come here: they change no state but
        // return 1 and are logged.
        errno = ENOTTY;
        return -1;
    }
    return 1;
}

// Any path other than the first two counts as composite, which holds because sim_display_attach
// registers three paths; a fourth would need its own case. The log skips the five characters of
// "/dev/".
void *open_display(const char *path, int)
{
    std::string p = path;
    node kind = p == "/dev/fb0" ? node::fb : p == "/dev/overlay" ? node::overlay : node::composite;
    capture_sim_log("%s open", path + 5);
    return new open_node_t{kind};
}

int close_display(void *handle)
{
    delete static_cast<open_node_t *>(handle);
    return 0;
}

const char *name_of(node kind)
{
    return kind == node::fb ? "fb0" : kind == node::overlay ? "overlay" : "composite";
}

// The frame buffer refuses requests it doesn't know, whereas overlay and composite accept any: a
// few are logged with their fields, the rest by number at the end.
int ioctl_display(void *handle, unsigned long request, void *arg)
{
    node kind = static_cast<open_node_t *>(handle)->kind;
    if (kind == node::fb) {
        int rc = fb_request(request, arg);
        if (rc < 0)
            return rc;
        if (rc == 1)
            capture_sim_log("fb0 %#lx %d", request, int_arg(arg));
        return 0;
    }
    if (kind == node::overlay && request == OVERLAY_SET_WINDOW) {
        const uint8_t *w = static_cast<const uint8_t *>(arg);
        capture_sim_log("overlay 50 %u,%u %ux%u", wire_get_u32(w), wire_get_u32(w + 4), wire_get_u32(w + 8),
                        wire_get_u32(w + 12));
        return 0;
    }
    if (kind == node::composite && request == COMPOSITE_SET_CONFIG) {
        capture_sim_log("composite 20 lines %u", wire_get_u32(static_cast<const uint8_t *>(arg) + 12));
        return 0;
    }
    if (kind == node::composite && (request == COMPOSITE_START || request == COMPOSITE_END)) {
        const uint8_t *b = static_cast<const uint8_t *>(arg);
        // These two requests carry single bytes, not the 32-bit words of the configuration above.
        capture_sim_log("composite %lu %u %u", request, b[0], b[1]);
        return 0;
    }
    capture_sim_log("%s %#lx", name_of(kind), request);
    return 0;
}

const sim_device_ops display_ops = {open_display,  close_display, nullptr, nullptr,
                                    ioctl_display, nullptr,       nullptr};

// Formats before taking the lock, cutting the line at 255 characters, and journals after releasing
// it, so other threads wait just for the list update. Both sorts of line share the list; routine
// merely picks the journal call.
void keep_request(bool routine, const char *format, va_list args)
{
    char line[256];
    vsnprintf(line, sizeof line, format, args);
    {
        std::lock_guard<std::mutex> hold(board().lock);
        std::deque<std::string> &requests = board().requests;
        // The recorder hands G-sensor, GPS and overlay data over several
        // times a second for as long as it runs: only the newest are kept.
        if (requests.size() == SIM_CAPTURE_REQUESTS_KEPT)
            requests.pop_front();
        requests.emplace_back(line);
    }
    if (routine)
        sim_journal_detail("%s", line);
    else
        sim_journal("%s", line);
}

}  // namespace

void capture_sim_log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    keep_request(false, format, args);
    va_end(args);
}

// Takes the same path as capture_sim_log, but for the repeating data, which goes to the detail
// journal.
void capture_sim_routine(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    keep_request(true, format, args);
    va_end(args);
}

void sim_display_attach()
{
    static std::once_flag registered;
    // Repeated attaches register nothing twice. A path that is already taken is reported and the
    // remaining ones are still tried.
    std::call_once(registered, [] {
        for (const char *path : {"/dev/fb0", "/dev/overlay", "/dev/composite"})
            if (sim_device_register(path, &display_ops) != 0)
                fprintf(stderr, "display: %s is already served\n", path);
    });
}

// Returns a copy made under the lock, oldest line first, so the caller can walk it while new
// requests arrive.
std::vector<std::string> sim_capture_requests()
{
    std::lock_guard<std::mutex> hold(board().lock);
    return {board().requests.begin(), board().requests.end()};
}

void sim_capture_clear_requests()
{
    std::lock_guard<std::mutex> hold(board().lock);
    board().requests.clear();
}

sim_fb_state_t sim_display_fb_state()
{
    std::lock_guard<std::mutex> hold(board().lock);
    return board().fb;
}
