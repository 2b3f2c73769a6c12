// Software display controller, scaler and 2D engine of the user-space build.
#include "host_soc.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace qv_mux {
namespace {

// Emulates the hardware under the driver in one block of host memory: named areas, display
// registers, a YUV420 scaler and a 2D copy engine. The driver enters through the table from ops(),
// whose entries turn the context pointer back into a HostSoc and store a register or do the work
// at once. Physical addresses are offsets from kPhysBase, and virt() makes them pointers. Frames
// travel the other way, from deliver() into the driver's hook, and scanout_rgb() reads the
// finished picture back. reg_lock_ covers registers and recorded calls, hook_lock_ the hook,
// alloc_lock_ the allocator.
constexpr size_t kPoolSize = size_t(128) * 1024 * 1024;
// Video channel by display number: 2 for display 0, 6 for display 1.
constexpr int kVideoRdma[2] = {2, 6};

bool window_ok(int l, int t, int r, int b, int w, int h)
{
    // Right and bottom are exclusive, so 0 to 800 fits a width of 800. Empty and reversed windows
    // fail.
    return l >= 0 && t >= 0 && r <= w && b <= h && l < r && t < b;
}

// Plane 0 is luma at full size; the chroma planes have half of each side, rounded down, so 5
// becomes 2.
int plane_dim(int v, int plane) { return plane ? v / 2 : v; }

uint8_t clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Where source pixel (u, v) of a cw x ch crop lands in the operation's output box.
void map_op(int op, int u, int v, int cw, int ch, int &tu, int &tv)
{
    // With a 4 x 2 crop, pixel (0, 0) goes to (1, 0) for ROT90, the top right corner of the 2 x 4
    // result, and to (0, 3) for ROT270, the bottom left. An unknown operation is a plain copy.
    switch (op) {
    case MUX_G2D_MIRROR_LR:
        tu = cw - 1 - u;
        tv = v;
        break;
    case MUX_G2D_MIRROR_UD:
        tu = u;
        tv = ch - 1 - v;
        break;
    case MUX_G2D_MIRROR_BOTH:
    case MUX_G2D_ROT180:
        tu = cw - 1 - u;
        tv = ch - 1 - v;
        break;
    case MUX_G2D_ROT90:
        tu = ch - 1 - v;
        tv = u;
        break;
    case MUX_G2D_ROT270:
        tu = v;
        tv = cw - 1 - u;
        break;
    default:
        tu = u;
        tv = v;
        break;
    }
}

bool op_turns(int op) { return op == MUX_G2D_ROT90 || op == MUX_G2D_ROT270; }

}  // namespace

HostSoc::HostSoc(int lcd_width, int lcd_height)
{
    // Areas are sized for at least an 800 x 480 panel, and a zero or negative side counts as 1.
    uint32_t w0h0 = std::max(800u * 480u, static_cast<uint32_t>(std::max(lcd_width, 1)) *
                                              static_cast<uint32_t>(std::max(lcd_height, 1)));
    // With this cap the largest area, 8 * w0h0, is at most 134217728 bytes and fits in 32 bits.
    w0h0 = std::min(w0h0, 4096u * 4096u);
    // Has to cover the add_area() calls below with one guard each, because add_area() doesn't
    // check for room. The rest is the pool for alloc().
    mem_size_ = 2 * MUX_STILL_BUF_1080 + 6 * w0h0 + MUX_SCALE_MAP + 8 * w0h0 + 4 * kGuard + kPoolSize;
    // Zeroed memory gives tests a known start value for bytes that nobody has written.
    mem_ = static_cast<uint8_t *>(std::calloc(mem_size_, 1));
    if (!mem_)
        std::abort();
    add_area("fb_jpeg", 2 * MUX_STILL_BUF_1080);
    add_area("fb_video", 6 * w0h0);
    add_area("fb_scale", MUX_SCALE_MAP);
    add_area("fb_g2d0", 8 * w0h0);
    disp_w_[0] = lcd_width;
    disp_h_[0] = lcd_height;
    disp_w_[1] = 720;
    disp_h_[1] = 480;
}

HostSoc::~HostSoc() { std::free(mem_); }

void HostSoc::fill_guard(uint32_t phys)
{
    // There is no range check here; the caller must have left kGuard bytes free at this address.
    std::memset(mem_ + (phys - kPhysBase), kGuardByte, kGuard);
    guards_.push_back(phys);
}

