// The device's speaker and microphone: ALSA on the board's "plug:tcc" device.
#include <alsa/asoundlib.h>

#include <cstdio>

#include "platform/platform_audio.h"

namespace {

constexpr const char *PCM_DEVICE = "plug:tcc";
constexpr const char *MIXER_CARD = "default";
constexpr const char *ADC_ELEMENT = "ADC PCM";
// At 22050 Hz this is about 5645 frames, split into four periods of about 1411 frames. ALSA may
// settle on nearby values.
constexpr unsigned int BUFFER_TIME_US = 256000;
constexpr unsigned int PERIOD_TIME_US = 64000;
constexpr snd_pcm_uframes_t FALLBACK_BUFFER_FRAMES = 8192;
constexpr snd_pcm_uframes_t FALLBACK_PERIOD_FRAMES = 2048;
// In frames, about 11.6 seconds of unread sound. It lies far above the buffer size asked for, so a
// reader that falls behind by one buffer does not stop the capture.
constexpr snd_pcm_uframes_t CAPTURE_STOP_THRESHOLD = 256000;

// One handle per direction, indexed by audio_dir_t; null means not open. alsa_open stores a handle
// after its set-up has succeeded, so the other entries never meet a half-configured stream.
snd_pcm_t *pcm[2];

// The seam has no logger of its own: a failing step is a line on the
// program's console, where the recorder's info lines go too.
bool step(int rc, const char *line)
{
    // ALSA reports failure as a negative number; zero and positive results both count as success.
    if (rc >= 0)
        return true;
    printf("%s\n", line);
    return false;
}

// Narrows the full set of configurations one property at a time and then installs the result. The
// && chain ends at the first failure, so one line is printed and nothing further is tried. The
// rate must match exactly, while period and buffer time take the nearest value on offer.
bool capture_hw(snd_pcm_t *p)
{
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    // Copies, because the "near" calls write the value they chose back through the pointer.
    unsigned int period = PERIOD_TIME_US, buffer = BUFFER_TIME_US;
    int dir = 0;
    return step(snd_pcm_hw_params_any(p, hw), "input no configurations available") &&
           step(snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_MMAP_INTERLEAVED),
                "Access type not available for input") &&
           step(snd_pcm_hw_params_set_format(p, hw, SND_PCM_FORMAT_S16_LE),
                "Sample format not available for input") &&
           step(snd_pcm_hw_params_set_channels(p, hw, AUDIO_CHANNELS),
                "Channels count not available for input") &&
           step(snd_pcm_hw_params_set_rate(p, hw, AUDIO_RATE, 0), "Rate not available for input") &&
           step(snd_pcm_hw_params_set_period_time_near(p, hw, &period, &dir),
                "Period size not available for input") &&
           step(snd_pcm_hw_params_set_buffer_time_near(p, hw, &buffer, &dir),
                "Buffer size not available for input") &&
           step(snd_pcm_hw_params(p, hw), "Unable to install input hw params for input");
}

bool capture_sw(snd_pcm_t *p)
{
    snd_pcm_sw_params_t *sw;
    snd_pcm_sw_params_alloca(&sw);
    // Starts from the settings in force, so those not set below keep their values.
    snd_pcm_sw_params_current(p, sw);
    // A wait wakes once a whole block of 1024 frames, about 46 ms, is there. The start threshold
    // of 1 lets the first read start the stream by itself.
    return step(snd_pcm_sw_params_set_avail_min(p, sw, AUDIO_BLOCK_FRAMES),
                "Start input threshold not available") &&
           step(snd_pcm_sw_params_set_start_threshold(p, sw, 1), "Start input threshold not available") &&
           step(snd_pcm_sw_params_set_stop_threshold(p, sw, CAPTURE_STOP_THRESHOLD),
                "Stop input threshold not available") &&
           step(snd_pcm_sw_params(p, sw), "unable to install input sw params");
}

// As for capture, but the buffer time is fixed before the period time, and the software thresholds
// are taken from the sizes ALSA really granted.
bool playback_params(snd_pcm_t *p)
{
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int buffer_time = BUFFER_TIME_US, period_time = PERIOD_TIME_US;
    int dir = 0;
    if (!step(snd_pcm_hw_params_any(p, hw), "output no configurations available") ||
        !step(snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_MMAP_INTERLEAVED), "output access type") ||
        !step(snd_pcm_hw_params_set_format(p, hw, SND_PCM_FORMAT_S16_LE), "output sample format") ||
        !step(snd_pcm_hw_params_set_channels(p, hw, AUDIO_CHANNELS), "output channel count") ||
        !step(snd_pcm_hw_params_set_rate(p, hw, AUDIO_RATE, 0), "output rate") ||
        !step(snd_pcm_hw_params_set_buffer_time_near(p, hw, &buffer_time, &dir), "output buffer time") ||
        !step(snd_pcm_hw_params_set_period_time_near(p, hw, &period_time, &dir), "output period time") ||
        !step(snd_pcm_hw_params(p, hw), "output hw params"))
        return false;
    // Read back after the install, as the granted sizes can differ from the times asked for. The
    // thresholds below are counted in frames.
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    buffer = buffer ? buffer : FALLBACK_BUFFER_FRAMES;
    period = period ? period : FALLBACK_PERIOD_FRAMES;
    snd_pcm_sw_params_t *sw;
    snd_pcm_sw_params_alloca(&sw);
    // Playback starts by itself once the buffer has been filled; a sound shorter than that needs
    // alsa_start. It stops when the whole buffer has run empty, which a later write reports as
    // -EPIPE.
    return step(snd_pcm_sw_params_current(p, sw), "output sw params") &&
           step(snd_pcm_sw_params_set_avail_min(p, sw, period), "output available minimum") &&
           step(snd_pcm_sw_params_set_start_threshold(p, sw, buffer), "output start threshold") &&
           step(snd_pcm_sw_params_set_stop_threshold(p, sw, buffer), "output stop threshold") &&
           step(snd_pcm_sw_params(p, sw), "output sw params install");
}

