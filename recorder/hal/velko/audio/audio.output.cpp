// Speaker output on the platform's ALSA device.
#include "hal/velko/audio/audio.output.h"

#include <alsa/asoundlib.h>

#include <cstdio>

namespace {

constexpr const char *PCM_DEVICE = "plug:tcc";
constexpr unsigned int RATE = 22050;
constexpr unsigned int BUFFER_TIME_US = 256000;
constexpr unsigned int PERIOD_TIME_US = 64000;
constexpr snd_pcm_uframes_t FALLBACK_BUFFER_FRAMES = 8192;
constexpr snd_pcm_uframes_t FALLBACK_PERIOD_FRAMES = 2048;

struct audio_output {
    snd_pcm_t *pcm;
    snd_pcm_uframes_t buffer_frames;
    snd_pcm_uframes_t period_frames;
};

audio_output output;

bool step(int rc, const char *what)
{
    if (rc >= 0)
        return true;
    printf("[%s:%d] %s on \"%s\" failed: %s\n", "hal/velko/audio/audio.output.c", __LINE__, what,
           PCM_DEVICE, snd_strerror(rc));
    return false;
}

bool set_hw_params(snd_pcm_t *pcm)
{
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int buffer_time = BUFFER_TIME_US;
    unsigned int period_time = PERIOD_TIME_US;
    int dir = 0;
    if (!step(snd_pcm_hw_params_any(pcm, hw), "output configuration") ||
        !step(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_MMAP_INTERLEAVED), "output access type") ||
        !step(snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE), "output sample format") ||
        !step(snd_pcm_hw_params_set_channels(pcm, hw, 1), "output channel count") ||
        !step(snd_pcm_hw_params_set_rate(pcm, hw, RATE, 0), "output rate") ||
        !step(snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_time, &dir), "output buffer time") ||
        !step(snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_time, &dir), "output period time") ||
        !step(snd_pcm_hw_params(pcm, hw), "output hw params"))
        return false;
    snd_pcm_hw_params_get_buffer_size(hw, &output.buffer_frames);
    snd_pcm_hw_params_get_period_size(hw, &output.period_frames, &dir);
    if (output.buffer_frames == 0)
        output.buffer_frames = FALLBACK_BUFFER_FRAMES;
    if (output.period_frames == 0)
        output.period_frames = FALLBACK_PERIOD_FRAMES;
    return true;
}

bool set_sw_params(snd_pcm_t *pcm)
{
    snd_pcm_sw_params_t *sw;
    snd_pcm_sw_params_alloca(&sw);
    return step(snd_pcm_sw_params_current(pcm, sw), "output sw params") &&
           step(snd_pcm_sw_params_set_avail_min(pcm, sw, output.period_frames), "output available minimum") &&
           step(snd_pcm_sw_params_set_start_threshold(pcm, sw, output.buffer_frames), "output start threshold") &&
           step(snd_pcm_sw_params_set_stop_threshold(pcm, sw, output.buffer_frames), "output stop threshold") &&
           step(snd_pcm_sw_params(pcm, sw), "output sw params install");
}

}  // namespace

int audio_output_open(void)
{
    if (output.pcm)
        return 1;
    snd_pcm_t *pcm = nullptr;
    if (!step(snd_pcm_open(&pcm, PCM_DEVICE, SND_PCM_STREAM_PLAYBACK, 0), "output audio open"))
        return 0;
    if (!set_hw_params(pcm) || !set_sw_params(pcm)) {
        snd_pcm_close(pcm);
        return 0;
    }
    snd_pcm_drop(pcm);
    output.pcm = pcm;
    return 1;
}
