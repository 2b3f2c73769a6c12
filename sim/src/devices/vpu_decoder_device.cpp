// /dev/vpu_dec of the simulated board: the 5 MiB stream buffer, and every
// pushed stream decoded with libavcodec; each picture goes to the display
// mux's playback channel, as the board's decoder hands its output over.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "proto/vpu_abi.h"
#include "qv_mux/qv_mux_abi.h"
#include "sim/qv_mux_device.h"
#include "sim/sim_device.h"
#include "sim/sim_journal.h"
#include "sim/vpu_device.h"

namespace {

// State of one open handle. The codec, packet and picture are allocated together in open_codec and
// reused for every pushed stream.
struct decoder_t {
    uint8_t *buffer = nullptr;
    bool started = false;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *picture = nullptr;
    std::vector<uint8_t> planar;  // the picture in the mux's Y, Cb, Cr layout
    unsigned long shown = 0;      // pictures since the last start
};

// Counters, and the decoders still open: the programs keep theirs open
// until the process ends, when the board releases them.
struct decoder_counters_t {
    // Guards the two counts and the set, not the fields of the decoders in it.
    std::mutex lock;
    unsigned long pushed = 0;
    unsigned long frames = 0;
    std::set<decoder_t *> open;
};

decoder_counters_t &counters()
{
    // Never destroyed, so the shutdown run at exit can still use it whatever the order of static
    // destructors.
    static decoder_counters_t *c = new decoder_counters_t;
    return *c;
}

// The libav free functions accept null and clear the pointer they are given, so this also cleans
// up a half-built decoder.
void release_codec(decoder_t *d)
{
    av_frame_free(&d->picture);
    av_packet_free(&d->packet);
    avcodec_free_context(&d->codec);
}

bool open_codec(decoder_t *d)
{
    const AVCodec *h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    d->codec = h264 ? avcodec_alloc_context3(h264) : nullptr;
    d->packet = av_packet_alloc();
    d->picture = av_frame_alloc();
    if (!d->codec || !d->packet || !d->picture || avcodec_open2(d->codec, h264, nullptr) < 0) {
        release_codec(d);
        return false;
    }
    return true;
}

// Copies a decoded 4:2:0 picture into one planar buffer without row
// padding and hands it to the mux's playback front channel.
void show(decoder_t *d)
{
    const AVFrame *f = d->picture;
    // Both formats have the same three-plane 8-bit layout and differ in sample range. A picture in
    // another format returns here without reaching the mux.
    if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P)
        return;
    const int w = f->width;
    const int h = f->height;
    // Luma plus two quarter-size chroma planes: 1280x720 needs 921600 + 2 * 230400 = 1382400
    // bytes.
    d->planar.resize(static_cast<size_t>(w) * h * 3 / 2);
    uint8_t *out = d->planar.data();
    for (int plane = 0; plane < 3; plane++) {
        const int pw = plane ? w / 2 : w;
        const int ph = plane ? h / 2 : h;
        // libavcodec may pad its rows, so linesize can exceed the visible width. Copying row by
        // row drops the padding, and out runs on from one plane into the next.
        for (int y = 0; y < ph; y++, out += pw)
            memcpy(out, f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane],
                   static_cast<size_t>(pw));
    }
    sim_qv_mux_push_frame(MUX_CH_PLAY_FRONT, d->planar.data(), w, h);
    d->shown++;
}

// Decodes one pushed stream from the buffer; returns the pictures it gave.
unsigned long decode(decoder_t *d, int size)
{
    // The packet gets its own allocation because av_new_packet adds the zeroed padding that
    // libavcodec may read past the end of the data.
    if (av_new_packet(d->packet, size) < 0)
        return 0;
    memcpy(d->packet->data, d->buffer, static_cast<size_t>(size));
    unsigned long pictures = 0;
    // A packet may give no picture yet, or several, since the decoder can hold pictures back for
    // reordering. The loop therefore drains it until receive reports that nothing is ready.
    if (avcodec_send_packet(d->codec, d->packet) == 0)
        while (avcodec_receive_frame(d->codec, d->picture) == 0) {
            show(d);
            pictures++;
        }
    // Frees the copied data but keeps the packet itself for the next push.
    av_packet_unref(d->packet);
    return pictures;
}