void HostSoc::add_area(const char *name, uint32_t size)
{
    uint32_t base = kPhysBase + next_;
    areas_.push_back({name, base, size, true});
    next_ += size;
    // The guard follows the area directly, so even one byte written past the end damages it.
    fill_guard(kPhysBase + next_);
    next_ += kGuard;
}

// Hands out memory in rising order and takes nothing back before the HostSoc is destroyed. Returns
// 0 when the block and its guard no longer fit.
uint32_t HostSoc::alloc(size_t len)
{
    std::lock_guard<std::mutex> g(alloc_lock_);
    // Rounds up to a multiple of 64: 100 becomes 128, and 128 stays.
    len = (len + 63) & ~size_t(63);
    if (next_ + len + kGuard > mem_size_)
        return 0;
    uint32_t phys = kPhysBase + next_;
    next_ += static_cast<uint32_t>(len);
    fill_guard(kPhysBase + next_);
    next_ += kGuard;
    return phys;
}

uint8_t *HostSoc::virt(uint32_t phys, size_t len)
{
    // The order matters: the first two tests keep the subtractions from wrapping below zero, and
    // comparing len with the remaining space avoids a sum that could overflow. The limit is the
    // whole block, not one area, so a write into a neighbouring area passes here and is left to
    // the guards to reveal.
    if (phys < kPhysBase || phys - kPhysBase > mem_size_ || len > mem_size_ - (phys - kPhysBase))
        return nullptr;
    return mem_ + (phys - kPhysBase);
}

bool HostSoc::guards_intact(std::string *which) const
{
    // Stops at the first damaged byte and describes it if the caller passed a string.
    for (uint32_t g : guards_) {
        const uint8_t *p = mem_ + (g - kPhysBase);
        for (uint32_t i = 0; i < kGuard; i++)
            if (p[i] != kGuardByte) {
                if (which)
                    *which = "guard at " + std::to_string(g) + " byte " + std::to_string(i);
                return false;
            }
    }
    return true;
}

bool HostSoc::area(const char *name, mux_area *out) const
{
    // A removed area is treated like an unknown name, and out is left as it was.
    auto a = std::find_if(areas_.begin(), areas_.end(),
                          [&](const Area &x) { return x.present && x.name == name; });
    if (a == areas_.end())
        return false;
    out->base = a->base;
    out->size = a->size;
    return true;
}

// Clears the flag only; the memory stays reserved, so the addresses of the other areas don't move.
void HostSoc::remove_area(const char *name)
{
    for (Area &a : areas_)
        if (a.name == name)
            a.present = false;
}

bool HostSoc::deliver(const mux_frame_t &frame)
{
    // Held until the hook returns. Several deliveries can run side by side, while a change of the
    // hook waits for all of them, so none still uses the old device once it is withdrawn. For the
    // same reason the hook must not install or withdraw hooks itself.
    std::shared_lock<std::shared_mutex> g(hook_lock_);
    // Live hooks 2 and 3 and the decoder hook are the installed ones.
    if (!hook_dev_ || frame.channel < 0 || frame.channel > 3)
        return false;
    mux_push_queue(hook_dev_, &frame);
    return true;
}

bool HostSoc::hooks_installed() const
{
    std::shared_lock<std::shared_mutex> g(hook_lock_);
    return hook_dev_ != nullptr;
}

RdmaState HostSoc::rdma(int ch) const
{
    std::lock_guard<std::mutex> g(reg_lock_);
    // The caller gets a copy, and the mask keeps the index within 0 to 7.
    return rdma_[ch & 7];
}

WmixState HostSoc::wmix(int mixer) const
{
    std::lock_guard<std::mutex> g(reg_lock_);
    return wmix_[mixer & 1];
}

bool HostSoc::display_on(int disp) const
{
    std::lock_guard<std::mutex> g(reg_lock_);
    return disp_on_[disp & 1];
}

void HostSoc::set_display_size(int disp, int w, int h)
{
    std::lock_guard<std::mutex> g(reg_lock_);
    disp_w_[disp & 1] = w;
    disp_h_[disp & 1] = h;
}

std::vector<mux_scale_req> HostSoc::scaler_calls() const
{
    std::lock_guard<std::mutex> g(reg_lock_);
    return scaler_calls_;
}

std::vector<G2dCall> HostSoc::g2d_calls() const
{
    std::lock_guard<std::mutex> g(reg_lock_);
    return g2d_calls_;
}

void HostSoc::clear_calls()
{
    std::lock_guard<std::mutex> g(reg_lock_);
    scaler_calls_.clear();
    g2d_calls_.clear();
}

