// simdev encoder: starts the encoder blocks through the recorder's own hal
// calls, pops the data queue with two readers for a while, writes the
// popped video as raw H.264 streams per channel and prints how consistent
// the frame headers were.
//   simdev encoder SECONDS [--out DIR] [--cams N] [--fps F] [--size WxH]
//                  [--kbps K] [--payload]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/qva_time.h"
#include "encoder/encoder.data_queue.h"
#include "hal/velko/hal_encoder.h"
#include "sim/vpu_device.h"
#include "simdev.h"
#include "simdev_root.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"

namespace {

constexpr int AUDIO_BLOCK = 4096;
// A 4096-byte block holds 2048 samples, which last 2048 / 22050 s, or about 92.9 ms.
constexpr uint32_t AUDIO_PERIOD_MS = 93;  // 22050 Hz, 16-bit mono, 4096-byte blocks
// Sizes the per-channel arrays; parse_options keeps --cams within it, and read_for checks a
// header's channel against it before indexing.
constexpr int CHANNELS = 2;
constexpr int AUDIO_UNITS_PER_SEC = 10;

struct encoder_options {
    int seconds = 15;
    int cams = 2;
    int fps = 30;
    int width = 1280;
    int height = 720;
    int kbps = 5120;
    bool payload = false;
    std::string out = ".";
};

// What one reader saw of one channel. A value of -1 means nothing seen yet, which keeps the first
// frame from being counted as a break.
struct channel_stats {
    int frames = 0;
    int key_frames = 0;
    int first_vop = -1;
    int last_seq = -1;
    int last_fc = -1;
    int seq_breaks = 0;
    int fc_breaks = 0;
    int gop_breaks = 0;  // I-frames not exactly a GOP apart
    // Frames since the latest I-frame, that frame included; stays -1 until the first one arrives.
    int since_key = -1;
    uint32_t max_vl = 0;
    int64_t first_ms = -1;
    int64_t last_ms = 0;
};

// Each reader thread fills its own instance, so no locking is needed; the numbers are read after
// both readers have finished.
struct reader_stats {
    int units = 0;
    int audio = 0;
    int time_backwards = 0;
    int overwritten = 0;
    // Shared by audio and both video channels, so the time check covers the order of the whole
    // queue, not of one stream.
    int64_t last_time_ms = 0;
    channel_stats ch[CHANNELS];
    FILE *streams[CHANNELS] = {};
};

bool parse_options(int argc, char **argv, encoder_options *o)
{
    if (argc < 2)
        return false;
    // atoi turns text that is no number into 0, which the range check at the end refuses.
    o->seconds = atoi(argv[1]);
    for (int i = 2; i < argc; i++) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--payload")
            o->payload = true;
        else if (arg == "--out" && has_value)
            o->out = simdev_absolute(argv[++i]);
        else if (arg == "--cams" && has_value)
            o->cams = atoi(argv[++i]);
        else if (arg == "--fps" && has_value)
            o->fps = atoi(argv[++i]);
        else if (arg == "--kbps" && has_value)
            o->kbps = atoi(argv[++i]);
        else if (arg == "--size" && has_value && sscanf(argv[++i], "%dx%d", &o->width, &o->height) == 2)
            continue;
        else
            return false;
    }
    // The upper limit on cams protects the stats arrays, and seconds above 0 protects the division
    // in print_stats.
    return o->seconds > 0 && o->cams >= 1 && o->cams <= 2 && o->fps > 0 && o->fps <= 30 && o->width > 0 &&
           o->height > 0 && o->kbps > 0;
}

