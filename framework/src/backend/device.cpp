// Device back end: Linux frame buffer for the picture, evdev for the touch
// panel and keys.  The panel's colour key is done by the display
// hardware, so frames are written as they are.
#include "backend/backend.h"
#include "backend/devio.h"
#include "backend/evdev.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Connects a Linux frame buffer and evdev devices to the framework. open() checks and maps the
// frame buffer, then starts one detached thread per input device, which translates records and
// hands finished events to pushRawInput(). present() copies frames into the mapping made by
// open(), so open() must have succeeded first. The input threads share no state with the back end
// object.
void evdevLoop(int fd, const std::string &path)
{
    EvdevState st;
    input_event evs[32];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // An interrupted poll falls through to the read, which is non-blocking and gives EAGAIN
        // when nothing is waiting.
        if (poll(&p, 1, -1) < 0 && errno != EINTR)
            break;
        ssize_t n = devRead(fd, evs, sizeof evs);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0 || n % ssize_t(sizeof(input_event)) != 0) {
            std::fprintf(stderr, "mms: %s: input read failed, device dropped\n", path.c_str());
            break;
        }
        MMSInputEvent e;
        for (ssize_t i = 0; i < n / ssize_t(sizeof(input_event)); ++i)
            if (evdevTranslate(evs[i], st, e))
                pushRawInput(e);
    }
    devClose(fd);
}

class DeviceBackend : public Backend {
public:
    ~DeviceBackend() override
    {
        if (map_)
            devMunmap(map_, mapLen_);
        if (fd_ >= 0)
            devClose(fd_);
    }

    bool open(const RunConfig &cfg, std::string &error) override
    {
        fd_ = devOpen(cfg.fbdev.c_str(), O_RDWR);
        if (fd_ < 0)
            return fail(error, cfg.fbdev + ": " + std::strerror(errno));
        if (devIoctl(fd_, FBIOGET_VSCREENINFO, &var_) < 0 || devIoctl(fd_, FBIOGET_FSCREENINFO, &fix_) < 0)
            return fail(error, cfg.fbdev + ": not a frame buffer");
        if (var_.bits_per_pixel != 32 && var_.bits_per_pixel != 16)
            return fail(error, cfg.fbdev + ": unsupported depth " + std::to_string(var_.bits_per_pixel));
        // smem_len covers the whole frame buffer memory, not just the visible part, so present()
        // can reach panned offsets.
        mapLen_ = fix_.smem_len;
        void *m = devMmap(mapLen_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_);
        if (m == MAP_FAILED)
            return fail(error, cfg.fbdev + ": mmap failed");
        map_ = static_cast<uint8_t *>(m);
        for (const std::string &dev : cfg.inputDevices) {
            int ifd = devOpen(dev.c_str(), O_RDONLY | O_NONBLOCK);
            if (ifd < 0)
                return fail(error, dev + ": " + std::strerror(errno));
            // The thread gets its own copy of the path and takes over ifd, which evdevLoop closes
            // when it ends.
            std::thread(evdevLoop, ifd, dev).detach();
        }
        return true;
    }

    void present(const Surface &gui) override
    {
        int w = std::min(gui.w, int(var_.xres));
        int h = std::min(gui.h, int(var_.yres));
        size_t bpp = var_.bits_per_pixel / 8;
        for (int y = 0; y < h; ++y) {
            // Rows are line_length bytes apart, which may exceed the visible width, and the
            // panning offsets are added. With 3200-byte lines, yoffset 480 and xoffset 0, row 2
            // starts at 482 * 3200 = 1542400.
            size_t off = (size_t(y) + var_.yoffset) * fix_.line_length + size_t(var_.xoffset) * bpp;
            // Later rows lie further on, so the first one past the mapping ends the copy.
            if (off + size_t(w) * bpp > mapLen_)
                return;
            const uint32_t *src = &gui.px[size_t(y) * size_t(gui.w)];
            if (bpp == 4) {
                std::memcpy(map_ + off, src, size_t(w) * 4);
                continue;
            }
            auto *dst = reinterpret_cast<uint16_t *>(map_ + off);
            for (int x = 0; x < w; ++x) {
                uint32_t p = src[x];
                // Packs 8-bit channels into RGB565 by dropping their low bits; alpha is lost.
                // 0xFFFF8000 gives 0xF800 | 0x0400 | 0 = 0xFC00.
                dst[x] = uint16_t(((p >> 8) & 0xf800) | ((p >> 5) & 0x07e0) | ((p >> 3) & 0x001f));
            }
        }
    }

    int refresh() override { return devIoctl(fd_, 9, nullptr); }
    int fbFd() const override { return fd_; }

private:
    bool fail(std::string &error, const std::string &msg)
    {
        error = msg;
        return false;
    }
    int fd_ = -1;
    fb_var_screeninfo var_{};
    fb_fix_screeninfo fix_{};
    uint8_t *map_ = nullptr;
    size_t mapLen_ = 0;
};

}  // namespace

std::unique_ptr<Backend> makeDeviceBackend() { return std::make_unique<DeviceBackend>(); }
