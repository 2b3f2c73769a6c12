// Video decoder unit wrappers for playback.
#include "hal/velko/hal_decoder.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "hal/velko/hal_encoder.h"
#include "proto/vpu_abi.h"
#include "platform/platform.h"
#include "base/system.log.h"

#define LOG_MODULE "hal/velko/hal_decoder.c"

namespace {

struct hal_decoder_state_t {
    int dec_fd = -1;
    uint8_t *map = nullptr;
    size_t map_len = 0;
};

// Filled by the first successful hal_decoder_start() and kept over hal_decoder_stop(), so a later
// start reuses the descriptor and the mapping. The stop, flush, debug and push calls all work on
// this one descriptor.
hal_decoder_state_t dec;

// Opens the manager device just for this request. A failure is not passed on, so decoder set-up
// continues without the clock setting.
void send_decoder_clock()
{
    int mgr = plat_open(VPU_MGR_DEVICE, O_RDWR);
    if (mgr < 0) {
        vlog(LOG_ERR, "#################################### %s open error\n", VPU_MGR_DEVICE);
        return;
    }
    vpu_clock_t clock{0, 1920, 1080, 0, 30, 0};
    uint8_t image[VPU_CLOCK_SIZE];
    vpu_clock_encode(&clock, image);
    vlog_fn(LOG_INFO, ">>>>> [%s:%d] set clock file\n");
    plat_ioctl(mgr, VPU_MGR_SET_CLOCK, image);
    plat_close(mgr);
}

int int_request(unsigned long request, int32_t value)
{
    // Passes the address of the local copy, so a value the driver writes back is lost; requests
    // that return something need their own variable, as the offset query in
    // hal_decoder_push_stream() has.
    return plat_ioctl(dec.dec_fd, request, &value) < 0 ? -1 : 0;
}

}  // namespace