// Checks a frame header against the previous one of the same channel; the last_ fields must be
// updated only after the comparisons.
void count_video(channel_stats &c, const fsh_t &f, int gop)
{
    int64_t time_ms = static_cast<int64_t>(f.sec) * 1000 + f.msec;
    if (c.first_ms < 0)
        c.first_ms = time_ms;
    c.last_ms = time_ms;
    c.frames++;
    c.max_vl = f.vl > c.max_vl ? f.vl : c.max_vl;
    if (c.first_vop < 0)
        c.first_vop = f.vop;
    // The sequence number is one byte: the cast makes 0 the expected successor of 255.
    if (c.last_seq >= 0 && f.seqnum != static_cast<uint8_t>(c.last_seq + 1))
        c.seq_breaks++;
    // The frame count restarts at 0 on an I-frame and otherwise goes up by one in six bits, so 63
    // is followed by 0.
    int want_fc = f.vop == FSH_VOP_I ? 0 : (c.last_fc + 1) & 0x3F;
    if (c.last_fc >= 0 && f.fc != want_fc)
        c.fc_breaks++;
    // With a GOP of 30, the I-frame leaves since_key at 1 and the 29 frames after it bring it to
    // 30, which the next I-frame must find. Frames before the first I-frame are not counted.
    if (f.vop == FSH_VOP_I) {
        if (c.since_key >= 0 && c.since_key != gop)
            c.gop_breaks++;
        c.key_frames++;
        c.since_key = 0;
    }
    if (c.since_key >= 0)
        c.since_key++;
    c.last_seq = f.seqnum;
    c.last_fc = f.fc;
}

void read_for(int reader, const encoder_options &o, reader_stats *s)
{
    uint32_t start = get_msec_clock();
    // The deadline is tested between pops, so an empty pop leads back to this test.
    while (get_msec_elapsed(start, get_msec_clock()) < static_cast<uint32_t>(o.seconds) * 1000) {
        uint8_t *unit = nullptr;
        if (data_queue_pop(reader, &unit) == 0)
            continue;
        fsh_t f{};
        fsh_decode(unit, &f);
        s->units++;
        int64_t time_ms = static_cast<int64_t>(f.sec) * 1000 + f.msec;
        if (time_ms < s->last_time_ms)
            s->time_backwards++;
        s->last_time_ms = time_ms;
        if (f.al != 0)
            s->audio++;
        else if (f.ch < CHANNELS)
            count_video(s->ch[f.ch], f, o.fps);
        // Skips the frame header so that the file holds bare video. Only the first reader has
        // streams open, so each frame is written once.
        if (f.al == 0 && f.ch < CHANNELS && s->streams[f.ch])
            fwrite(unit + FSH_SIZE, 1, f.vl, s->streams[f.ch]);
        // Asked after the unit has been used, since the pointer leads into the queue and the
        // writer may have caught up meanwhile. Such a unit is only counted; its statistics and
        // written bytes stay.
        if (!data_queue_pop_still_valid(reader))
            s->overwritten++;
    }
}

void print_stats(int reader, const reader_stats &s, const encoder_options &o)
{
    printf("reader %d: %d units, %d audio units (%.1f/s), time backwards %d, overwritten while in use %d\n",
           reader, s.units, s.audio, static_cast<double>(s.audio) / o.seconds, s.time_backwards,
           s.overwritten);
    for (int ch = 0; ch < o.cams; ch++) {
        const channel_stats &c = s.ch[ch];
        printf("  ch%d: %d frames, %d I-frames, first %s, sequence breaks %d, frame count breaks %d, "
               "GOP breaks %d, largest video %u bytes, %.3f s from first to last\n",
               ch, c.frames, c.key_frames, c.first_vop == FSH_VOP_I ? "I" : "not I", c.seq_breaks,
               c.fc_breaks, c.gop_breaks, c.max_vl, static_cast<double>(c.last_ms - c.first_ms) / 1000);
    }
}

