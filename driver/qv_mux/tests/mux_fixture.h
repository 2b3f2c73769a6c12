// Shared fixture: the user-space build with virtual sleeps and a manual
// vsync, run one thread pass at a time; parameterised by build.
#pragma once

#include "host_soc.h"
#include "mux_core.h"
#include "qv_mux/qv_mux_user.h"
#include "user_os.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qv_mux::test {

// Gives each test a loaded QvMux for the build under test, with helpers that issue ioctls, make
// pictures in the host SoC's memory, push them and read the core's state. SetUp() loads it with
// default options, and a test may call make() again to start over with others. References taken
// earlier from dev(), soc() or os() dangle after that.
inline const char *build_name(const testing::TestParamInfo<Build> &info)
{
    return info.param == Build::B720 ? "b720" : "b1080";
}

class MuxTest : public testing::TestWithParam<Build> {
protected:
    void SetUp() override { make(Options{}); }

    void make(Options opt)
    {
        // The test parameter decides the build, whatever the caller put into opt.
        opt.build = GetParam();
        // Destroys the old instance before the new one is constructed, so two never exist at once.
        mux.reset();
        mux = std::make_unique<QvMux>(opt);
        ASSERT_EQ(mux->load(), 0);
    }

    mux_dev &dev() { return mux->dev(); }
    HostSoc &soc() { return mux->soc(); }
    UserOs &os() { return mux->os(); }
    bool is720() const { return GetParam() == Build::B720; }
    int live_fps() const { return is720() ? 30 : 20; }
    uint32_t still() const { return is720() ? MUX_STILL_BUF_720 : MUX_STILL_BUF_1080; }

    long io(unsigned cmd, int v)
    {
        int32_t a = v;
        return mux->ioctl(cmd, &a);
    }
    long io(unsigned cmd, void *arg = nullptr) { return mux->ioctl(cmd, arg); }
    int get(unsigned cmd)
    {
        // Starts at -1, so a command that writes nothing does not pass for a 0.
        int32_t v = -1;
        EXPECT_EQ(mux->ioctl(cmd, &v), 0);
        return v;
    }
    void layout(int mode, int ch, int pip, int x = 400, int y = 240, int w = 400, int h = 240)
    {
        mux_disp d = {};
        d.mode = uint8_t(mode);
        d.ch = uint8_t(ch);
        d.pip_ch = uint8_t(pip);
        d.pip_x = x;
        d.pip_y = y;
        d.pip_width = w;
        d.pip_height = h;
        io(IOCTL_SET_MUX_DISP, &d);
    }
    void display_on() { io(IOCTL_SET_MUX_DISP_ONOFF, 1); }

    // A picture in pool memory whose every Y byte is y and chroma bytes c.
    mux_frame_t frame(int ch, int w, int h, uint8_t y = 100, uint8_t c = 128)
    {
        size_t n = size_t(w) * h;
        uint32_t base = soc().alloc(n * 3 / 2);
        uint8_t *p = soc().virt(base, n * 3 / 2);
        std::memset(p, y, n);
        std::memset(p + n, c, n / 2);
        mux_frame_t f = {};
        f.channel = ch;
        f.y_addr = base;
        // Cb follows the w*h luma bytes and Cr follows a quarter of that later. For 64x48, n is
        // 3072: Cb at +3072, Cr at +3840, 4608 bytes in all.
        f.cb_addr = base + uint32_t(n);
        f.cr_addr = base + uint32_t(n + n / 4);
        f.width = w;
        f.height = h;
        return f;
    }
    void push(const mux_frame_t &f) { ASSERT_TRUE(mux->push_record(f)); }
    int queued() { return dev().queue.valid; }
    int shown() { return dev().disp_out.valid; }

    void expect_guards()
    {
        std::string which;
        EXPECT_TRUE(soc().guards_intact(&which)) << which;
        EXPECT_EQ(soc().bad_requests(), 0);
    }

    std::unique_ptr<QvMux> mux;
};

}  // namespace qv_mux::test
