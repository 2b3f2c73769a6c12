#include "gui/live/live_video.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "mms/mmsfb.h"
#include "mms/mmstools.h"
#include "platform/platform.h"

namespace {

constexpr const char *kPicturePath = "/sim/lcd.rgb";
constexpr size_t kFileSize = LCD_PICTURE_HEADER_SIZE + LCD_PICTURE_MAX_PIXELS * 3;
constexpr unsigned kRetryMs = 1000;

uint32_t get_u32(const uint8_t *at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint32_t sequence(const uint8_t *file)
{
    return __atomic_load_n(reinterpret_cast<const uint32_t *>(file + 4), __ATOMIC_ACQUIRE);
}

// The mapping is made once the recorder has published a picture.
class PictureFile {
public:
    bool read(uint32_t *argb, int width, int height)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!base_ && !map())
            return false;
        return lcd_picture_to_argb(base_, kFileSize, argb, width, height);
    }

private:
    bool map()
    {
        unsigned now = getMTimeStamp();
        if (tried_ && unsigned(now - lastTry_) < kRetryMs)
            return false;
        tried_ = true;
        lastTry_ = now;
        int fd = plat_open(kPicturePath, O_RDONLY);
        if (fd < 0)
            return false;
        struct stat st {};
        void *base = MAP_FAILED;
        // A file shorter than its layout is not mapped (its tail would fault).
        if (fstat(fd, &st) == 0 && size_t(st.st_size) >= kFileSize)
            base = plat_mmap(nullptr, kFileSize, PROT_READ, MAP_SHARED, fd, 0);
        plat_close(fd);
        base_ = base == MAP_FAILED ? nullptr : static_cast<const uint8_t *>(base);
        return base_ != nullptr;
    }

    std::mutex mutex_;
    const uint8_t *base_ = nullptr;
    bool tried_ = false;
    unsigned lastTry_ = 0;
};

}  // namespace

bool lcd_picture_to_argb(const uint8_t *file, size_t fileSize, uint32_t *argb, int width, int height)
{
    if (fileSize < LCD_PICTURE_HEADER_SIZE || std::memcmp(file, "LCD1", 4) != 0 || width <= 0 || height <= 0)
        return false;
    const uint32_t before = sequence(file);
    const uint32_t w = get_u32(file + 8);
    const uint32_t h = get_u32(file + 12);
    if ((before & 1) || w == 0 || h == 0 || size_t(w) * h > LCD_PICTURE_MAX_PIXELS ||
        LCD_PICTURE_HEADER_SIZE + size_t(w) * h * 3 > fileSize)
        return false;
    const uint8_t *rgb = file + LCD_PICTURE_HEADER_SIZE;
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

void live_connect_video()
{
    if (!mmsfb)
        return;
    static PictureFile *file = new PictureFile();
    mmsfb->setVideoSource(
        [](uint32_t *argb, int width, int height) { return file->read(argb, width, height); });
}
