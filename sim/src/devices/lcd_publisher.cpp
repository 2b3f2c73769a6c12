/*
 * Copies the current LCD picture of the simulated mux into a memory-mapped file about ten times a
 * second, where other processes can look at it. Starting launches one detached thread, which maps
 * the file, stamps its magic and loops; stopping raises a flag and waits until the thread reports
 * that it has left. A sequence number in the file's header goes up before and after each picture
 * is written.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "proto/wire.h"
#include "sim/lcd_picture_file.h"
#include "sim/qv_mux_device.h"

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(100);

constexpr auto kStopPoll = std::chrono::milliseconds(5);

// The thread runs detached, so a process that ends with the module still
// loaded ends cleanly.
std::mutex g_lock;
// Set by the starter before the thread exists, so a second start sees it at once. The thread
// clears it as its last act, also when mapping fails, and the stop call relies on that.
std::atomic<bool> g_running{false};
std::atomic<bool> g_stop{false};

// The device root straight from the environment, so the module's glue
// needs nothing else of the simulated board.
std::string device_root()
{
    const char *root = getenv("SIM_ROOT");
    return root ? root : "";
}

uint8_t *map_file()
{
    std::string path = device_root() + SIM_LCD_PICTURE_PATH;
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        return nullptr;
    void *base = MAP_FAILED;
    // A new file is empty, and touching mapped pages beyond a file's end raises SIGBUS, so it gets
    // its full size first.
    if (ftruncate(fd, off_t(SIM_LCD_FILE_SIZE)) == 0)
        base = mmap(nullptr, SIM_LCD_FILE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping outlives the descriptor.
    close(fd);
    return base == MAP_FAILED ? nullptr : static_cast<uint8_t *>(base);
}

// sequence stays with the caller between pictures: the first one stores 1 and then 2, the second 3
// and then 4.
void publish(uint8_t *base, uint32_t &sequence, const std::vector<uint8_t> &rgb, int width, int height)
{
    auto *seq = reinterpret_cast<uint32_t *>(base + SIM_LCD_OFF_SEQUENCE);
    __atomic_store_n(seq, ++sequence, __ATOMIC_RELEASE);  // odd: writing
    wire_put_u32(base + SIM_LCD_OFF_WIDTH, uint32_t(width));
    wire_put_u32(base + SIM_LCD_OFF_HEIGHT, uint32_t(height));
    std::memcpy(base + SIM_LCD_HEADER_SIZE, rgb.data(), size_t(width) * size_t(height) * 3);
    __atomic_store_n(seq, ++sequence, __ATOMIC_RELEASE);
}

void run()
{
    uint8_t *base = map_file();
    if (!base) {
        g_running = false;
        return;
    }
    std::memcpy(base + SIM_LCD_OFF_MAGIC, SIM_LCD_MAGIC, sizeof SIM_LCD_MAGIC);
    uint32_t sequence = 0;
    std::vector<uint8_t> rgb;
    while (!g_stop) {
        int width = 0;
        int height = 0;
        // Skips the round when there is no picture, when it would overrun the file, or when the
        // buffer is shorter than its size claims: 800x480 needs 1152000 bytes.
        if (sim_qv_mux_lcd_picture(rgb, width, height) && width > 0 && height > 0 &&
            size_t(width) * size_t(height) <= SIM_LCD_MAX_PIXELS &&
            rgb.size() >= size_t(width) * size_t(height) * 3)
            publish(base, sequence, rgb, width, height);
        std::this_thread::sleep_for(kPeriod);
    }
    munmap(base, SIM_LCD_FILE_SIZE);
    g_running = false;
}

}  // namespace

void sim_lcd_publisher_start()
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Without a root the path would point into the host's own file tree.
    if (g_running || device_root().empty())
        return;
    g_stop = false;
    g_running = true;
    std::thread(run).detach();
}

// Can block for about one period, since the thread looks at g_stop once per round. Returns at once
// if nothing runs.
void sim_lcd_publisher_stop()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_stop = true;
    while (g_running)
        std::this_thread::sleep_for(kStopPoll);
}
