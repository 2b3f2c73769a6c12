// /dev/vpu_enc of the simulated board: takes the stream parameters, and
// while started writes every stream's frames (and the audio blocks pushed
// with request 40) into the mapped data queue ring by the producer's ring
// rules.
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "proto/fsh.h"
#include "proto/queue_ring.h"
#include "proto/capture_abi.h"
#include "proto/vpu_abi.h"
#include "sim/capture_device.h"
#include "sim/sim_clock.h"
#include "sim/sim_device.h"
#include "sim/sim_journal.h"
#include "sim/vpu_device.h"
#include "vpu_sim.h"

namespace {

using steady = std::chrono::steady_clock;

// Streams and capture channels share their index. apply_param leaves a stream whose index is past
// this count disabled, which keeps CHANNEL_NAMES and streaming within bounds.
constexpr int CHANNELS = 4;
// How long wait_data blocks before ETIMEDOUT, and how often an idle producer looks for an enabled
// stream.
constexpr auto WAIT_LIMIT = std::chrono::milliseconds(100);
// The lag at which a stream gives up its missed frames, and also the pause before a failed codec
// is tried again.
constexpr auto LATE_LIMIT = std::chrono::seconds(1);
constexpr int DEFAULT_AUDIO_SIZE = 4096;

const char *const CHANNEL_NAMES[CHANNELS] = {"FRONT", "REAR", "FRONT SUB", "REAR SUB"};

// One stream's setup and its place in the producer's schedule. A null source means that one must
// be opened, from the current setup, before the next frame.
struct stream_t {
    bool enable = false;
    vpu_stream_setup_t setup{};
    std::shared_ptr<vpu_frame_source> source;
    // Runs on across restarts and setup changes, unlike since_key.
    uint64_t frame = 0;
    // Position in the GOP of the next frame; zero asks for a key frame.
    uint64_t since_key = 0;
    steady::time_point due{};
    uint8_t seqnum = 0;
};

// The single encoder shared by every handle. The lock covers the schedule, the settings and the
// counts, while the atomics can be read without it. The producer, wait_data and held audio pushes
// all sleep on the one condition variable, so wakers use notify_all and each sleeper checks its
// own condition again.
struct encoder_device_t {
    std::mutex lock;
    std::condition_variable changed;
    uint8_t *ring = nullptr;
    stream_t streams[VPU_ENC_STREAMS];
    bool started = false;
    std::thread producer;
    unsigned long units = 0;  // every unit written
    unsigned long video_units = 0;
    int audio_size = DEFAULT_AUDIO_SIZE;
    int video_mode = 0;
    unsigned long audio_requests = 0;
    bool hold_audio = false;  // a slow audio push, for tests
    std::atomic<bool> payload_mode{false};
    std::atomic<bool> streaming[CHANNELS] = {true, true, true, true};
};

encoder_device_t &device()
{
    // Lives as long as the process: the ring is device memory.
    static encoder_device_t *dev = new encoder_device_t;
    return *dev;
}

dq_layout_t ring_layout() { return dq_main_layout(device().ring); }

// Resolution index of the encoder control's table, from the frame size.
int resolution_index(int width, int height)
{
    struct size_t_ {
        int w, h, index;
    };
    static constexpr size_t_ SIZES[] = {{1920, 1080, 0}, {1280, 720, 1}, {720, 576, 2}, {720, 480, 2},
                                        {720, 288, 3},   {720, 240, 3},  {360, 288, 4}, {360, 360, 4},
                                        {800, 480, 5},   {640, 480, 6}};
    for (const auto &s : SIZES)
        if (s.w == width && s.h == height)
            return s.index;
    // A size outside the table gets index 0, the same as 1920x1080.
    return 0;
}

void now_sec_msec(int32_t *sec, uint16_t *msec)
{
    struct timespec now {};
    sim_clock_gettime(CLOCK_REALTIME, &now);
    *sec = static_cast<int32_t>(now.tv_sec);
    *msec = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

// The capture driver copies the last GPS and G-sensor blocks it was given
// into every frame's header.
void stamp_sensor_data(int ch, fsh_t *f)
{
    uint8_t gps[CAPTURE_GPS_SIZE], gsensor[CAPTURE_GSENSOR_SIZE];
    // Without sensor data the header keeps the zeros it was initialised with.
    if (!sim_capture_frame_data(ch, gps, gsensor))
        return;
    capture_gps_t g{};
    capture_gps_decode(gps, &g);
    // Three fields are packed in flags: bits 0-1, bits 2-3 and bits 4-11. For example 0x16 splits
    // into dir_lati 2, dir_long 1 and reserved 1.
    f->gps.dir_lati = static_cast<uint8_t>(g.flags & 3);
    f->gps.dir_long = static_cast<uint8_t>((g.flags >> 2) & 3);
    f->gps.reserved = static_cast<uint16_t>((g.flags >> 4) & 0xFF);
    f->gps.speed = g.speed;
    f->gps.lati = g.lati;
    f->gps.longi = g.longi;
    f->gps.time = g.time;
    f->gsensor.x = wire_get_f32(gsensor + 0);
    f->gsensor.y = wire_get_f32(gsensor + 4);
    f->gsensor.z = wire_get_f32(gsensor + 8);
}

// Called with the lock held.
void write_unit(encoder_device_t &dev, const fsh_t &f, const uint8_t *payload, uint32_t vop, uint32_t gop)
{
    uint8_t header[FSH_SIZE];
    fsh_encode(&f, header);
    // Header and payload go in as two parts of one unit, so they needn't be joined in a buffer
    // first. A video unit has al zero and an audio unit has vl zero, so the sum is the length of
    // whichever is present.
    dq_unit_parts_t parts{{header, payload, nullptr}, {FSH_SIZE, f.vl + f.al, 0}, vop, gop};
    // A refused unit is logged and lost: it isn't added to units and wakes nobody in wait_data.
    if (dq_producer_push(ring_layout(), parts) < 0) {
        sim_journal("vpu_enc: unit of %u bytes dropped\n", f.len);
        return;
    }
    dev.units++;
    dev.changed.notify_all();
}

void write_video(encoder_device_t &dev, stream_t &s, bool key, const std::vector<uint8_t> &payload)
{
    if (payload.size() > FSH_MAX_VL) {
        sim_journal("vpu_enc: ch%d frame of %zu bytes over the header limit, dropped\n", s.setup.ch,
                    payload.size());
        s.since_key = 0;  // the next frame starts a new GOP
        return;
    }
    fsh_t f{};
    f.startcode = FSH_STARTCODE;
    f.seqnum = s.seqnum++;
    f.ch = static_cast<uint8_t>(s.setup.ch);
    f.res = static_cast<uint8_t>(resolution_index(s.setup.width, s.setup.height));
    f.vl = static_cast<uint32_t>(payload.size());
    f.len = f.vl + FSH_SIZE;
    f.codectype = FSH_CODEC_VIDEO;
    f.vop = key ? FSH_VOP_I : 0;
    f.fps = static_cast<uint8_t>(s.setup.fps);
    f.fc = static_cast<uint8_t>(key ? 0 : s.since_key);
    now_sec_msec(&f.sec, &f.msec);
    stamp_sensor_data(s.setup.ch, &f);
    write_unit(dev, f, payload.data(), f.vop, f.fc);
    dev.video_units++;
}

// SIM_VPU=payload in the environment puts the whole board in payload mode,
// for soak runs and for measuring the recorder's own cost.
bool payload_asked_by_environment()
{
    const char *mode = getenv("SIM_VPU");
    return mode && strcmp(mode, "payload") == 0;
}

std::shared_ptr<vpu_frame_source> make_source(encoder_device_t &dev, const vpu_stream_setup_t &setup)
{
    if (dev.payload_mode.load() || payload_asked_by_environment())
        return vpu_payload_source(setup);
    std::shared_ptr<vpu_frame_source> source = vpu_h264_source(setup, CHANNEL_NAMES[setup.ch]);
    // A null source goes back to produce, which tries again after LATE_LIMIT.
    if (!source)
        sim_journal("vpu_enc: no H.264 encoder for %dx%d\n", setup.width, setup.height);
    return source;
}

// The stream whose next frame is due first, or -1.
int next_stream(const encoder_device_t &dev)
{
    int best = -1;
    for (int k = 0; k < VPU_ENC_STREAMS; k++) {
        const stream_t &s = dev.streams[k];
        // The strict comparison lets the lower index win when two streams are due at the same
        // moment.
        if (s.enable && (best < 0 || s.due < dev.streams[best].due))
            best = k;
    }
    return best;
}

// One frame of stream k: encoded outside the lock, written under it.
void produce(encoder_device_t &dev, std::unique_lock<std::mutex> &hold, int k)
{
    stream_t &s = dev.streams[k];
    // This pass only opens the source. The producer loop then finds the stream due again and makes
    // its first frame.
    if (!s.source) {
        // Opening a codec takes a while: the stream's frame clock starts
        // once it is open (a stream without codec retries later).
        s.source = make_source(dev, s.setup);
        s.due = steady::now() + (s.source ? steady::duration::zero() : LATE_LIMIT);
        return;
    }
    // 25 fps gives 40 ms and 30 fps gives 33333333 ns.
    auto period = std::chrono::nanoseconds(1000000000LL / (s.setup.fps > 0 ? s.setup.fps : 1));
    // Counted from the previous due time rather than from now, so small wake-up delays don't add
    // up and lower the frame rate.
    s.due += period;
    // A stream over a second behind restarts its clock instead of sending a burst of old frames. A
    // smaller lag is made up by frames that follow each other without waiting.
    if (s.due < steady::now() - LATE_LIMIT)
        s.due = steady::now();
    // Checked after due has moved on, so a channel without capture sleeps until its next slot
    // instead of spinning.
    if (!dev.streaming[s.setup.ch].load())
        return;
    // This second reference keeps the source alive while the lock is released, when an ioctl may
    // reset the stream's own.
    std::shared_ptr<vpu_frame_source> source = s.source;
    // With a GOP of 25 the key frame leaves since_key at 1; the following frames carry 1 to 24,
    // and at 25 the remainder is zero again, which makes the next key frame.
    bool key = s.since_key % static_cast<uint64_t>(s.setup.gop > 0 ? s.setup.gop : 1) == 0;
    uint64_t frame = s.frame++;
    std::vector<uint8_t> payload;
    hold.unlock();
    bool made = source->next(frame, key, payload);
    hold.lock();
    // The world may have changed during encoding. A frame is discarded if the device was stopped,
    // or if the source was replaced and the frame belongs to the former setup.
    if (!made || !dev.started || s.source != source)
        return;
    write_video(dev, s, key, payload);
    s.since_key = key ? 1 : s.since_key + 1;
}

// The lock is held throughout except inside the waits and while produce encodes. After every wait
// the loop starts over, because streams, due times or started may have changed.
void t_producer()
{
    encoder_device_t &dev = device();
    std::unique_lock<std::mutex> hold(dev.lock);
    while (dev.started) {
        int k = next_stream(dev);
        if (k < 0) {
            // Setting parameters doesn't signal the condition variable, so the time limit is what
            // lets the loop notice a newly enabled stream.
            dev.changed.wait_for(hold, WAIT_LIMIT);
            continue;
        }
        if (dev.streams[k].due > steady::now()) {
            dev.changed.wait_until(hold, dev.streams[k].due);
            continue;
        }
        produce(dev, hold, k);
    }
}

void apply_param(encoder_device_t &dev, const uint8_t *image)
{
    vpu_enc_param_t param{};
    vpu_enc_param_decode(image, &param);
    for (int k = 0; k < VPU_ENC_STREAMS; k++) {
        const vpu_enc_stream_t &b = param.stream[k];
        stream_t &s = dev.streams[k];
        s.enable = b.enable == 1 && k < CHANNELS && b.width > 0 && b.height > 0 && b.fps > 0;
        // Without a GOP length the frame rate is used, which gives one key frame a second.
        s.setup = {k, b.width, b.height, b.fps, b.bitrate, b.gop > 0 ? b.gop : b.fps};
        // The old source was built for the former setup. Dropping it makes produce open a new one,
        // and the zeroed count makes that one begin with a key frame.
        s.source.reset();
        s.since_key = 0;
        if (s.enable)
            sim_journal("vpu_enc: stream %d ch%d %dx%d %d fps %d kbit/s gop %d\n", k, k, b.width, b.height,
                        b.fps, b.bitrate, s.setup.gop);
    }
}

// Channels with enable set take the new rate, GOP and bit rate.
void apply_mode_change(encoder_device_t &dev, const uint8_t *image)
{
    vpu_mode_change_t m{};
    vpu_mode_change_decode(image, &m);
    for (int ch = 0; ch < CHANNELS; ch++) {
        stream_t &s = dev.streams[ch];
        // Width, height and enable aren't touched by this request, so it can't change the picture
        // size or switch a stream on.
        if (!m.enable[ch] || m.fps[ch] <= 0)
            continue;
        s.setup.fps = m.fps[ch];
        s.setup.gop = m.gop[ch] > 0 ? m.gop[ch] : m.fps[ch];
        s.setup.bitrate = m.bitrate[ch];
        s.source.reset();
        s.since_key = 0;
        sim_journal("vpu_enc: ch%d now %d fps gop %d %d kbit/s\n", ch, s.setup.fps, s.setup.gop,
                    s.setup.bitrate);
    }
}

int start(encoder_device_t &dev)
{
    std::lock_guard<std::mutex> hold(dev.lock);
    // A second start changes nothing. Assigning over a joinable std::thread would end the process.
    if (dev.started)
        return 0;
    for (stream_t &s : dev.streams) {
        // Due times left from an earlier run would look like lag, so every stream begins at the
        // present moment.
        s.due = steady::now();
        s.since_key = 0;
    }
    // Set before the thread exists, because its loop ends as soon as it sees false. The new thread
    // then blocks on the lock until this function returns.
    dev.started = true;
    dev.producer = std::thread(t_producer);
    sim_journal("vpu_enc: start\n");
    return 0;
}

int stop(encoder_device_t &dev)
{
    // The thread is moved out under the lock but joined after it is released: the producer needs
    // the lock to see that started is false, so joining inside would deadlock. When nothing is
    // running the moved thread isn't joinable and the join is skipped.
    std::thread producer;
    {
        std::lock_guard<std::mutex> hold(dev.lock);
        dev.started = false;
        producer = std::move(dev.producer);
        dev.changed.notify_all();
    }
    if (producer.joinable())
        producer.join();
    sim_journal("vpu_enc: stop\n");
    return 0;
}

int wait_data(encoder_device_t &dev)
{
    std::unique_lock<std::mutex> hold(dev.lock);
    // Only units written after this point end the wait; those already in the ring don't. The
    // comparison is needed because audio requests and hold changes signal the same variable.
    unsigned long seen = dev.units;
    if (dev.changed.wait_for(hold, WAIT_LIMIT, [&] { return dev.units != seen; }))
        return 0;
    errno = ETIMEDOUT;
    return -1;
}

int push_audio(encoder_device_t &dev, const uint8_t *block)
{
    std::unique_lock<std::mutex> hold(dev.lock);
    // Counted before the possible hold, so a test can see through sim_vpu_audio_requests that a
    // push has arrived while it is still blocked.
    dev.audio_requests++;
    dev.changed.notify_all();
    dev.changed.wait(hold, [&] { return !dev.hold_audio; });
    // Tested after the wait, which releases the lock, since the device may have been stopped in
    // the meantime.
    if (!dev.started) {
        errno = EAGAIN;
        return -1;
    }
    fsh_t f{};
    f.startcode = FSH_STARTCODE;
    // The request carries just a pointer, so the length is the one set earlier with
    // VPU_ENC_SET_AUDIO_SIZE, or 4096 by default. The caller's block must hold at least that many
    // bytes.
    f.al = static_cast<uint32_t>(dev.audio_size);
    f.len = f.al + FSH_SIZE;
    now_sec_msec(&f.sec, &f.msec);
    write_unit(dev, f, block, 0, 0);
    return 0;
}

int set_audio_size(encoder_device_t &dev, const int32_t *size)
{
    if (*size <= 0 || static_cast<uint32_t>(*size) > FSH_MAX_AL) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::mutex> hold(dev.lock);
    dev.audio_size = *size;
    return 0;
}

int enc_ioctl(void *, unsigned long request, void *arg)
{
    encoder_device_t &dev = device();
    const auto *bytes = static_cast<const uint8_t *>(arg);
    bool needs_arg = request == VPU_ENC_SET_PARAM || request == VPU_ENC_CHANGE_MODE ||
                     request == VPU_ENC_PUSH_AUDIO || request == VPU_ENC_SET_AUDIO_SIZE ||
                     request == VPU_ENC_SET_VIDEO_MODE || request == VPU_ENC_SET_DEBUG;
    // The handlers below read through the pointer without testing it, so a new request that takes
    // an argument must be added to needs_arg too.
    if (needs_arg && !arg) {
        errno = EFAULT;
        return -1;
    }
    switch (request) {
    case VPU_ENC_SET_PARAM: {
        std::lock_guard<std::mutex> hold(dev.lock);
        apply_param(dev, bytes);
        return 0;
    }
    case VPU_ENC_CHANGE_MODE: {
        std::lock_guard<std::mutex> hold(dev.lock);
        apply_mode_change(dev, bytes);
        return 0;
    }
    case VPU_ENC_START: return start(dev);
    case VPU_ENC_STOP: return stop(dev);
    // Makes the next frame of every stream a key frame; the ring, the sources and the schedule
    // stay as they are.
    case VPU_ENC_RESET: {
        std::lock_guard<std::mutex> hold(dev.lock);
        for (stream_t &s : dev.streams)
            s.since_key = 0;
        return 0;
    }
    case VPU_ENC_WAIT_DATA: return wait_data(dev);
    case VPU_ENC_PUSH_AUDIO: return push_audio(dev, bytes);
    case VPU_ENC_SET_AUDIO_SIZE: return set_audio_size(dev, static_cast<const int32_t *>(arg));
    case VPU_ENC_SET_VIDEO_MODE: {
        std::lock_guard<std::mutex> hold(dev.lock);
        dev.video_mode = *static_cast<const int32_t *>(arg);
        return 0;
    }
    case VPU_ENC_SET_DEBUG: return 0;
    default: errno = EINVAL; return -1;
    }
}

void *enc_open(const char *, int)
{
    encoder_device_t &dev = device();
    std::lock_guard<std::mutex> hold(dev.lock);
    // Mapped at the first open and kept, so later opens share the ring and its contents.
    if (!dev.ring) {
        void *ring = mmap(nullptr, DQ_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (ring == MAP_FAILED)
            return nullptr;
        dev.ring = static_cast<uint8_t *>(ring);
        // ring_layout reads the pointer from the device, so it has to be stored first.
        dq_producer_reset(ring_layout(), DQ_END_OFFSET);
    }
    return &dev;
}

// Closing a handle doesn't stop the producer; that takes VPU_ENC_STOP or the shutdown.
int enc_close(void *) { return 0; }

void *enc_mmap(void *, size_t len, int, int, off_t offset)
{
    if (offset != 0 || len > DQ_MAP_SIZE) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return device().ring;
}

// The ring stays: it is the device's memory, not the caller's.
int enc_munmap(void *, void *addr, size_t) { return addr == device().ring ? 0 : -1; }

const sim_device_ops ENC_OPS = {enc_open, enc_close, nullptr, nullptr, enc_ioctl, enc_mmap, enc_munmap};

}  // namespace

void sim_vpu_encoder_register() { sim_device_register(VPU_ENC_DEVICE, &ENC_OPS); }

void sim_vpu_encoder_shutdown() { stop(device()); }

void sim_vpu_set_payload_mode(bool on)
{
    encoder_device_t &dev = device();
    std::lock_guard<std::mutex> hold(dev.lock);
    dev.payload_mode = on;
    // Each stream chooses its kind of source when it opens one, so the present ones are dropped
    // for the new mode to take effect.
    for (stream_t &s : dev.streams)
        s.source.reset();
}

void sim_vpu_set_capture_streaming(int ch, bool on)
{
    if (ch >= 0 && ch < CHANNELS)
        device().streaming[ch] = on;
}

void sim_vpu_reset_ring()
{
    encoder_device_t &dev = device();
    std::lock_guard<std::mutex> hold(dev.lock);
    // Before the first open there is no ring to reset.
    if (dev.ring)
        dq_producer_reset(ring_layout(), DQ_END_OFFSET);
}

void sim_vpu_hold_audio_push(bool on)
{
    encoder_device_t &dev = device();
    std::lock_guard<std::mutex> hold(dev.lock);
    dev.hold_audio = on;
    // Wakes a blocked push_audio so that it looks at the flag again.
    dev.changed.notify_all();
}

unsigned long sim_vpu_audio_requests()
{
    encoder_device_t &dev = device();
    std::lock_guard<std::mutex> hold(dev.lock);
    return dev.audio_requests;
}

int sim_vpu_video_mode()
{
    encoder_device_t &dev = device();
    std::lock_guard<std::mutex> hold(dev.lock);
    return dev.video_mode;
}

unsigned long sim_vpu_encoded_units()
{
    encoder_device_t &dev = device();
    std::lock_guard<std::mutex> hold(dev.lock);
    return dev.video_units;
}
