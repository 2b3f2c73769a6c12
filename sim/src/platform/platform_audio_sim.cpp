// The simulated board's microphone and speaker nodes through the platform,
// registered as the "sim" backend's speaker and microphone.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "platform/platform_audio.h"
#include "sim/audio_device.h"

namespace {

// Indexed by audio_dir_t; -1 means not open. The functions below test it before they report a
// direction as usable.
int fd[2] = {-1, -1};
// True while playback still waits for its start: opening a node or a drop sets it, starting
// playback clears it.
bool playback_setup = true;

// Returns 1 for open and 0 for failure, unlike its neighbours, which return 0 or a negative errno.
// A repeated call keeps the descriptor it has.
int sim_open(audio_dir_t dir)
{
    if (fd[dir] >= 0)
        return 1;
    const bool capture = dir == AUDIO_CAPTURE;
    fd[dir] = plat_open(capture ? SIM_AUDIO_MIC : SIM_AUDIO_SPEAKER, capture ? O_RDONLY : O_WRONLY);
    if (fd[dir] < 0) {
        printf("%s\n", capture ? "input audio open error" : "output audio open error");
        return 0;
    }
    playback_setup = true;
    return 1;
}

int sim_prepare(audio_dir_t dir) { return fd[dir] >= 0 ? 0 : -EBADF; }

int sim_start(audio_dir_t dir)
{
    if (fd[dir] < 0)
        return -EBADF;
    if (dir == AUDIO_PLAYBACK)
        playback_setup = false;
    return 0;
}

// Counts are in samples here and in bytes at the node; the division drops an incomplete last
// sample. Errors come back as -errno.
long sim_read(int16_t *frames, long count)
{
    ssize_t got = plat_read(fd[AUDIO_CAPTURE], frames, static_cast<size_t>(count) * AUDIO_BYTES_PER_SAMPLE);
    return got < 0 ? -errno : static_cast<long>(got / AUDIO_BYTES_PER_SAMPLE);
}

long sim_write(const int16_t *frames, long count)
{
    ssize_t put = plat_write(fd[AUDIO_PLAYBACK], frames, static_cast<size_t>(count) * AUDIO_BYTES_PER_SAMPLE);
    return put < 0 ? -errno : static_cast<long>(put / AUDIO_BYTES_PER_SAMPLE);
}

// Reports an open direction as ready at once and ignores the second argument.
int sim_wait(audio_dir_t dir, int) { return fd[dir] >= 0 ? 1 : -EBADF; }

int sim_resume(void) { return 0; }

int sim_drain(void) { return fd[AUDIO_PLAYBACK] >= 0 ? 0 : -EBADF; }

int sim_drop(void)
{
    playback_setup = true;
    return 0;
}

// Only an open speaker can need a start, so this is 0 before sim_open even though the flag begins
// as true.
int sim_needs_start(void) { return fd[AUDIO_PLAYBACK] >= 0 && playback_setup ? 1 : 0; }

// The range is filled in before the checks, so the caller has it even when setting the volume
// fails.
int sim_set_adc_volume(long value, long *min, long *max)
{
    *min = 0;
    *max = SIM_AUDIO_ADC_MAX;
    if (fd[AUDIO_CAPTURE] < 0) {
        printf(" snd_mixer_find_selem Fail : %s\n", "ADC PCM");
        return -1;
    }
    int32_t arg = static_cast<int32_t>(value);
    return plat_ioctl(fd[AUDIO_CAPTURE], SIM_AUDIO_SET_ADC_VOLUME, &arg) < 0 ? -1 : 0;
}

// Filled by position: the entries must keep the order of the fields in platform_audio_ops.
const platform_audio_ops sim_audio = {
    "sim",    sim_open,   sim_prepare, sim_start, sim_read,        sim_write,
    sim_wait, sim_resume, sim_drain,   sim_drop,  sim_needs_start, sim_set_adc_volume,
};

// Its initialiser does the registration during static initialisation, before main runs.
[[maybe_unused]] const int registered = platform_audio_register(&sim_audio);

}  // namespace
