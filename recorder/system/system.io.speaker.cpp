// Speaker set-up at start and the voice-prompt request.
#include "system/system.io.speaker.h"

#include <cstdio>

#include "hal/velko/audio/audio.output.h"
#include "system/system.config.h"

// Opens the output, then prints the configured volume and mute state; neither is applied here.
// Always returns 0.
int speaker_init(void)
{
    audio_output_open();
    const int volume = config_get_speaker_volume();
    const int speaker_on = config_get_speaker_on();
    // The setting is inverted for the print: speaker_on 1 shows mute OFF, any other value ON.
    printf(">>>>> [%s:%d] audio Output status : mute:%s, volume:%d <<<<<\n", "system/system.io.speaker.c",
           __LINE__, speaker_on == 1 ? "OFF" : "ON", volume);
    return 0;
}

int speaker_play_voice(int prompt, int argument)
{
    (void)prompt;
    (void)argument;
    return 1;
}
