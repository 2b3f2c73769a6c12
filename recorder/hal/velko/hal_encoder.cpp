// Video encoder unit wrappers: one request per call, outcome logged.
#include "hal/velko/hal_encoder.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/qva_malloc.h"
#include "base/qva_time.h"
#include "base/system.log.h"
#include "platform/platform.h"

namespace {

// Drives the encoder through one shared state, enc, which holds both descriptors, the stream
// parameters and their encoded image. hal_encoder_open fills it once; the parameter, start, stop
// and reset calls open on demand, while the others fail until that has happened. Parameters travel
// from the caller's table into enc.param, are encoded into enc.context and sent, and the same
// image is then the argument of start, stop and reset. Parameters therefore have to be set before
// a start.
constexpr int32_t ENC_CLOCK_LEVEL = 0x18000;
constexpr int RESET_DELAY_MS = 200;

struct hal_encoder_state_t {
    int mgr_fd = -1;
    int enc_fd = -1;
    uint8_t *context = nullptr;  // vpu_enc_param_t image, argument of 10 and 31-33
    vpu_enc_param_t param{};
    // Held for the length of one audio push; no other call takes it.
    std::mutex audio_push;
};

hal_encoder_state_t enc;

int open_device(const char *path)
{
    int fd = plat_open(path, O_RDWR);
    if (fd < 0)
        vlog(LOG_ALERT, "Open [%s] failed:: %s\n", path, strerror(errno));
    return fd;
}

int send_clock(int width, int height)
{
    vpu_clock_t clock{2, width, height, ENC_CLOCK_LEVEL, 30, 0};
    // The request takes the encoded byte image, not the struct, so the compiler's layout of
    // vpu_clock_t does not matter to the driver.
    uint8_t image[VPU_CLOCK_SIZE];
    vpu_clock_encode(&clock, image);
    return plat_ioctl(enc.mgr_fd, VPU_MGR_SET_CLOCK, image);
}

// Sets errno to EBADF, so a caller of hal_encoder_wait_data can tell a closed device from a wait
// that timed out. func is the calling function's name, so the log points there and not at this
// helper.
bool encoder_ready(const char *func)
{
    if (enc.enc_fd >= 0)
        return true;
    vlog_as(LOG_ERR, func, "[%s:%d] open yet\n");
    errno = EBADF;
    return false;
}

int int_request(unsigned long request, int32_t value)
{
    return plat_ioctl(enc.enc_fd, request, &value) < 0 ? -1 : 0;
}

// Start, stop and reset share the context argument and the log shape.
int context_request(const char *func, unsigned long request, const char *done, const char *failed)
{
    // Opens the devices when needed, so even a stop or reset on a closed encoder opens it first
    // and then sends its request.
    if (hal_encoder_open() != 0)
        return -1;
    if (plat_ioctl(enc.enc_fd, request, enc.context) < 0) {
        vlog_as(LOG_ERR, func, "[%s:%d] >>>>> %s\n", failed);
        return -1;
    }
    vlog_as(LOG_INFO, func, "[%s:%d] >>>>> %s\n", done);
    return 0;
}

void fill_block(vpu_enc_stream_t *block, int index, int enable, const encoder_param_t &row)
{
    block->index = index;
    block->enable = enable;
    block->init_quant = row.init_quant;
    block->max_quant = row.max_quant;
    block->min_quant = row.min_quant;
    block->fps = row.fps;
    block->bitrate = row.bitrate;
    block->gop = row.gop;
    block->width = block->width2 = row.width;
    block->height = block->height2 = row.height;
}

void log_block(const vpu_enc_stream_t &b, int substream)
{
    vlog_fn(LOG_INFO,
            "\033[1;32m>>>>> app[%s:%d] enc[%d]: res:%dx%d, fps:%d, bitrate:%d, gop:%d, substream:%d, "
            "init_quant:%d, min_quant:%d, max_quant:%d <<<<<\033[0m\n",
            b.index, b.width, b.height, b.fps, b.bitrate, b.gop, substream, b.init_quant, b.min_quant,
            b.max_quant);
}

}  // namespace

int hal_encoder_open(void)
{
    // enc_fd alone marks the open state, which makes repeated calls cheap and harmless to the
    // existing context.
    if (enc.enc_fd >= 0)
        return 0;
    int mgr = open_device(VPU_MGR_DEVICE);
    if (mgr < 0)
        return -1;
    vlog_fn(LOG_INFO, "[%s:%d] >>>>> encoder management open success fd=%d\n", mgr);
    enc.mgr_fd = mgr;
    // The clock is set for 1920x1080 before the encoder device is opened; hal_encoder_set_clock
    // can change it later through the same manager descriptor.
    send_clock(1920, 1080);
    int fd = open_device(VPU_ENC_DEVICE);
    if (fd < 0) {
        // The manager is closed again and its field reset, so a failed open leaves both
        // descriptors at -1 and the next call starts afresh.
        plat_close(mgr);
        enc.mgr_fd = -1;
        return -1;
    }
    vlog_fn(LOG_INFO, "[%s:%d] >>>>> encoder open success fd=%d\n", fd);
    enc.context = static_cast<uint8_t *>(QVA_MALLOC(VPU_ENC_PARAM_SIZE));
    // Stored last: a descriptor of 0 or more here tells the other calls that the manager is open
    // and the context has been assigned.
    enc.enc_fd = fd;
    return 0;
}

