// The JPEG unit for still pictures: its register window and work memory
// through /dev/mem, its clock through /dev/clockctrl, and the encode call.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/system.log.h"
#include "hal/velko/hal_capture_state.h"
#include "hal/velko/hal_snapshot.h"
#include "hal/velko/hal_snapshot_state.h"
#include "platform/platform.h"
#include "proto/jpu_regs.h"
#include "proto/mux_still.h"

// Takes a still picture through the JPEG unit. hal_snapshot_open maps the register window and the
// work memory and turns the clock on; enc_test then checks the picture, initialises the encoder on
// first use, encodes and passes the finished JPEG to a writer. The single snapshot_hal_t holds the
// descriptors, mappings and encoder handle that these steps share. A failed init or encode drops
// all of it through release_unit, so hal_snapshot_open has to run again before the next enc_test.
#define LOG_MODULE "hal/velko/hal_capture.c"

namespace {

constexpr uint32_t OUTPUT_BASE_SIZE = 30720000;
// A unit that has not ended its frame by then is given up.
constexpr int64_t ENCODE_LIMIT_MS = 2000;

int64_t encode_deadline_ms;

// The monotonic clock keeps a change of the wall-clock time from moving the encode deadline.
int64_t now_ms(void)
{
    struct timespec ts {};
    plat_clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Answers at once, so the encoder polls the unit's status; past the
// deadline it reports a time-out.
int wait_unit(void) { return now_ms() > encode_deadline_ms ? JPU_RET_TIMEOUT : 1; }

void clock_on(snapshot_hal_t &s)
{
    // A failed open is only logged: the negative descriptor stays in clock_fd, and clock_off then
    // has nothing to undo.
    s.clock_fd = plat_open("/dev/clockctrl", O_WRONLY);
    vlog_at(LOG_INFO, "[%s:%d] fd = %d\n", s.clock_fd);
    if (s.clock_fd < 0) {
        vlog(LOG_ERR, "%s open error!!\n", "/dev/clockctrl");
        return;
    }
    int rc = plat_ioctl(s.clock_fd, JPU_CLOCK_ON, nullptr);
    vlog_at(LOG_INFO, "[%s:%d] ret_val = %d\n", rc);
}

void clock_off(snapshot_hal_t &s)
{
    if (s.clock_fd < 0)
        return;
    int rc = plat_ioctl(s.clock_fd, JPU_CLOCK_OFF, nullptr);
    vlog_at(LOG_INFO, "[%s:%d] ret_val=%d\n", rc);
    if (plat_close(s.clock_fd) != 0)
        vlog_at(LOG_ERR, "[%s:%d] jpu_clk_fd close failed!!\n");
    s.clock_fd = -1;
}

void *map_phys(int fd, uint32_t phys, size_t len)
{
    // MAP_SHARED makes stores reach the physical memory. A failure comes back as MAP_FAILED, not
    // null, which is what hal_snapshot_open tests.
    return plat_mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(phys));
}

void unmap_unit(snapshot_hal_t &s)
{
    // Each resource is tested on its own and cleared below, so a second call finds nothing left to
    // free.
    if (s.reg_base)
        plat_munmap(const_cast<void *>(s.reg_base), s.reg_size);
    if (s.work)
        plat_munmap(s.work, JPU_WORK_SIZE);
    if (s.mem_fd >= 0)
        plat_close(s.mem_fd);
    s.reg_base = nullptr;
    s.work = nullptr;
    s.mem_fd = -1;
}

// After any encoder failure: the unit is released and the next request
// opens and initialises it afresh instead of meeting a closed handle.
void release_unit(snapshot_hal_t &s)
{
    unmap_unit(s);
    clock_off(s);
    s.opened = -1;
    s.enc_initialised = 0;
    s.handle = nullptr;
}

// Rounds the share of the base size up to whole 4096-byte pages, which also meets the 1024-byte
// multiple jpu_open_encoder wants. Divisor 8 gives 3840000, rounded to 3842048; divisor 1 gives
// 30720000, above the 16776192 that function accepts. The divisor must be positive, as image_fits
// makes sure.
uint32_t output_size(int divisor)
{
    uint32_t size = OUTPUT_BASE_SIZE / static_cast<uint32_t>(divisor);
    return (size + 4095) / 4096 * 4096;
}

// The plane addresses of a source picture at s with planes of w x h.
void plane_addresses(int format, uint32_t s, uint32_t w, uint32_t h, jpu_frame_param_t *f)
{
    const uint32_t wh = w * h;
    switch (format) {
    // For 1920 x 1088 at s, Cb starts at s + 2088960 and Cr 522240 bytes later, at s + 2611200.
    case JPU_FORMAT_420: *f = {s, s + wh, s + wh + wh / 4, 0, nullptr, 0}; break;
    case JPU_FORMAT_422: *f = {s, s + wh, s + wh + wh / 2, 0, nullptr, 0}; break;
    case JPU_FORMAT_422_V: *f = {s + wh, s + wh / 2, s, 0, nullptr, 0}; break;
    case JPU_FORMAT_444: *f = {s, s + wh, s + 2 * wh, 0, nullptr, 0}; break;
    default: *f = {s, s, s, 0, nullptr, 0}; break;  // grey: the luma plane alone
    }
}

// What the unit is given must lie in its work memory and fit the still-
// image area; checked before the unit is started.  The unit reads lines of
// the MCU-aligned width and height, so the planes' width must be that
// width and their height is counted up to it.
bool image_fits(const snapshot_hal_t &s, const snapshot_image_t *image, uint32_t source,
                const uint8_t *out_virt)
{
    // The divisor test must come before output_size divides by it; 16 is also the smallest side
    // jpu_open_encoder takes.
    if (!image || image->divisor <= 0 || image->width < 16 || image->height < 16 ||
        image->height > image->plane_height)
        return false;
    // Same width steps as in jpu_open_encoder: a 4:2:0 picture 1080 wide needs planes 1088 wide,
    // as the unit's stride is the aligned width.
    const int step = image->format == JPU_FORMAT_420 || image->format == JPU_FORMAT_422 ? 16 : 8;
    if ((image->width + step - 1) / step * step != image->plane_width)
        return false;
    const uint64_t width = static_cast<uint64_t>(image->plane_width);
    const uint64_t height = static_cast<uint64_t>(image->plane_height);
    // With planes of 1920 x 1080 the height counts as 1088, so read is 3133440 bytes. The 64-bit
    // operands keep the products from wrapping.
    const uint64_t read = width * ((height + 15) / 16 * 16) * 3 / 2;
    // source is compared with the start first, so the unsigned subtraction after it cannot wrap.
    if (width * height * 3 / 2 > MUX_STILL_BUF_1080 || source < JPU_WORK_PHYS ||
        source - JPU_WORK_PHYS + read > JPU_WORK_SOURCE_SIZE)
        return false;
    // The output has to start behind the source area, so that the scan does not overwrite the
    // picture being read.
    const uint8_t *out_start = s.work + JPU_WORK_SOURCE_SIZE, *work_end = s.work + JPU_WORK_SIZE;
    return out_virt >= out_start && out_virt < work_end &&
           output_size(image->divisor) <= static_cast<size_t>(work_end - out_virt);
}

int init_unit(snapshot_hal_t &s, const snapshot_image_t *image, uint32_t out_phys, uint8_t *out_virt)
{
    jpu_init_param_t p{};
    p.reg_base = s.reg_base;
    p.format = image->format;
    p.width = image->width;
    p.height = image->height;
    p.restart_interval = image->restart_interval;
    p.quant_selector = image->quant_selector;
    p.option = image->option;
    p.out_phys = out_phys;
    p.out_virt = out_virt;
    p.out_size = output_size(image->divisor);
    p.copy = memcpy;
    p.fill = memset;
    p.wait = wait_unit;
    int rc = QV_JPU_ENC(JPU_ENC_INIT, &s.handle, &p, nullptr);
    vlog_at(LOG_INFO, "[%s:%d]JPU_ENC_INIT = %d\n", rc);
    if (rc != 0) {
        // The handle is stored only by a successful init, so there is nothing to close here, just
        // the mappings and the clock to release.
        release_unit(s);
        vlog(LOG_ERR, "%s QV_JPU_ENC failed.. Error code is 0x%x \r\n", "enc_test", rc);
        return rc;
    }
    s.enc_initialised = 1;
    vlog(LOG_INFO, ">>>>>>>>>>>>JPEG INIT End Wait 1 Sec\n");
    return 0;
}

}  // namespace

