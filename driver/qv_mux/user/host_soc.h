// Software stand-in for the SoC display controller, scaler, 2D engine,
// vsync, reserved memory and capture notices, used by the user-space build
// of the display mux (tests and the simulator).  Physical addresses index
// one block of host memory; register writes are recorded.
#pragma once

#include "mux_core.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace qv_mux {

struct RdmaState {
    uint32_t base[3] = {0, 0, 0};
    bool enabled = false;
    int width = 0, height = 0;
    int offset_format = 0, offset_width = 0;
    int format = 0;
    int y2r = 0, y2r_mode = -1;
    int scale_x = -1, scale_y = -1;
    int interlace = -1;
    int base_writes = 0;
};

struct WmixState {
    int pos_x[4] = {0, 0, 0, 0};
    int pos_y[4] = {0, 0, 0, 0};
    int key_on[4] = {0, 0, 0, 0};
    int key[4][6] = {};
    int updates = 0;
};

struct G2dCall {
    int code;
    mux_g2d_req req;
};

class HostSoc {
public:
    static constexpr uint32_t kPhysBase = 0x40000000u;
    static constexpr uint32_t kGuard = 64 * 1024;
    static constexpr uint8_t kGuardByte = 0xE7;
    enum class Vsync { Manual, Clock };

    HostSoc(int lcd_width, int lcd_height);
    ~HostSoc();
    HostSoc(const HostSoc &) = delete;
    HostSoc &operator=(const HostSoc &) = delete;

    static const mux_soc_ops *ops();

    // Memory.
    uint8_t *virt(uint32_t phys, size_t len);
    uint32_t alloc(size_t len);  // pool memory followed by a guard
    bool guards_intact(std::string *which = nullptr) const;
    bool area(const char *name, mux_area *out) const;
    void remove_area(const char *name);  // for load failure tests

    // Frame hooks: delivers a frame the way the capture or decoder driver
    // calls its hook; false when no hook takes that channel.
    bool deliver(const mux_frame_t &frame);
    bool hooks_installed() const;

    // Recorded state.
    RdmaState rdma(int ch) const;
    WmixState wmix(int mixer) const;
    bool display_on(int disp) const;
    void set_display_size(int disp, int w, int h);
    std::vector<mux_scale_req> scaler_calls() const;
    std::vector<G2dCall> g2d_calls() const;
    void clear_calls();
    void record_calls(bool on) { record_ = on; }
    int bad_requests() const { return bad_requests_.load(); }
    void fail_scaler(bool on) { fail_scaler_ = on; }
    std::function<void(const mux_scale_req &)> on_scale;  // set before use

    void vsync_mode(Vsync m) { vsync_mode_ = m; }
    int vsyncs(int disp) const { return vsyncs_[disp & 1].load(); }
    int nocapture_calls() const { return nocapture_.load(); }
    int rcam_remove_calls() const { return rcam_remove_.load(); }
    int scaler_opens() const { return scaler_opens_.load(); }
    int g2d_opens() const { return g2d_opens_.load(); }

    // Picture shown by a display's video layer, as RGB24.
    bool scanout_rgb(int disp, std::vector<uint8_t> &rgb, int &w, int &h);

private:
    struct Area {
        std::string name;
        uint32_t base, size;
        bool present;
    };

    int scale(const mux_scale_req &r);
    void g2d(int code, const mux_g2d_req &r);
    bool copy_plane(uint32_t src, int sw, int sh, int cx, int cy, int cw, int ch, uint32_t dst, int dw,
                    int dh, int dx, int dy, int op, int bpp);
    void add_area(const char *name, uint32_t size);
    void fill_guard(uint32_t phys);
    void vsync_wait(int disp);

    friend struct SocTrampolines;

    uint8_t *mem_ = nullptr;
    size_t mem_size_ = 0;
    uint32_t next_ = 0;
    std::vector<Area> areas_;
    std::vector<uint32_t> guards_;
    mutable std::mutex reg_lock_;
    RdmaState rdma_[8];
    WmixState wmix_[2];
    bool disp_on_[2] = {true, true};
    int disp_w_[2], disp_h_[2];
    std::vector<mux_scale_req> scaler_calls_;
    std::vector<G2dCall> g2d_calls_;
    bool record_ = true;
    bool fail_scaler_ = false;
    std::atomic<int> bad_requests_{0};
    Vsync vsync_mode_ = Vsync::Manual;
    std::atomic<int> vsyncs_[2] = {0, 0};
    std::atomic<int> nocapture_{0}, rcam_remove_{0}, scaler_opens_{0}, g2d_opens_{0};
    mutable std::shared_mutex hook_lock_;
    mux_dev *hook_dev_ = nullptr;
    std::mutex alloc_lock_;
};

}  // namespace qv_mux
