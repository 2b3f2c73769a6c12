/*
 * Compares the current platform's name with "sim" to pick the simulated table; any other name, or
 * no platform, gets ALSA's.
 */
#include "hal/velko/audio/audio.backend.h"

#include <cstring>

#include "platform/platform.h"

const audio_backend_t *audio_backend(void)
{
    const platform_ops *ops = platform_current();
    return ops && strcmp(ops->name, "sim") == 0 ? &audio_backend_sim : &audio_backend_alsa;
}
