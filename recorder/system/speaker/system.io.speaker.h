// Speaker set-up at start and the voice-prompt request.
#pragma once

// Opens the audio output and prints its mute and volume settings.
// Returns 0.
int speaker_init(void);

// Voice prompts are not played in this system; returns 1.
int speaker_play_voice(int prompt, int argument);