// Returns 1 or 0, unlike the entries that return ALSA's codes. A direction already open is left as
// it is, with no new set-up and no change of state.
int alsa_open(audio_dir_t dir)
{
    if (pcm[dir])
        return 1;
    snd_pcm_t *p = nullptr;
    const bool capture = dir == AUDIO_CAPTURE;
    if (!step(snd_pcm_open(&p, PCM_DEVICE, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0),
              capture ? "input audio open error" : "output audio open error"))
        return 0;
    bool ok = capture ? capture_hw(p) && capture_sw(p) : playback_params(p);
    if (!ok) {
        // The handle is still local here, so it must be closed before leaving; pcm[dir] stays null
        // and a later call can try again.
        snd_pcm_close(p);
        return 0;
    }
    // Installing the hardware parameters leaves the stream prepared. The drop takes it back to the
    // set-up state, which alsa_needs_start reports as 1.
    if (!capture)
        snd_pcm_drop(p);
    pcm[dir] = p;
    return 1;
}

// Like the entries below, answers -EBADF for a stream that has not been opened, so callers see a
// negative errno as they would from ALSA.
int alsa_prepare(audio_dir_t dir) { return pcm[dir] ? snd_pcm_prepare(pcm[dir]) : -EBADF; }

int alsa_start(audio_dir_t dir) { return pcm[dir] ? snd_pcm_start(pcm[dir]) : -EBADF; }

long alsa_read(int16_t *frames, long count)
{
    // The mmap form of the read goes with the MMAP_INTERLEAVED access chosen at set-up. count is
    // in frames: 1024 of them fill 2048 bytes.
    return pcm[AUDIO_CAPTURE]
               ? snd_pcm_mmap_readi(pcm[AUDIO_CAPTURE], frames, static_cast<snd_pcm_uframes_t>(count))
               : -EBADF;
}

long alsa_write(const int16_t *frames, long count)
{
    return pcm[AUDIO_PLAYBACK]
               ? snd_pcm_mmap_writei(pcm[AUDIO_PLAYBACK], frames, static_cast<snd_pcm_uframes_t>(count))
               : -EBADF;
}

int alsa_wait(audio_dir_t dir, int ms) { return pcm[dir] ? snd_pcm_wait(pcm[dir], ms) : -EBADF; }

int alsa_resume(void) { return pcm[AUDIO_PLAYBACK] ? snd_pcm_resume(pcm[AUDIO_PLAYBACK]) : -EBADF; }

// Blocks until the queued frames have been played, where alsa_drop throws them away. Both end in
// the set-up state, so the stream must be prepared before it plays again.
int alsa_drain(void) { return pcm[AUDIO_PLAYBACK] ? snd_pcm_drain(pcm[AUDIO_PLAYBACK]) : -EBADF; }

int alsa_drop(void) { return pcm[AUDIO_PLAYBACK] ? snd_pcm_drop(pcm[AUDIO_PLAYBACK]) : -EBADF; }

// A stream that is not open answers 0, the same as one that is running.
int alsa_needs_start(void)
{
    return pcm[AUDIO_PLAYBACK] && snd_pcm_state(pcm[AUDIO_PLAYBACK]) == SND_PCM_STATE_SETUP ? 1 : 0;
}

// Opens the mixer for this one call and closes it on each way out after that. min and max are
// written when the element is found; otherwise they keep the caller's values, so check for 0
// before using them.
int alsa_set_adc_volume(long value, long *min, long *max)
{
    snd_mixer_t *mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0)
        return -1;
    int rc = -1;
    snd_mixer_selem_id_t *id;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, ADC_ELEMENT);
    // The order matters: a card is attached, the simple element class registered, and then the
    // elements loaded, without which the search below would find nothing.
    if (snd_mixer_attach(mixer, MIXER_CARD) >= 0 && snd_mixer_selem_register(mixer, nullptr, nullptr) >= 0 &&
        snd_mixer_load(mixer) >= 0) {
        snd_mixer_elem_t *elem = snd_mixer_find_selem(mixer, id);
        if (elem) {
            snd_mixer_selem_get_capture_volume_range(elem, min, max);
            // The front left channel is also ALSA's mono channel. value goes in as given, without
            // being clamped to the range just read.
            rc = snd_mixer_selem_set_capture_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, value) < 0 ? -1 : 0;
        } else {
            printf(" snd_mixer_find_selem Fail : %s\n", ADC_ELEMENT);
        }
    }
    snd_mixer_close(mixer);
    return rc;
}

}  // namespace

// A const object is local to its file in C++ unless declared extern first; without this line
// platform_audio.cpp could not link to the row.
extern const platform_audio_ops platform_audio_alsa;
// Filled by position, so the entries must follow the field order of platform_audio_ops. Several
// share a type, and a swapped pair such as drain and drop would still compile.
const platform_audio_ops platform_audio_alsa = {
    "device",  alsa_open,   alsa_prepare, alsa_start, alsa_read,        alsa_write,
    alsa_wait, alsa_resume, alsa_drain,   alsa_drop,  alsa_needs_start, alsa_set_adc_volume,
};
