// Microphone and speaker nodes of the simulated board.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/audio_device.h"
#include "sim/sim_device.h"
#include "sim/sim_journal.h"
#include "sim/sim_mixer.h"
#include "sim/sim_root.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr double RATE = 22050.0;
constexpr double PI = 3.14159265358979323846;

// Settings and counters shared by the nodes and the sim_audio_ functions below; every access after
// construction holds lock.
struct audio_board_t {
    std::mutex lock;
    int volume = SIM_AUDIO_ADC_MAX;
    long speaker_frames = 0;
    int fail_reads = 0;
    int short_frames = 0;
    int short_reads = 0;
};

// Never freed, so a thread still reading or writing while the process exits finds a live lock.
audio_board_t &board()
{
    static audio_board_t *b = new audio_board_t;
    return *b;
}

// Per-node state for both directions; delivered counts the frames handed out since start, and the
// two together give the time and phase of the next sample.
struct mic_t {
    bool speaker;
    steady::time_point start;
    uint64_t delivered;
};

// One state per node: the board has one microphone and one speaker, and
// a new open starts the microphone's clock again.
mic_t nodes[2];

void *open_node(const char *path, int)
{
    const bool speaker = strcmp(path, SIM_AUDIO_SPEAKER) == 0;
    mic_t *node = &nodes[speaker ? 1 : 0];
    *node = {speaker, steady::now(), 0};
    return node;
}

int close_node(void *) { return 0; }

// Real-time pacing: a read returns once its frames would have been captured.
ssize_t read_mic(void *handle, void *buf, size_t len)
{
    mic_t *mic = static_cast<mic_t *>(handle);
    if (mic->speaker) {
        errno = EBADF;
        return -1;
    }
    // A frame is one 16-bit sample, so an odd trailing byte in len is ignored.
    long frames = static_cast<long>(len / 2);
    int volume;
    {
        std::lock_guard<std::mutex> hold(board().lock);
        // An injected failure returns at once and leaves delivered alone, so the tone resumes
        // without a gap in its phase.
        if (board().fail_reads > 0) {
            board().fail_reads--;
            errno = EIO;
            return -1;
        }
        if (board().short_reads > 0) {
            board().short_reads--;
            // The cap only lowers the count: with short_frames 100, a request for 256 frames
            // yields 100 and one for 64 stays 64.
            frames = frames > board().short_frames ? board().short_frames : frames;
        }
        volume = board().volume;
    }
    // The mixer's capture switches cut the signal before the converter.
    if (sim_mixer_mic_muted())
        volume = 0;
    // The deadline counts from the open, not from the previous read, so delays do not add up: 2205
    // frames in total are due 100 ms after start. A reader that fell behind gets its frames
    // without a wait until it has caught up. The lock is already released here, so the sleep does
    // not block volume changes or the speaker.
    auto due =
        mic->start + std::chrono::microseconds(static_cast<int64_t>((mic->delivered + frames) * 1e6 / RATE));
    std::this_thread::sleep_until(due);
    int16_t *out = static_cast<int16_t *>(buf);
    for (long i = 0; i < frames; i++) {
        // Time runs on from the frames already delivered, which keeps the sine continuous across
        // reads of different lengths.
        double t = static_cast<double>(mic->delivered + i) / RATE;
        out[i] = static_cast<int16_t>(SIM_AUDIO_TONE_PEAK * static_cast<double>(volume) / SIM_AUDIO_ADC_MAX *
                                      std::sin(2 * PI * SIM_AUDIO_TONE_HZ * t));
    }
    mic->delivered += static_cast<uint64_t>(frames);
    return frames * 2;
}

ssize_t write_speaker(void *handle, const void *buf, size_t len)
{
    if (!static_cast<mic_t *>(handle)->speaker) {
        errno = EBADF;
        return -1;
    }
    // Without a root nothing is stored, but the frames are still counted and the write reports its
    // full length.
    if (!sim_root().empty()) {
        FILE *out = fopen(sim_audio_speaker_file().c_str(), "ab");
        if (out) {
            fwrite(buf, 1, len, out);
            fclose(out);
        }
    }
    std::lock_guard<std::mutex> hold(board().lock);
    board().speaker_frames += static_cast<long>(len / 2);
    sim_journal("speaker: %zu frames", len / 2);
    return static_cast<ssize_t>(len);
}

int ioctl_node(void *, unsigned long request, void *arg)
{
    if (request != SIM_AUDIO_SET_ADC_VOLUME || !arg) {
        errno = ENOTTY;
        return -1;
    }
    int32_t v = 0;
    memcpy(&v, arg, sizeof v);
    std::lock_guard<std::mutex> hold(board().lock);
    // Out-of-range levels are clamped, not refused: -5 becomes 0.
    board().volume = v < 0 ? 0 : v > SIM_AUDIO_ADC_MAX ? static_cast<int>(SIM_AUDIO_ADC_MAX) : v;
    sim_journal("mic: ADC PCM %d", board().volume);
    return 0;
}

const sim_device_ops audio_ops = {open_node,  close_node, read_mic, write_speaker,
                                  ioctl_node, nullptr,    nullptr};

}  // namespace

void sim_audio_attach()
{
    static std::once_flag registered;
    // Further calls do nothing, so attaching repeatedly does not register the nodes twice.
    std::call_once(registered, [] {
        for (const char *path : {SIM_AUDIO_MIC, SIM_AUDIO_SPEAKER})
            if (sim_device_register(path, &audio_ops) != 0)
                fprintf(stderr, "audio: %s is already served\n", path);
    });
}

std::string sim_audio_speaker_file() { return sim_root() + "/sim/speaker.raw"; }

long sim_audio_speaker_frames()
{
    std::lock_guard<std::mutex> hold(board().lock);
    return board().speaker_frames;
}

int sim_audio_mic_volume()
{
    std::lock_guard<std::mutex> hold(board().lock);
    return board().volume;
}

// Replaces the number of failures still pending; 0 cancels them.
void sim_audio_mic_fail_reads(int n)
{
    std::lock_guard<std::mutex> hold(board().lock);
    board().fail_reads = n;
}

// Pending failures are used up first, as a failing read returns before it reaches the short-read
// count.
void sim_audio_mic_short_reads(int frames, int n)
{
    std::lock_guard<std::mutex> hold(board().lock);
    board().short_frames = frames;
    board().short_reads = n;
}