// Opens the decoder, sends the clock, sets the channel and then maps the buffer. On success the
// caller owns the returned descriptor and the mapping; on failure the descriptor is closed and
// *map is left untouched.
int _set_decoder_parameter(int channel, uint8_t **map)
{
    int fd = plat_open(VPU_DEC_DEVICE, O_RDWR);
    if (fd < 0) {
        vlog_fn(LOG_ERR, "[%s:%d] Open [%s] failed\n", VPU_DEC_DEVICE);
        return -1;
    }
    send_decoder_clock();
    uint8_t record[VPU_DEC_CHANNEL_SIZE];
    vpu_dec_channel_encode(channel, record);
    // Starting from MAP_FAILED lets a refused channel request and a failed mmap share the one
    // clean-up below.
    void *area = MAP_FAILED;
    if (plat_ioctl(fd, DEC_SET_CHANNEL_PARAM, record) < 0) {
        vlog_fn(LOG_ERR, "[%s:%d] Decoder DEC_SET_CHANNEL_PARAM failed\n");
    } else {
        area = plat_mmap(nullptr, VPU_DEC_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (area == MAP_FAILED)
            vlog_fn(LOG_ERR, "[%s:%d] Decoder mmap failed\n");
    }
    if (area == MAP_FAILED) {
        plat_close(fd);
        vlog(LOG_ERR, "[%s:%s:%d] error ============>\n", LOG_MODULE, __func__, __LINE__);
        return -1;
    }
    *map = static_cast<uint8_t *>(area);
    return fd;
}

// Both rectangles start at 0,0 and span the full size given, so the whole input picture is used
// and fills the whole output area.
int vrx_playback_start(int fd, int channel, int in_width, int in_height, int out_width, int out_height)
{
    vpu_dec_start_t start{
        in_width, in_height, {0, 0, in_width, in_height}, 30, {0, 0, out_width, out_height}};
    uint8_t record[VPU_DEC_START_SIZE];
    vpu_dec_start_encode(&start, record);
    int ret = plat_ioctl(fd, VDEC_START, record);
    vlog_fn(LOG_INFO, "[%s:%d] %d ch : dec_fd = %d, ret : %d, vrx_playback_start. VDEC_START OK!!!\n",
            channel, fd, ret);
    if (ret < 0)
        return -1;
    vlog_fn(LOG_INFO, "[%s:%d] %d ch : dec_fd = %d, vrx_playback_start. VDEC_START OK!!!\n", channel, fd);
    return 0;
}

int hal_decoder_start(void)
{
    // Only the first start opens and maps the device; later ones go straight to the start request.
    if (dec.dec_fd < 0) {
        uint8_t *map = nullptr;
        int fd = _set_decoder_parameter(0, &map);
        if (fd < 0) {
            vlog_fn(LOG_ERR, "[%s:%d] open [%s] failed\n", VPU_DEC_DEVICE);
            return 0;
        }
        vlog_fn(LOG_INFO, "[%s:%d] Open [%s] OK!!!\n", VPU_DEC_DEVICE);
        // Stored only after the whole set-up succeeded, so a descriptor of 0 or more implies that
        // map and map_len are valid too.
        dec.dec_fd = fd;
        dec.map = map;
        dec.map_len = VPU_DEC_MAP_SIZE;
    }
    // Fixed sizes: a 640x360 input picture is shown at 720x480.
    if (vrx_playback_start(dec.dec_fd, 0, 640, 360, 720, 480) != 0) {
        vlog_fn(LOG_ERR, "[%s:%d] start decoder error!\n");
        return -1;
    }
    vlog_fn(LOG_INFO, "[%s:%d] start decoder OK!!!\n");
    return 0;
}

// Stops decoding but closes and unmaps nothing, so hal_decoder_start() can follow directly.
int hal_decoder_stop(void)
{
    if (plat_ioctl(dec.dec_fd, VDEC_STOP, nullptr) < 0) {
        vlog_fn(LOG_ERR, "[%s:%d] >>>>> stop decoder failed\n");
        return -1;
    }
    vlog_fn(LOG_INFO, "[%s:%d] >>>>> stop decoder\n");
    return 0;
}

int hal_decoder_flush(void) { return plat_ioctl(dec.dec_fd, VDEC_FLUSH, nullptr) < 0 ? -1 : 0; }

int hal_decoder_set_debug(int on)
{
    vlog_fn(LOG_INFO, "[%s:%d][..... encoder debug message : %s .....\n", on ? "ON" : "OFF");
    return int_request(VDEC_SET_DEBUG, on);
}

// Works in three steps that must keep their order: ask the driver for the write offset, copy the
// frame there in the shared mapping, then announce its size. Returns 1 on success, unlike the 0 of
// the other calls.
int hal_decoder_push_stream(const uint8_t *frame, int size)
{
    if (!frame) {
        vlog_fn(LOG_ERR, ">>>>> [%s:%d] pData is NULL\n");
        return -1;
    }
    int32_t offset = 0;
    if (plat_ioctl(dec.dec_fd, V_DECODER_BUFFER_QUARY, &offset) < 0) {
        vlog_fn(LOG_ERR, ">>>>> [%s:%d] vpu ioctl err : cmd(V_DECODER_BUFFER_QUARY) = 0x%x\n",
                static_cast<unsigned>(V_DECODER_BUFFER_QUARY));
        return -1;
    }
    // A frame that does not fit behind the offset would run off the mapping.
    if (size < 0 || offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(size) > dec.map_len) {
        vlog_fn(LOG_ERR, ">>>>> [%s:%d] frame of %d bytes does not fit the decoder buffer at %d\n", size,
                offset);
        return -1;
    }
    // Both values are known not to be negative here, so the casts to size_t keep their value. For
    // example, an offset of 4096 and a size of 1000 need a mapping of at least 5096 bytes.
    memcpy(dec.map + offset, frame, static_cast<size_t>(size));
    // Only the size is sent, as the data is already in the mapping; pushing before the copy would
    // announce bytes not yet written.
    if (int_request(V_DECODER_STREAM_PUSH, size) != 0) {
        vlog_fn(LOG_ERR, ">>>>> [%s:%d] vpu ioctl err : cmd(V_DECODER_STREAM_PUSH) = 0x%x\n",
                static_cast<unsigned>(V_DECODER_STREAM_PUSH));
        return -1;
    }
    return 1;
}
