// The simulated board's microphone and speaker ("/dev/snd/tcc_mic",
// "/dev/snd/tcc_speaker"): the microphone gives a 1 kHz tone in real time,
// scaled by the "ADC PCM" volume (0 is silence); the speaker appends what
// it is given to $SIM_ROOT/sim/speaker.raw and counts the frames.
#pragma once

void sim_audio_attach();

long sim_audio_speaker_frames();
int sim_audio_mic_volume();
// Faults for tests: the next n reads fail (EIO), or give at most frames.
void sim_audio_mic_fail_reads(int n);
void sim_audio_mic_short_reads(int frames, int n);
// The tone's peak amplitude at full volume.
constexpr int SIM_AUDIO_TONE_PEAK = 8000;
constexpr int SIM_AUDIO_TONE_HZ = 1000;
