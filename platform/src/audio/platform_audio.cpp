/*
 * Finds the audio row named after the platform backend in use, and falls back to the built-in ALSA
 * row when that backend has registered none.
 */
#include "platform/platform_audio.h"

#include "platform/platform.h"
#include "platform_rows.h"

extern const platform_audio_ops platform_audio_alsa;

namespace {

platform_rows<platform_audio_ops, &platform_audio_ops::backend> rows{&platform_audio_alsa};

}  // namespace

const platform_audio_ops *plat_audio(void)
{
    const platform_audio_ops *own = rows.find(platform_current()->name);
    return own ? own : &platform_audio_alsa;
}

int platform_audio_register(const platform_audio_ops *ops) { return rows.add(ops); }