snapshot_hal_t &snapshot_hal(void)
{
    static snapshot_hal_t state;
    return state;
}

uint8_t *hal_snapshot_work(void) { return snapshot_hal().work; }

int hal_snapshot_open(void)
{
    snapshot_hal_t &s = snapshot_hal();
    if (s.opened > 0) {
        vlog_at(LOG_INFO, "[%s:%d] Already Open memory for snapshot\n");
        return 0;
    }
    s.mem_fd = plat_open("/dev/mem", O_RDWR | O_NONBLOCK);
    if (s.mem_fd < 0)
        return -1;
    void *window = map_phys(s.mem_fd, JPU_REG_PHYS, JPU_REG_WINDOW);
    // The second mapping is tried only if the first worked, so testing work alone covers both
    // failures.
    void *work = window == MAP_FAILED ? MAP_FAILED : map_phys(s.mem_fd, JPU_WORK_PHYS, JPU_WORK_SIZE);
    if (work == MAP_FAILED) {
        // errno is read before the clean-up calls below, which could change it.
        vlog_at(LOG_ERR, "[%s:%d] Fail. mmap for snapsot : %s\n", strerror(errno));
        if (window != MAP_FAILED)
            plat_munmap(window, JPU_REG_WINDOW);
        plat_close(s.mem_fd);
        s.mem_fd = -1;
        return -1;
    }
    s.reg_base = window;
    s.reg_size = JPU_REG_WINDOW;
    s.work = static_cast<uint8_t *>(work);
    clock_on(s);
    vlog(LOG_INFO, ">>>>>>>>>>>>>>>>>>>>>> Success. MMAP Open\n");
    vlog(LOG_INFO, "\tjpu_dev = %x\n", static_cast<unsigned>(s.mem_fd));
    vlog(LOG_INFO, "\treg_base_size = %x\n", static_cast<unsigned>(s.reg_size));
    vlog(LOG_INFO, "\treg_base_addr = %x\n", JPU_REG_PHYS);
    vlog(LOG_INFO, "<<<<<<<<<<<<<<<<<<<<<<\n");
    s.opened = 1;
    return 0;
}