// Main streams take the first camera_count blocks and sub-streams the next ones. With two cameras,
// mains are blocks 0 and 1 and subs are 2 and 3, each filled from the table row of the same
// number. A bad camera count or a null table returns 0 and leaves *param untouched.
int get_default_encoder_parameter(int camera_count, const encoder_param_t table[ENCODER_PARAM_ROWS],
                                  vpu_enc_param_t *param)
{
    if (camera_count < 1 || camera_count > 2 || !table)
        return 0;
    *param = vpu_enc_param_t{};
    param->stream_count = VPU_ENC_STREAMS;
    for (int i = 0; i < camera_count; i++) {
        vpu_enc_stream_t *main = &param->stream[i];
        fill_block(main, i, 1, table[i]);
        log_block(*main, table[i].substream);
        vpu_enc_stream_t *sub = &param->stream[camera_count + i];
        // The flag is read from the main row, not from the sub-stream's own row. A sub-stream that
        // is off still gets its values, but with enable 0 and no log line.
        int sub_on = table[i].substream == 1;
        fill_block(sub, camera_count + i, sub_on, table[camera_count + i]);
        if (sub_on)
            log_block(*sub, table[i].substream);
    }
    return 1;
}

int set_encoder_parameter(void)
{
    if (!encoder_ready(__func__))
        return -1;
    // Refreshes the shared context image, so later start, stop and reset requests carry these
    // parameters too.
    vpu_enc_param_encode(&enc.param, enc.context);
    return plat_ioctl(enc.enc_fd, VPU_ENC_SET_PARAM, enc.context) < 0 ? -1 : 0;
}

int hal_encoder_set_params(int camera_count, const encoder_param_t table[ENCODER_PARAM_ROWS])
{
    if (hal_encoder_open() != 0)
        return -1;
    // The mode is sent before the stream parameters, and its result does not stop the set-up. A
    // null table sends mode 0 here and is then rejected by the next step.
    hal_encoder_set_video_mode(table ? table[0].video_standard : 0);
    if (!get_default_encoder_parameter(camera_count, table, &enc.param)) {
        vlog_fn(LOG_ERR, "%s:%d:: get_default_encoder_parameter() fail.\n");
        return -1;
    }
    if (set_encoder_parameter() != 0) {
        vlog_fn(LOG_ERR, "%s:%d:: set_encoder_parameter() fail.\n");
        return -1;
    }
    vlog(LOG_INFO, "HAL:: %s => OK\n", __func__);
    // 0 is a valid descriptor, so callers must test for a negative result and not for zero.
    return enc.enc_fd;
}

int hal_encoder_set_video_mode(int standard)
{
    if (!encoder_ready(__func__))
        return -1;
    // Anything but 0 or 1 falls back to 0; a standard of 5, for example, is sent as 0.
    int32_t mode = standard == 0 || standard == 1 ? standard : 0;
    vlog_fn(LOG_INFO, "[%s:%d] set video mode : %d\n", mode);
    return int_request(VPU_ENC_SET_VIDEO_MODE, mode);
}

int hal_encoder_start(void)
{
    return context_request(__func__, VPU_ENC_START, "Start Encoder", "start encoder failed");
}

int hal_encoder_stop(void)
{
    return context_request(__func__, VPU_ENC_STOP, "stop Encoder", "stop encoder failed");
}

int hal_encoder_reset(void)
{
    // Blocks the caller for 200 ms before the request, even when the encoder still has to be
    // opened.
    msleep_select(RESET_DELAY_MS);
    return context_request(__func__, VPU_ENC_RESET, "reset Encoder", "reset encoder failed");
}

int hal_encoder_wait_data(void)
{
    if (!encoder_ready(__func__))
        return -1;
    return plat_ioctl(enc.enc_fd, VPU_ENC_WAIT_DATA, nullptr) < 0 ? -1 : 0;
}

int hal_encoder_change_mode(const vpu_mode_change_t *record)
{
    if (!encoder_ready(__func__) || !record)
        return -1;
    uint8_t image[VPU_MODE_CHANGE_SIZE];
    vpu_mode_change_encode(record, image);
    return plat_ioctl(enc.enc_fd, VPU_ENC_CHANGE_MODE, image) < 0 ? -1 : 0;
}

int hal_encoder_set_debug(int on)
{
    if (!encoder_ready(__func__))
        return -1;
    vlog_fn(LOG_INFO, "[%s:%d][..... encoder debug message : %s .....\n", on ? "ON" : "OFF");
    return int_request(VPU_ENC_SET_DEBUG, on);
}

int hal_encoder_push_audio(const uint8_t *buffer)
{
    if (!encoder_ready(__func__) || !buffer)
        return -1;
    // Tries the lock without waiting, so an audio thread is never held up behind another push; the
    // block is refused with -1 and the caller decides whether to drop it.
    std::unique_lock<std::mutex> hold(enc.audio_push, std::try_to_lock);
    if (!hold.owns_lock())
        return -1;
    // Passes on the driver's own result, unlike the calls here that reduce it to 0 or -1.
    return plat_ioctl(enc.enc_fd, VPU_ENC_PUSH_AUDIO, const_cast<uint8_t *>(buffer));
}

int hal_encoder_set_audio_size(int bytes)
{
    if (!encoder_ready(__func__))
        return -1;
    return int_request(VPU_ENC_SET_AUDIO_SIZE, bytes);
}

int hal_encoder_set_clock(int which)
{
    // Needs only the manager descriptor, which hal_encoder_open provides; this call does not open
    // it.
    if (enc.mgr_fd < 0) {
        vlog_fn(LOG_ERR, "[%s:%d] Not open vpu fd\n");
        return -1;
    }
    // Only 1 selects 1280x1024; every other value gives 1920x1080.
    int width = which == 1 ? 1280 : 1920;
    int height = which == 1 ? 1024 : 1080;
    vlog_fn(LOG_INFO, "[%s:%d] set clock [%dx%d]\n", width, height);
    return send_clock(width, height) < 0 ? -1 : 0;
}

int hal_encoder_fd(void) { return enc.enc_fd; }