int HostSoc::scale(const mux_scale_req &r)
{
    // Recorded before any check, so tests also see requests that fail.
    if (record_) {
        std::lock_guard<std::mutex> g(reg_lock_);
        scaler_calls_.push_back(r);
    }
    // Runs without reg_lock_, so the callback may read registers or recorded calls.
    if (on_scale)
        on_scale(r);
    // A failure asked for by a test is not counted as a bad request.
    if (fail_scaler_)
        return -1;
    if (r.src_fmt != MUX_FMT_SCALER_YUV420 || r.dst_fmt != MUX_FMT_SCALER_YUV420 ||
        !window_ok(r.src_l, r.src_t, r.src_r, r.src_b, r.src_w, r.src_h) ||
        !window_ok(r.dst_l, r.dst_t, r.dst_r, r.dst_b, r.dst_w, r.dst_h)) {
        bad_requests_++;
        return -1;
    }
    for (int p = 0; p < 3; p++) {
        int sw = plane_dim(r.src_w, p), sh = plane_dim(r.src_h, p);
        int dw = plane_dim(r.dst_w, p), dh = plane_dim(r.dst_h, p);
        int sl = plane_dim(r.src_l, p), st = plane_dim(r.src_t, p);
        // A crop one pixel wide would vanish in the chroma planes: 4 to 5 halves to 2 to 2, and is
        // widened to 2 to 3.
        int sr = std::max(plane_dim(r.src_r, p), sl + 1), sb = std::max(plane_dim(r.src_b, p), st + 1);
        int dl = plane_dim(r.dst_l, p), dt = plane_dim(r.dst_t, p);
        int dr = plane_dim(r.dst_r, p), db = plane_dim(r.dst_b, p);
        const uint8_t *s = virt(r.src[p], size_t(sw) * sh);
        uint8_t *d = virt(r.dst[p], size_t(dw) * dh);
        // The widened crop can pass the edge of its plane: with a source width of 5 the chroma
        // width is 2, and 2 to 3 no longer fits. Luma has already been written when a chroma plane
        // fails.
        if (!s || !d || sr > sw || sb > sh) {
            bad_requests_++;
            return -1;
        }
        for (int y = dt; y < db; y++) {
            // Picks the nearest earlier source row without blending: for 240 rows scaled to 480,
            // target row 101 reads 101 * 240 / 480 = 50. Columns work the same way.
            int sy = st + (y - dt) * (sb - st) / std::max(db - dt, 1);
            for (int x = dl; x < dr; x++)
                d[size_t(y) * dw + x] = s[size_t(sy) * sw + sl + (x - dl) * (sr - sl) / (dr - dl)];
        }
    }
    return 0;
}

bool HostSoc::copy_plane(uint32_t src, int sw, int sh, int cx, int cy, int cw, int ch, uint32_t dst, int dw,
                         int dh, int dx, int dy, int op, int bpp)
{
    // A quarter turn swaps the sides of the output box, and the target check needs the turned
    // size.
    int ow = op_turns(op) ? ch : cw, oh = op_turns(op) ? cw : ch;
    if (!window_ok(cx, cy, cx + cw, cy + ch, sw, sh) || !window_ok(dx, dy, dx + ow, dy + oh, dw, dh))
        return false;
    const uint8_t *s = virt(src, size_t(sw) * sh * bpp);
    uint8_t *d = virt(dst, size_t(dw) * dh * bpp);
    if (!s || !d)
        return false;
    // Walks over the source and writes each pixel straight to its target. There is no buffer in
    // between, so the two planes must not overlap.
    for (int v = 0; v < ch; v++)
        for (int u = 0; u < cw; u++) {
            int tu, tv;
            map_op(op, u, v, cw, ch, tu, tv);
            std::memcpy(d + (size_t(dy + tv) * dw + dx + tu) * bpp, s + (size_t(cy + v) * sw + cx + u) * bpp,
                        bpp);
        }
    return true;
}