int hal_snapshot_deinit(void)
{
    snapshot_hal_t &s = snapshot_hal();
    clock_off(s);
    unmap_unit(s);
    s.opened = -1;
    // The mux mapping lives in the capture layer's state but is torn down here too, so its users
    // must have stopped before.
    capture_layer_t &layer = capture_layer();
    if (layer.qv_mux_map)
        plat_munmap(layer.qv_mux_map, QV_MUX_MAP_SIZE);
    if (layer.qv_mux_fd >= 0)
        plat_close(layer.qv_mux_fd);
    layer.qv_mux_map = nullptr;
    layer.mapped = 0;
    layer.qv_mux_fd = -1;
    return 0;
}

int enc_test(int channel, snapshot_image_t *image, uint32_t source, uint32_t out_phys, uint8_t *out_virt,
             snapshot_writer_fn writer)
{
    snapshot_hal_t &s = snapshot_hal();
    // reg_base is null until hal_snapshot_open has run, and again after release_unit.
    if (!s.reg_base) {
        vlog(LOG_ERR, "[enc_test] reg_base_addr malloc() failed \r");
        clock_off(s);
        return -1;
    }
    if (!image_fits(s, image, source, out_virt)) {
        vlog_at(LOG_ERR,
                "[%s:%d] picture refused: size, planes or output buffer outside the unit's memory\n");
        return JPU_RET_INVALID_PARAM;
    }
    jpu_frame_param_t frame;
    // This assigns the whole structure, header fields included, so header_buf and header_size have
    // to be set after it.
    plane_addresses(image->format, source, static_cast<uint32_t>(image->plane_width),
                    static_cast<uint32_t>(image->plane_height), &frame);
    frame.unused = out_phys;
    frame.header_buf = out_virt;
    frame.header_size = output_size(image->divisor);
    if (!s.enc_initialised) {
        int rc = init_unit(s, image, out_phys, out_virt);
        if (rc != 0)
            return rc;
    }
    // The gap between the header and the scan holds fill bytes.
    memset(out_virt, 0xFF, JPU_HEADER_SPACE);
    jpu_output_t out{};
    // Set just before the call because wait_unit compares against it while the unit runs.
    encode_deadline_ms = now_ms() + ENCODE_LIMIT_MS;
    int rc = QV_JPU_ENC(JPU_ENC_ENCODE, &s.handle, &frame, &out);
    if (rc != 0) {
        // The close goes first: it may still write a register, and release_unit unmaps the
        // register window.
        QV_JPU_ENC(JPU_ENC_CLOSE, &s.handle, nullptr, nullptr);
        release_unit(s);
        vlog(LOG_ERR, "%s JPU_ENC_ENCODE failed Error code is 0x%x \r\n", "_hal_snapshot_jpeg_encoder", rc);
        return rc;
    }
    image->jpeg_size = static_cast<int32_t>(out.size);
    int stored = writer ? writer(channel, s.taken, out.out_virt, image->jpeg_size)
                        : hal_snapshot_write_file(channel, s.taken, out.out_virt, image->jpeg_size);
    // A failed store leaves the unit open and initialised, so only this picture is lost.
    return stored == 0 ? 0 : -1;
}
