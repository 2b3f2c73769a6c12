// User-space shell of the display mux.
#include "qv_mux/qv_mux_user.h"

#include "host_soc.h"
#include "mux_core.h"
#include "user_os.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstring>

namespace qv_mux {

// Runs the display mux core in user space against a simulated SoC and host OS services. load()
// sets the core up and installs its hooks, start() adds threads for queueing, display and the
// one-second timer, and unload(), also run by the destructor, takes it all down again. A pushed
// picture is copied into a per-channel ring of buffers in simulated memory and reaches the core as
// a frame record. The ring search and the core's queue share the OS object's queue mutex.
QvMux::QvMux(const Options &opt)
    : opt_(opt),
      soc_(std::make_unique<HostSoc>(opt.lcd_width, opt.lcd_height)),
      os_(std::make_unique<UserOs>(*soc_)),
      dev_(std::make_unique<mux_dev>())
{
    if (opt.real_time) {
        os_->sleep_mode(UserOs::Sleep::Real);
        soc_->vsync_mode(HostSoc::Vsync::Clock);
        soc_->record_calls(false);
    }
}

QvMux::~QvMux() { unload(); }

int QvMux::load()
{
    mux_env env = {UserOs::ops(),
                   os_.get(),
                   HostSoc::ops(),
                   soc_.get(),
                   opt_.build == Build::B720 ? &mux_build_720 : &mux_build_1080,
                   {opt_.lcd_width, opt_.lcd_height, opt_.cvbs_gui}};
    if (loaded_)
        return 0;
    // A failed set-up leaves loaded_ false, so a later unload() skips the teardown. Hooks go on
    // only once set-up has succeeded.
    int ret = mux_core_setup(dev_.get(), &env);
    if (ret)
        return ret;
    mux_core_hooks_on(dev_.get());
    loaded_ = true;
    return 0;
}

int QvMux::start()
{
    if (!loaded_)
        return -MUX_ENODEV;
    // Cleared before the threads exist, or they could leave their loops at once. Starting again
    // needs the old threads joined first, since assigning over a joinable std::thread ends the
    // program.
    stop_ = false;
    queueing_ = std::thread([this] {
        while (!stop_)
            mux_disp_queueing_pass(dev_.get());
    });
    display_ = std::thread([this] {
        while (!stop_)
            mux_disp_processing_pass(dev_.get());
    });
    // 100 jiffies at 100 Hz.
    timer_ = std::thread([this] {
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            // The deadline advances from the previous deadline, not from the current time, so
            // ticks don't drift. Waiting in 10 ms slices lets a stop request end the wait early.
            next += std::chrono::seconds(1);
            while (!stop_ && std::chrono::steady_clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!stop_)
                kerneltimer_timeover(dev_.get());
        }
    });
    return 0;
}

void QvMux::stop_threads()
{
    stop_ = true;
    for (std::thread *t : {&timer_, &display_, &queueing_})
        if (t->joinable())
            t->join();
}

