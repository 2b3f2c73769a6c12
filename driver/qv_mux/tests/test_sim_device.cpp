// The simulator's device files for the module, through the board's device
// table (a local registry stands in for the board's).
#include "qv_mux/qv_mux_abi.h"
#include "sim/qv_mux_device.h"
#include "sim/sim_device.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes the module through its whole life as a simulated device: attach, open by path, read,
// write, map, ioctl, push frames, fetch the LCD picture, detach. The module registers its paths
// through the functions below, which fill this map, and the test looks up the operations there
// just as a program on the board would. All of it is one test because the steps build on each
// other and a second attach is refused. The map holds borrowed pointers and keeps its entries
// after detach.
std::map<std::string, const sim_device_ops *> devices;

}  // namespace

int sim_device_register(const char *path, const sim_device_ops *ops)
{
    // emplace leaves an existing entry alone, so a second registration of a path returns -1 and
    // the first table stays in force.
    return devices.emplace(path, ops).second ? 0 : -1;
}

const sim_device_ops *sim_device_find(const char *path)
{
    auto it = devices.find(path);
    return it == devices.end() ? nullptr : it->second;
}

// No other process of the board, and no journal.
bool sim_board_module_listed(const std::string &) { return false; }
void sim_journal(const char *, ...) {}
void sim_journal_detail(const char *, ...) {}

namespace {

TEST(SimQvMux, DeviceFilesAndLcdPicture)
{
    ASSERT_EQ(sim_qv_mux_attach(800, 480, 0), 0);
    EXPECT_EQ(sim_qv_mux_attach(800, 480, 0), -1);
    const sim_device_ops *ops = sim_device_find(QV_MUX_DEV_PATH);
    ASSERT_NE(ops, nullptr);
    ASSERT_NE(sim_device_find(QV_MUX_FBREFRESH_PATH), nullptr);
    ASSERT_NE(sim_device_find(QV_MUX_PROC_PATH), nullptr);

    void *proc = ops->open(QV_MUX_PROC_PATH, 0);
    ASSERT_NE(proc, nullptr);
    char text[80] = {};
    EXPECT_EQ(ops->read(proc, text, sizeof(text)), 54);
    EXPECT_EQ(ops->write(proc, "x", 1), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(ops->write(proc, "d", 1), 1);
    ops->close(proc);

    void *fb = ops->open(QV_MUX_FBREFRESH_PATH, 0);
    EXPECT_EQ(ops->write(fb, "1", 1), 1);
    EXPECT_EQ(ops->ioctl(fb, IOCTL_SET_FBREFRESH_ON, nullptr), 0);
    ops->close(fb);

    void *mux = ops->open(QV_MUX_DEV_PATH, 0);
    ASSERT_NE(mux, nullptr);
    // Exactly two still buffers can be mapped; a single byte more is refused.
    EXPECT_EQ(ops->mmap(mux, 2 * MUX_STILL_BUF_1080 + 1, 0, 0, 0), MAP_FAILED);
    EXPECT_EQ(errno, EINVAL);
    void *area = ops->mmap(mux, 2 * MUX_STILL_BUF_1080, PROT_READ | PROT_WRITE, MAP_SHARED, 0);
    ASSERT_NE(area, MAP_FAILED);
    EXPECT_EQ(ops->munmap(mux, area, 2 * MUX_STILL_BUF_1080), 0);
    // An address that did not come from mmap must be rejected.
    int dummy;
    EXPECT_EQ(ops->munmap(mux, &dummy, 4), -1);

    mux_disp d = {MUX_MODE_FULL, 2, 3, 0, 400, 240, 400, 240};
    EXPECT_EQ(ops->ioctl(mux, IOCTL_SET_MUX_DISP, &d), 0);
    int32_t on = 1;
    EXPECT_EQ(ops->ioctl(mux, IOCTL_SET_MUX_LCD_ONOFF, &on), 0);
    EXPECT_EQ(ops->ioctl(mux, IOCTL_SET_MUX_DISP_ONOFF, &on), 0);
    // 320 * 240 = 76800 luma bytes plus 38400 chroma bytes. Luma 235 with neutral chroma 128 is
    // white in video range.
    std::vector<uint8_t> pic(320 * 240 * 3 / 2, 128);
    std::memset(pic.data(), 235, 320 * 240);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    bool shown = false;
    // The picture is composed in other threads, so the test pushes and polls for at least 2
    // seconds before it gives up.
    for (int i = 0; i < 100 && !shown; i++) {
        sim_qv_mux_push_frame(2, pic.data(), 320, 240);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shown = sim_qv_mux_lcd_picture(rgb, w, h);
    }
    ASSERT_TRUE(shown);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 480);
    // The red value at the centre of the panel, x 400 and y 240. Luma 235 converts to 255, so 200
    // leaves some margin.
    EXPECT_GT(rgb[(240 * 800 + 400) * 3], 200);
    // The motion picture is filled by the module's own thread, a little
    // after the first composed frame.
    int32_t ready = -1;
    for (int i = 0; i < 100 && ready != 1; i++) {
        sim_qv_mux_push_frame(2, pic.data(), 320, 240);
        EXPECT_EQ(ops->ioctl(mux, IOCTL_GET_MUX_MOTION2_READY, &ready), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ready, 1);
    ops->close(mux);

    sim_qv_mux_detach();
    // The operations table can still be called after detach, but there is no device behind it any
    // more.
    EXPECT_EQ(ops->open(QV_MUX_DEV_PATH, 0), nullptr);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_FALSE(sim_qv_mux_push_frame(2, pic.data(), 320, 240));
}

}  // namespace