int push(decoder_t *d, const int32_t *size)
{
    if (*size <= 0 || static_cast<size_t>(*size) > VPU_DEC_MAP_SIZE) {
        errno = EINVAL;
        return -1;
    }
    // A push before VDEC_START succeeds and is counted, but nothing is decoded. Decoding comes
    // before the lock is taken, so readers of the counts don't wait for it.
    unsigned long pictures = d->started ? decode(d, *size) : 0;
    decoder_counters_t &c = counters();
    std::lock_guard<std::mutex> hold(c.lock);
    c.pushed++;
    c.frames += pictures;
    return 0;
}

void *dec_open(const char *, int)
{
    auto *d = new decoder_t;
    void *buffer = mmap(nullptr, VPU_DEC_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // open_codec releases its own parts when it fails, which leaves just the mapping and the
    // struct to undo here.
    if (buffer == MAP_FAILED || !open_codec(d)) {
        if (buffer != MAP_FAILED)
            munmap(buffer, VPU_DEC_MAP_SIZE);
        delete d;
        errno = ENODEV;
        return nullptr;
    }
    d->buffer = static_cast<uint8_t *>(buffer);
    decoder_counters_t &c = counters();
    std::lock_guard<std::mutex> hold(c.lock);
    c.open.insert(d);
    return d;
}

void release(decoder_t *d)
{
    release_codec(d);
    munmap(d->buffer, VPU_DEC_MAP_SIZE);
    delete d;
}

int dec_close(void *handle)
{
    auto *d = static_cast<decoder_t *>(handle);
    {
        decoder_counters_t &c = counters();
        std::lock_guard<std::mutex> hold(c.lock);
        // Leaves the set before being freed, so that sim_vpu_decoder_shutdown can't release the
        // same decoder a second time.
        c.open.erase(d);
    }
    release(d);
    return 0;
}

int dec_ioctl(void *handle, unsigned long request, void *arg)
{
    auto *d = static_cast<decoder_t *>(handle);
    bool needs_arg = request == DEC_SET_CHANNEL_PARAM || request == V_DECODER_BUFFER_QUARY ||
                     request == V_DECODER_STREAM_PUSH || request == VDEC_START || request == VDEC_SET_DEBUG;
    if (needs_arg && !arg) {
        errno = EFAULT;
        return -1;
    }
    switch (request) {
    case DEC_SET_CHANNEL_PARAM:
    case VDEC_SET_DEBUG: return 0;
    case V_DECODER_BUFFER_QUARY:
        *static_cast<int32_t *>(arg) = 0;  // one stream at a time, at the buffer start
        return 0;
    case V_DECODER_STREAM_PUSH: return push(d, static_cast<const int32_t *>(arg));
    case VDEC_START:
        d->started = true;
        d->shown = 0;
        sim_journal("vpu_dec: start\n");
        return 0;
    // Stopping leaves the codec's state alone; VDEC_FLUSH is the request that drops its buffered
    // pictures.
    case VDEC_STOP:
        d->started = false;
        sim_journal("vpu_dec: stop, %lu pictures shown\n", d->shown);
        return 0;
    case VDEC_FLUSH: avcodec_flush_buffers(d->codec); return 0;
    default: errno = EINVAL; return -1;
    }
}

// Hands out the buffer mapped in dec_open, whatever length up to the full size is asked for.
// dec_munmap merely checks the address, and the memory goes away in release.
void *dec_mmap(void *handle, size_t len, int, int, off_t offset)
{
    if (offset != 0 || len > VPU_DEC_MAP_SIZE) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return static_cast<decoder_t *>(handle)->buffer;
}

int dec_munmap(void *handle, void *addr, size_t)
{
    return addr == static_cast<decoder_t *>(handle)->buffer ? 0 : -1;
}

const sim_device_ops DEC_OPS = {dec_open, dec_close, nullptr, nullptr, dec_ioctl, dec_mmap, dec_munmap};

}  // namespace

void sim_vpu_decoder_register() { sim_device_register(VPU_DEC_DEVICE, &DEC_OPS); }

void sim_vpu_decoder_shutdown()
{
    decoder_counters_t &c = counters();
    std::lock_guard<std::mutex> hold(c.lock);
    // release doesn't take the counters' lock, so it can be called with it held. The set is
    // cleared afterwards because its pointers are then dangling.
    for (decoder_t *d : c.open)
        release(d);
    c.open.clear();
}

unsigned long sim_vpu_decoder_pushed()
{
    decoder_counters_t &c = counters();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.pushed;
}

unsigned long sim_vpu_decoder_frames()
{
    decoder_counters_t &c = counters();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.frames;
}
