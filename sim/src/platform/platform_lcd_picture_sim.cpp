// The simulated LCD's picture for the GUI: the display mux runs in the
// recorder's process and publishes its picture in a file of the device
// root; this row maps that file and scales it for the GUI's colour key.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/platform_lcd_picture.h"
#include "proto/wire.h"
#include "sim/lcd_picture_file.h"

namespace {

constexpr auto kRetry = std::chrono::seconds(1);

uint32_t sequence(const uint8_t *file)
{
    return __atomic_load_n(reinterpret_cast<const uint32_t *>(file + SIM_LCD_OFF_SEQUENCE), __ATOMIC_ACQUIRE);
}

// The mapping is made once the recorder has published a picture; until
// then a try at most once a second.
class PictureFile {
public:
    bool read(uint32_t *argb, int width, int height)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!base_ && !map())
            return false;
        return sim_lcd_picture_to_argb(base_, SIM_LCD_FILE_SIZE, argb, width, height);
    }

private:
    bool map()
    {
        const auto now = std::chrono::steady_clock::now();
        if (tried_ && now - lastTry_ < kRetry)
            return false;
        tried_ = true;
        lastTry_ = now;
        int fd = plat_open(SIM_LCD_PICTURE_PATH, O_RDONLY);
        if (fd < 0)
            return false;
        struct stat st {};
        void *base = MAP_FAILED;
        // A file shorter than its layout is not mapped (its tail would fault).
        if (fstat(fd, &st) == 0 && size_t(st.st_size) >= SIM_LCD_FILE_SIZE)
            base = plat_mmap(nullptr, SIM_LCD_FILE_SIZE, PROT_READ, MAP_SHARED, fd, 0);
        plat_close(fd);
        base_ = base == MAP_FAILED ? nullptr : static_cast<const uint8_t *>(base);
        return base_ != nullptr;
    }

    std::mutex mutex_;
    const uint8_t *base_ = nullptr;
    bool tried_ = false;
    std::chrono::steady_clock::time_point lastTry_;
};

bool read_picture(uint32_t *argb, int width, int height)
{
    static PictureFile &file = *new PictureFile();  // never destroyed: the GUI's threads read it until exit
    return file.read(argb, width, height);
}

const platform_lcd_picture_ops sim_lcd_picture = {"sim", read_picture};

[[maybe_unused]] const int registered = platform_lcd_picture_register(&sim_lcd_picture);

}  // namespace

bool sim_lcd_picture_to_argb(const uint8_t *file, size_t fileSize, uint32_t *argb, int width, int height)
{
    if (fileSize < SIM_LCD_HEADER_SIZE ||
        std::memcmp(file + SIM_LCD_OFF_MAGIC, SIM_LCD_MAGIC, sizeof SIM_LCD_MAGIC) != 0 || width <= 0 ||
        height <= 0)
        return false;
    const uint32_t before = sequence(file);
    const uint32_t w = wire_get_u32(file + SIM_LCD_OFF_WIDTH);
    const uint32_t h = wire_get_u32(file + SIM_LCD_OFF_HEIGHT);
    if ((before & 1) || w == 0 || h == 0 || size_t(w) * h > SIM_LCD_MAX_PIXELS ||
        SIM_LCD_HEADER_SIZE + size_t(w) * h * 3 > fileSize)
        return false;
    const uint8_t *rgb = file + SIM_LCD_HEADER_SIZE;
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = rgb + size_t(uint32_t(y) * h / uint32_t(height)) * w * 3;
        for (int x = 0; x < width; ++x) {
            const uint8_t *px = row + size_t(uint32_t(x) * w / uint32_t(width)) * 3;
            argb[size_t(y) * size_t(width) + size_t(x)] =
                0xFF000000u | uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | uint32_t(px[2]);
        }
    }
    // A picture rewritten while it was copied is dropped for this frame.
    return sequence(file) == before;
}