bool start_encoder(const encoder_options &o)
{
    // The readers' pre-buffers follow the recorder's camera settings.
    MAX_CAMERA_CHANNEL = static_cast<uint8_t>(o.cams);
    // Set along with the camera count before run_encoder opens the readers, whose pre-buffers
    // depend on both.
    for (int ch = 0; ch < o.cams; ch++)
        config_set_record_fps(ch, o.fps);
    data_queue_set_audio_units(AUDIO_UNITS_PER_SEC);
    encoder_param_t table[ENCODER_PARAM_ROWS] = {};
    for (encoder_param_t &r : table) {
        r.fps = o.fps;
        r.bitrate = o.kbps;
        r.width = static_cast<uint16_t>(o.width);
        r.height = static_cast<uint16_t>(o.height);
        // A GOP as long as the frame rate gives one I-frame a second; count_video is handed the
        // same number to check against.
        r.gop = o.fps;
        r.init_quant = r.min_quant = 10;
        r.max_quant = 50;
    }
    int fd = hal_encoder_set_params(o.cams, table);
    if (fd < 0 || hal_encoder_set_audio_size(AUDIO_BLOCK) != 0 || hal_encoder_start() != 0)
        return false;
    // Takes the descriptor hal_encoder_set_params returned, and reports success as 1, unlike the
    // hal calls above, where 0 is success.
    return data_queue_init(0, fd, 5) == 1;
}

bool open_streams(const encoder_options &o, reader_stats *s)
{
    for (int ch = 0; ch < o.cams; ch++) {
        std::string path = o.out + "/ch" + std::to_string(ch) + ".h264";
        // Replaces the file of an earlier run; the folder must exist already.
        s->streams[ch] = fopen(path.c_str(), "wb");
        if (!s->streams[ch]) {
            perror(path.c_str());
            return false;
        }
        printf("writing %s\n", path.c_str());
    }
    return true;
}

int run_encoder(int argc, char **argv)
{
    encoder_options o;
    if (!parse_options(argc, argv, &o)) {
        fprintf(stderr, "usage: simdev encoder SECONDS [--out DIR] [--cams 1|2] [--fps F] [--size WxH] "
                        "[--kbps K] [--payload]\n");
        return 2;
    }
    // Set before the encoder starts, so the choice holds from the first frame.
    sim_vpu_set_payload_mode(o.payload);
    reader_stats stats[2];
    // Done before the encoder starts, so an unusable folder ends the run without touching it.
    if (!open_streams(o, &stats[0]))
        return 1;
    if (!start_encoder(o)) {
        fprintf(stderr, "simdev: the encoder did not start\n");
        return 1;
    }
    int readers[2] = {data_queue_pop_open(3), data_queue_pop_open(3)};
    std::atomic<bool> pushing{true};
    // Pushes silence at about the pace of real audio, so that the queue carries audio units
    // between the video frames.
    std::thread audio([&] {
        uint8_t block[AUDIO_BLOCK] = {};
        while (pushing.load()) {
            hal_encoder_push_audio(block);
            msleep_select(AUDIO_PERIOD_MS);
        }
    });
    // The second reader runs in its own thread and the first in this one, both for the same number
    // of seconds; the options outlive the thread because it is joined below.
    std::thread second(read_for, readers[1], std::cref(o), &stats[1]);
    read_for(readers[0], o, &stats[0]);
    second.join();
    // Shutdown order matters: the readers are done first, then the audio thread is joined so that
    // it cannot push into a stopped encoder, and the queue closes last.
    pushing = false;
    audio.join();
    hal_encoder_stop();
    data_queue_close();
    for (FILE *f : stats[0].streams)
        if (f)
            fclose(f);
    printf("encoder wrote %lu video units\n", sim_vpu_encoded_units());
    for (int r = 0; r < 2; r++)
        print_stats(r, stats[r], o);
    // Breaks in the statistics are only printed; the exit status stays 0.
    return 0;
}

}  // namespace

SIMDEV_COMMAND(encoder, "encoder",
               "SECONDS [--out DIR] [--cams N] [--fps F] [--size WxH] [--kbps K] [--payload]", run_encoder);