void HostSoc::g2d(int code, const mux_g2d_req &r)
{
    if (record_) {
        std::lock_guard<std::mutex> g(reg_lock_);
        g2d_calls_.push_back({code, r});
    }
    // The engine returns nothing to the driver, so a refused request shows only in bad_requests_.
    bool ok;
    if (r.src_fmt == MUX_FMT_G2D_RGB565 && r.dst_fmt == MUX_FMT_G2D_RGB565) {
        ok = copy_plane(r.src[0], r.src_w, r.src_h, r.crop_x, r.crop_y, r.crop_w, r.crop_h, r.dst[0], r.dst_w,
                        r.dst_h, r.dst_x, r.dst_y, r.op, 2);
    } else if (code == MUX_G2D_COMMON && r.src_fmt == MUX_FMT_G2D_YUV420 && r.dst_fmt == MUX_FMT_G2D_YUV420) {
        ok = true;
        // Stops at the first plane that fails; planes before it are already copied.
        for (int p = 0; p < 3 && ok; p++)
            ok = copy_plane(r.src[p], plane_dim(r.src_w, p), plane_dim(r.src_h, p), plane_dim(r.crop_x, p),
                            plane_dim(r.crop_y, p), plane_dim(r.crop_w, p), plane_dim(r.crop_h, p), r.dst[p],
                            plane_dim(r.dst_w, p), plane_dim(r.dst_h, p), plane_dim(r.dst_x, p),
                            plane_dim(r.dst_y, p), r.op, 1);
    } else {
        ok = false;
    }
    if (!ok)
        bad_requests_++;
}

void HostSoc::vsync_wait(int disp)
{
    vsyncs_[disp & 1]++;
    // Without the clock mode the call only counts, so a test can run passes as fast as it likes.
    if (vsync_mode_ != Vsync::Clock)
        return;
    using namespace std::chrono;
    constexpr auto period = microseconds(16667);
    auto now = steady_clock::now().time_since_epoch();
    // Sleeps to the next multiple of the period, not for a full period, so the caller's working
    // time doesn't add up to drift: 10000 us into a period leaves 6667 us.
    std::this_thread::sleep_for(period - now % period);
}

bool HostSoc::scanout_rgb(int disp, std::vector<uint8_t> &rgb, int &w, int &h)
{
    // Works on a copy of the registers, so the lock isn't held during the conversion.
    RdmaState r = rdma(kVideoRdma[disp & 1]);
    if (!r.enabled || r.format != MUX_FMT_DISP_YUV420 || r.width <= 0 || r.height <= 0)
        return false;
    w = r.width;
    h = r.height;
    const uint8_t *y = virt(r.base[0], size_t(w) * h);
    const uint8_t *u = virt(r.base[1], size_t(w / 2) * (h / 2));
    const uint8_t *v = virt(r.base[2], size_t(w / 2) * (h / 2));
    if (!y || !u || !v)
        return false;
    rgb.resize(size_t(w) * h * 3);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            int c = y[size_t(j) * w + i] - 16;
            // Each chroma sample serves a block of 2 x 2 pixels, hence the halved row and column.
            int d = u[size_t(j / 2) * (w / 2) + i / 2] - 128;
            int e = v[size_t(j / 2) * (w / 2) + i / 2] - 128;
            uint8_t *o = &rgb[(size_t(j) * w + i) * 3];
            // Integer conversion from video range, scaled by 256, with 128 added for rounding.
            // Luma 16 gives 0, and 235 gives (298 * 219 + 128) >> 8 = 255. Strong colours leave
            // the range, for example 434 for luma 235 with v at 240, so the result is clamped.
            o[0] = clamp8((298 * c + 409 * e + 128) >> 8);
            o[1] = clamp8((298 * c - 100 * d - 208 * e + 128) >> 8);
            o[2] = clamp8((298 * c + 516 * d + 128) >> 8);
        }
    return true;
}

