// Real threads on the user-space build: two camera producers on the frame
// hook, both thread loops, the timer and ioctl callers, for a few seconds.
// Every offered frame must end up composed once, in order, or be counted by
// one of the queue's drop rules.
#include "host_soc.h"
#include "mux_core.h"
#include "qv_mux/qv_mux_user.h"
#include "user_os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace qv_mux {
namespace {

using namespace std::chrono_literals;

// Runs the mux under load with real threads and then balances its books. The producers stamp a
// sequence number into each picture, the callers issue ioctls side by side, and a callback on the
// scaler notes the numbers of the full pictures composed. The test then stops producers, callers
// and device in that order and compares its notes with the core's counters. Counters and queue are
// read only after unload().
constexpr int kW = 64, kH = 48;
// Full pictures a run composes at least, to judge their order by.
constexpr size_t kEnoughPictures = 50;

class Soak : public testing::TestWithParam<Build> {};

// Numbers start at 1, so count ends up as the number of frames pushed. It is a plain integer and
// may be read only after the thread is joined.
void producer(QvMux &m, int ch, std::chrono::milliseconds period, std::atomic<bool> &stop, uint32_t &count)
{
    std::vector<uint8_t> pic(kW * kH * 3 / 2, 128);
    for (uint32_t seq = 1; !stop; seq++) {
        // Overwrites the first four luma bytes, which the scaler callback reads back from the
        // source address.
        std::memcpy(pic.data(), &seq, sizeof(seq));
        m.push_frame(ch, pic.data(), kW, kH);
        count = seq;
        std::this_thread::sleep_for(period);
    }
}

// Two of these run at once. The turn number spreads out the rarer calls: the layout is set at
// turns 0, 60, 120, the still zoom at 3, 51, 99, and live mode at 5, 125, 245.
void caller(QvMux &m, std::atomic<bool> &stop)
{
    mux_disp d = {MUX_MODE_PIP, 2, 3, 0, 160, 120, 160, 120};
    mux_rect_t gui = {10, 10, 40, 30};
    for (int i = 0; !stop; i++) {
        int32_t v = 0;
        m.ioctl(IOCTL_GET_MUX_MOTION1_READY, &v);
        if (v)
            m.ioctl(IOCTL_CLR_MUX_MOTION1_READY, nullptr);
        m.ioctl(IOCTL_GET_MUX_ALGO_READY, &v);
        if (v)
            m.ioctl(IOCTL_CLR_MUX_ALGO_READY, nullptr);
        m.ioctl(IOCTL_GET_MUX_MOTION2_READY, &v);
        m.ioctl(IOCTL_CLR_MUX_MOTION2_READY, nullptr);
        m.fbrefresh_write(1);
        switch (i % 6) {
        case 0:
            if (i % 60 == 0)
                m.ioctl(IOCTL_SET_MUX_DISP, &d);
            break;
        case 1:
            // Successive values are 26, 27, 28, 29, 25, for turns 1, 7, 13, 19, 25.
            v = 25 + i % 5;
            m.ioctl(IOCTL_SET_MUX_FPS, &v);
            break;
        case 2: m.ioctl(IOCTL_SET_MUX_SNAPSHOT, &v); break;
        case 3:
            if (i % 48 == 3) {
                mux_rect_pair zero = {};
                m.ioctl(IOCTL_SET_MUX_JPEG_ZOOM, &zero);  // a still composed from this thread
            } else {
                m.ioctl(IOCTL_SET_MUX_GUI_ROTATE, &gui);
            }
            break;
        case 4:
            v = 0;
            m.ioctl(IOCTL_GET_MUX_JPEG_DONE, &v);
            m.ioctl(IOCTL_GET_MUX_JPEG_DONE, &v);
            break;
        case 5:
            if (i % 120 == 5)
                m.ioctl(IOCTL_SET_MUX_LIVE, nullptr);
            break;
        }
        std::this_thread::sleep_for(7ms);
    }
}

TEST_P(Soak, NoFrameLostOrDuplicated)
{
    Options opt;
    opt.build = GetParam();
    // The callback below recognises a full picture by this width of 320.
    opt.lcd_width = 320;
    opt.lcd_height = 240;
    opt.real_time = true;
    QvMux m(opt);
    ASSERT_EQ(m.load(), 0);
    int err;
    ASSERT_NE(m.mmap(4096, &err), nullptr);
    mux_area jpeg;
    ASSERT_TRUE(m.soc().area("fb_jpeg", &jpeg));

    std::mutex seen_lock;
    std::vector<uint32_t> seen;
    // Atomic because the callback can run on a caller thread as well as on the composing one.
    std::atomic<unsigned long> stills{0};
    auto in_jpeg = [&](uint32_t a) { return a >= jpeg.base && a < jpeg.base + jpeg.size; };
    // Sorts scaler jobs by address: into fb_jpeg is a copy, out of fb_jpeg a still. Of the rest,
    // only a job that spans all 320 pixels is noted. The inset of channel 3 is 160 wide and so
    // stays out of channel 2's sequence.
    m.soc().on_scale = [&](const mux_scale_req &r) {
        if (in_jpeg(r.dst[0]))
            return;  // motion, lane and snapshot copies
        if (in_jpeg(r.src[0])) {
            stills++;
            return;
        }
        uint32_t seq;
        std::memcpy(&seq, m.soc().virt(r.src[0], 4), 4);
        if (r.src_w == kW && r.dst_r - r.dst_l == 320) {  // the full picture
            std::lock_guard<std::mutex> g(seen_lock);
            seen.push_back(seq);
        }
    };
    int32_t one = 1;
    m.ioctl(IOCTL_SET_MUX_DEBUG_MSG, &(one = 0));
    mux_jpeg_frames still = {};
    still.frame[2].width = 32;
    still.frame[2].height = 16;
    m.ioctl(IOCTL_SET_MUX_JPEG, &still);
    mux_disp d = {MUX_MODE_PIP, 2, 3, 0, 160, 120, 160, 120};
    m.ioctl(IOCTL_SET_MUX_DISP, &d);
    m.ioctl(IOCTL_SET_MUX_DISP_ONOFF, &(one = 1));
    ASSERT_EQ(m.start(), 0);

    std::atomic<bool> stop{false}, stop_callers{false};
    uint32_t front = 0, rear = 0;
    // A 4 ms period gives at most 250 frames a second on channel 2, and 33 ms about 30 on channel
    // 3.
    std::thread t2(producer, std::ref(m), 2, 4ms, std::ref(stop), std::ref(front));
    std::thread t3(producer, std::ref(m), 3, 33ms, std::ref(stop), std::ref(rear));
    std::thread c1(caller, std::ref(m), std::ref(stop_callers));
    std::thread c2(caller, std::ref(m), std::ref(stop_callers));
    // Six seconds at least; on a loaded machine on until enough pictures
    // were composed to judge their order by.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::this_thread::sleep_for(6s);
    // The limit was fixed before the six-second sleep, so the wait is about 60 seconds in all.
    // Running out of time shows up later, in the check against kEnoughPictures.
    while (std::chrono::steady_clock::now() < limit) {
        {
            std::lock_guard<std::mutex> g(seen_lock);
            if (seen.size() > kEnoughPictures)
                break;
        }
        std::this_thread::sleep_for(100ms);
    }
    stop = true;
    t2.join();
    t3.join();
    stop_callers = true;
    c1.join();
    c2.join();
    std::this_thread::sleep_for(300ms);  // let the composer drain
    m.unload();

    const mux_stats &s = m.dev().stats;
    unsigned long remaining = 0;
    // A nonzero y_addr marks a slot that still holds a frame.
    for (const mux_frame_t &slot : m.dev().queue.slot[2])
        remaining += slot.y_addr != 0;
    // Only channel 2 is expected in this counter; the pushes of channel 3 are just printed.
    EXPECT_EQ(s.offered, front);
    // Each offered frame must have exactly one fate: 1500 offered could be 1000 overwritten, 300
    // dropped, 199 taken and 1 remaining.
    EXPECT_EQ(s.offered, s.ignored + s.overwritten + s.dropped + s.taken + remaining);
    // A taken frame is composed unless a layout pause switched the display off meanwhile.
    unsigned long display_off = m.os().count(m.dev().build->disp_off_text);
    ASSERT_EQ(seen.size() + stills, s.composed);
    EXPECT_GT(stills, 0u);
    EXPECT_GE(s.taken, seen.size());
    // Each logged switch-off excuses one missing picture: with 2 logged and 200 taken, at least
    // 198 must have been seen.
    EXPECT_LE(s.taken - seen.size(), display_off);
    EXPECT_GT(seen.size(), kEnoughPictures);
    // Strictly rising numbers rule out repeats and reordering, while gaps such as 5 then 9 are
    // allowed, since dropped frames leave them.
    for (size_t i = 1; i < seen.size(); i++)
        ASSERT_LT(seen[i - 1], seen[i]) << "frame composed twice or out of order at " << i;
    std::string which;
    EXPECT_TRUE(m.soc().guards_intact(&which)) << which;
    EXPECT_EQ(m.soc().bad_requests(), 0);
    std::printf("offered %lu composed %zu stills %lu ignored %lu overwritten %lu dropped %lu rear %u\n",
                s.offered, seen.size(), stills.load(), s.ignored, s.overwritten, s.dropped, rear);
}

INSTANTIATE_TEST_SUITE_P(Builds, Soak, testing::Values(Build::B720, Build::B1080),
                         [](const testing::TestParamInfo<Build> &i) {
                             return std::string(i.param == Build::B720 ? "b720" : "b1080");
                         });

}  // namespace
}  // namespace qv_mux
