// Speaker set-up at start and the voice-prompt request.
#include "system/speaker/system.io.speaker.h"

#include <cstdio>

#include "base/system.log.h"
#include "hal/velko/audio/audio.output.h"
#include "system/core/system.config.h"

#define LOG_MODULE "system/system.io.speaker.c"

// Returns 0 in each case; no result of the open call is examined.
int speaker_init(void)
{
    audio_output_open();
    const int volume = config_get_speaker_volume();
    const int speaker_on = config_get_speaker_on();
    // The line shows mute, the opposite of the setting: speaker 1 prints OFF, other values print
    // ON.
    vlog_at(LOG_INFO, ">>>>> [%s:%d] audio Output status : mute:%s, volume:%d <<<<<\n",
            speaker_on == 1 ? "OFF" : "ON", volume);
    return 0;
}

int speaker_play_voice(int prompt, int argument)
{
    (void)prompt;
    (void)argument;
    return 1;
}