// C entry points of the operations table.
struct SocTrampolines {
    // The context must be the HostSoc itself, since the cast can't check it.
    static HostSoc *S(void *c) { return static_cast<HostSoc *>(c); }
    // Changes one channel under reg_lock_, so a reader never sees half of an update with several
    // fields. The function passed in must not take that lock again.
    template <typename F>
    static void rdma(void *c, int ch, F f)
    {
        std::lock_guard<std::mutex> g(S(c)->reg_lock_);
        f(S(c)->rdma_[ch & 7]);
    }
    static void set_base(void *c, int ch, uint32_t y, uint32_t cb, uint32_t cr)
    {
        rdma(c, ch, [&](RdmaState &r) {
            r.base[0] = y;
            r.base[1] = cb;
            r.base[2] = cr;
            // Counts every write, so a test notices a new picture even when the address is the
            // same.
            r.base_writes++;
        });
    }
    static void enable(void *c, int ch, int on)
    {
        rdma(c, ch, [&](RdmaState &r) { r.enabled = on != 0; });
    }
    static void size(void *c, int ch, int w, int h)
    {
        rdma(c, ch, [&](RdmaState &r) {
            r.width = w;
            r.height = h;
        });
    }
    static void offset(void *c, int ch, int fmt, int w)
    {
        rdma(c, ch, [&](RdmaState &r) {
            r.offset_format = fmt;
            r.offset_width = w;
        });
    }
    static void format(void *c, int ch, int fmt)
    {
        rdma(c, ch, [&](RdmaState &r) { r.format = fmt; });
    }
    static void y2r(void *c, int ch, int on)
    {
        rdma(c, ch, [&](RdmaState &r) { r.y2r = on; });
    }
    static void y2r_mode(void *c, int ch, int m)
    {
        rdma(c, ch, [&](RdmaState &r) { r.y2r_mode = m; });
    }
    static void scale_set(void *c, int ch, int sx, int sy)
    {
        rdma(c, ch, [&](RdmaState &r) {
            r.scale_x = sx;
            r.scale_y = sy;
        });
    }
    static void intl(void *c, int ch, int on)
    {
        rdma(c, ch, [&](RdmaState &r) { r.interlace = on; });
    }
    static void position(void *c, int mixer, int layer, int x, int y)
    {
        std::lock_guard<std::mutex> g(S(c)->reg_lock_);
        S(c)->wmix_[mixer & 1].pos_x[layer & 3] = x;
        S(c)->wmix_[mixer & 1].pos_y[layer & 3] = y;
    }
    static void chroma(void *c, int mixer, int layer, int on, int r, int g, int b, int mr, int mg, int mb)
    {
        std::lock_guard<std::mutex> l(S(c)->reg_lock_);
        WmixState &w = S(c)->wmix_[mixer & 1];
        w.key_on[layer & 3] = on;
        // Kept in argument order: three key values, then three mask values.
        int k[6] = {r, g, b, mr, mg, mb};
        std::copy(k, k + 6, w.key[layer & 3]);
    }
    static void update(void *c, int mixer)
    {
        std::lock_guard<std::mutex> g(S(c)->reg_lock_);
        S(c)->wmix_[mixer & 1].updates++;
    }
    static void get_size(void *c, int disp, int *w, int *h)
    {
        std::lock_guard<std::mutex> g(S(c)->reg_lock_);
        *w = S(c)->disp_w_[disp & 1];
        *h = S(c)->disp_h_[disp & 1];
    }
    static void turn_off(void *c, int disp)
    {
        std::lock_guard<std::mutex> g(S(c)->reg_lock_);
        S(c)->disp_on_[disp & 1] = false;
    }
    // Called without reg_lock_, so registers stay accessible while a display thread sleeps.
    static void vsync(void *c, int disp) { S(c)->vsync_wait(disp); }
    static int pmap(void *c, const char *name, mux_area *out) { return S(c)->area(name, out) ? 0 : -1; }
    static int scaler_open(void *c)
    {
        // Open adds one and release takes one away, so a count above 0 after unload means a handle
        // was left open.
        S(c)->scaler_opens_++;
        return 0;
    }
    static int scaler_run(void *c, const mux_scale_req *r) { return S(c)->scale(*r); }
    static void scaler_release(void *c) { S(c)->scaler_opens_--; }
    static int g2d_open(void *c)
    {
        S(c)->g2d_opens_++;
        return 0;
    }
    static void g2d_run(void *c, int code, const mux_g2d_req *r) { S(c)->g2d(code, *r); }
    static void g2d_release(void *c) { S(c)->g2d_opens_--; }
    static void nocapture(void *c) { S(c)->nocapture_++; }
    static void rcam_remove(void *c) { S(c)->rcam_remove_++; }
    static void hooks(void *c, mux_dev *dev)
    {
        // The exclusive lock waits until all running deliveries have left the old hook. Passing
        // null withdraws it.
        std::unique_lock<std::shared_mutex> g(S(c)->hook_lock_);
        S(c)->hook_dev_ = dev;
    }
};

const mux_soc_ops *HostSoc::ops()
{
    using T = SocTrampolines;
    // Filled by position, so the order must match the fields of mux_soc_ops. Entries such as
    // enable, y2r and intl have the same signature, and swapping them would still compile. One
    // table serves all instances, as the state lies in the context.
    static const mux_soc_ops table = {
        T::set_base, T::enable,      T::size,       T::offset,         T::format,
        T::y2r,      T::y2r_mode,    T::scale_set,  T::intl,           T::position,
        T::chroma,   T::update,      T::get_size,   T::turn_off,       T::vsync,
        T::pmap,     T::scaler_open, T::scaler_run, T::scaler_release, T::g2d_open,
        T::g2d_run,  T::g2d_release, T::nocapture,  T::rcam_remove,    T::hooks,
    };
    return &table;
}

}  // namespace qv_mux