// Hooks first, then the timer and threads, then what set-up installed.
void QvMux::unload()
{
    if (!loaded_)
        return;
    mux_core_stop(dev_.get());
    mux_core_hooks_off(dev_.get());
    // A delivery may still be inside a hook after the hooks are off, so wait for it to leave
    // before the teardown.
    while (mux_hooks_in_flight(dev_.get()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop_threads();
    mux_core_teardown(dev_.get());
    loaded_ = false;
}

void QvMux::open_mux() { mux_open(dev_.get()); }

long QvMux::ioctl(unsigned int cmd, void *arg) { return mux_ioctl(dev_.get(), cmd, arg); }

void *QvMux::mmap(size_t len, int *err)
{
    uint32_t phys = 0;
    int ret = mux_mmap_area(dev_.get(), len, &phys);
    uint8_t *p = ret ? nullptr : soc_->virt(phys, len);
    // The core hears whether the mapping worked, and its answer becomes the result. This step is
    // skipped when it granted no area.
    if (!ret)
        ret = mux_mmap_done(dev_.get(), p != nullptr);
    if (err)
        *err = ret;
    return ret ? nullptr : p;
}

void QvMux::open_fbrefresh() { mux_fbrefresh_open(dev_.get()); }

long QvMux::fbrefresh_write(size_t len) { return mux_fbrefresh_write(dev_.get(), len); }

long QvMux::fbrefresh_ioctl(unsigned int cmd) { return mux_fbrefresh_ioctl(dev_.get(), cmd); }

long QvMux::proc_read(char *buf, size_t len, long long *pos)
{
    return mux_proc_read(dev_.get(), buf, len, pos);
}

long QvMux::proc_write(const char *buf, size_t len) { return mux_proc_write(dev_.get(), buf, len); }

bool QvMux::stage_frame(int channel, const uint8_t *yuv420, int width, int height, mux_frame_t *f)
{
    // The 4096 limit keeps a picture at or below 25165824 bytes.
    if (channel < 0 || channel > 3 || width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return false;
    Ring &r = rings_[channel];
    size_t size = size_t(width) * height * 3 / 2;
    if (r.width != width || r.height != height) {
        Ring fresh;
        // All buffers are allocated before the ring changes, so a failed allocation leaves the old
        // ring usable.
        for (uint32_t &b : fresh.buf)
            if (!(b = soc_->alloc(size)))
                return false;
        // The lock ends with this block; next_free() takes the same non-recursive mutex below.
        std::lock_guard<std::mutex> g(os_->queue_mutex());
        // Buffers of the old size may still be queued; they are left alone.
        std::copy(std::begin(fresh.buf), std::end(fresh.buf), r.buf);
        r.width = width;
        r.height = height;
    }
    uint32_t base = next_free(channel);
    std::memcpy(soc_->virt(base, size), yuv420, size);
    *f = {};
    f->channel = channel;
    f->y_addr = base;
    // Planes lie back to back: at 640x480, Cb starts 307200 bytes after Y and Cr 76800 bytes after
    // Cb.
    f->cb_addr = base + uint32_t(width) * height;
    f->cr_addr = f->cb_addr + uint32_t(width) * height / 4;
    f->width = width;
    f->height = height;
    return true;
}

bool QvMux::push_frame(int channel, const uint8_t *yuv420, int width, int height)
{
    mux_frame_t f;
    return stage_frame(channel, yuv420, width, height, &f) && soc_->deliver(f);
}

bool QvMux::push_still(int channel, const uint8_t *yuv420, int width, int height)
{
    mux_frame_t f;
    // This path calls the core directly instead of going through a hook, so it must check for
    // itself that the core is loaded.
    if (!loaded_ || !stage_frame(channel, yuv420, width, height, &f))
        return false;
    jpeg_copy_buffer(dev_.get(), &f);
    return true;
}

// The next capture buffer that no queued or current record points at, as
// the module expects of the capture driver.
uint32_t QvMux::next_free(int channel)
{
    Ring &r = rings_[channel];
    std::lock_guard<std::mutex> g(os_->queue_mutex());
    for (int tries = 0; tries < 12; tries++) {
        uint32_t base = r.buf[r.next];
        r.next = (r.next + 1) % 12;
        bool used = dev_->mux_current[channel].y_addr == base;
        for (const mux_frame_t &slot : dev_->queue.slot[channel])
            used = used || slot.y_addr == base;
        if (!used)
            return base;
    }
    // After twelve steps next is back where it began, so with every buffer in use the one handed
    // out longest ago is returned.
    return r.buf[r.next];
}

bool QvMux::push_record(const mux_frame_t &frame) { return soc_->deliver(frame); }

bool QvMux::lcd_picture(std::vector<uint8_t> &rgb, int &width, int &height)
{
    std::vector<uint8_t> raw;
    int w, h;
    if (!soc_->scanout_rgb(0, raw, w, h))
        return false;
    if (w >= h) {
        rgb = std::move(raw);
        width = w;
        height = h;
        return true;
    }
    // The panel scans portrait; turn back by 270 degrees for the viewer.
    width = h;
    height = w;
    rgb.resize(raw.size());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // A 480x800 scan-out becomes 800x480: raw pixel (479, 0) moves to (0, 0), and (0, 0)
            // moves to (0, 479).
            int tx = y, ty = w - 1 - x;
            std::memcpy(&rgb[(size_t(ty) * width + tx) * 3], &raw[(size_t(y) * w + x) * 3], 3);
        }
    return true;
}

uint8_t *QvMux::gui_buffer(int index, size_t *len)
{
    mux_area a;
    size_t w0h0 = size_t(dev_->params.lcd_width) * dev_->params.lcd_height;
    // Offsets count in units of width times height bytes, and each buffer spans two units. At
    // 800x480 the buffers are 768000 bytes long and start at 0, 1536000 and 768000, so index 2
    // lies between the other two.
    static const size_t offsets[3] = {0, 4, 2};
    if (index < 0 || index > 2 || !soc_->area("fb_video", &a))
        return nullptr;
    if (len)
        *len = 2 * w0h0;
    return soc_->virt(a.base + uint32_t(offsets[index] * w0h0), 2 * w0h0);
}

void QvMux::set_log_sink(std::function<void(int, const std::string &)> sink) { os_->sink = std::move(sink); }

// Runs a single pass on the caller's thread, which lets a program step the core without start().
void QvMux::queueing_pass() { mux_disp_queueing_pass(dev_.get()); }

void QvMux::display_pass() { mux_disp_processing_pass(dev_.get()); }

void QvMux::timer_tick() { kerneltimer_timeover(dev_.get()); }

}  // namespace qv_mux
