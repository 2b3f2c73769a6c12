// One still picture end to end: the stream's picture through the still-
// image area into the JPEG unit's work memory, encoded, written as a file.
#include <cstring>

#include "base/system.log.h"
#include "hal/velko/hal_snapshot.h"
#include "hal/velko/hal_snapshot_state.h"
#include "proto/jpu_regs.h"

#define LOG_MODULE "hal/velko/hal_capture.c"

namespace {

// 3,072,000 bytes of output: room for a 1080p picture at these quantisers.
constexpr int OUTPUT_DIVISOR = 10;

}  // namespace

int hal_snapshot_take_still(int ch, int width, int height)
{
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || hal_snapshot_open() != 0)
        return -1;
    const uint16_t w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
    struct mux_rect_pair whole = {{0, 0, w, h}, {0, 0, w, h}};
    snapshot_take_time();
    const uint8_t *picture = hal_snapshot_capture(ch, &whole);
    if (!picture)
        return -1;
    snapshot_image_t image{width, height, OUTPUT_DIVISOR, 0, 0, 0, 0, width, height, 0};
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
    if (size > JPU_WORK_SOURCE_SIZE) {
        vlog_at(LOG_ERR, "[%s:%d] a %dx%d picture does not fit the JPEG unit's memory\n", width, height);
        return -1;
    }
    uint8_t *work = hal_snapshot_work();
    memcpy(work, picture, size);
    int rc = enc_test(ch, &image, JPU_WORK_PHYS, JPU_WORK_PHYS + JPU_WORK_SOURCE_SIZE,
                      work + JPU_WORK_SOURCE_SIZE, nullptr);
    return rc == 0 ? 0 : -1;
}
