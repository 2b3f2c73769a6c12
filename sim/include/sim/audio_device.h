// The simulated board's microphone and speaker ("/dev/snd/tcc_mic",
// "/dev/snd/tcc_speaker"): the microphone gives a 1 kHz tone in real time,
// scaled by the "ADC PCM" volume (0 is silence, as is either of the
// mixer's microphone switches off); the speaker appends what
// it is given to $SIM_ROOT/sim/speaker.raw and counts the frames.
#pragma once

#include <string>

// The nodes: the microphone gives S16_LE mono 22050 Hz samples in real
// time through read(), the speaker takes them through write().
#define SIM_AUDIO_MIC "/dev/snd/tcc_mic"
#define SIM_AUDIO_SPEAKER "/dev/snd/tcc_speaker"

// Microphone: int32 capture volume of the "ADC PCM" element (0..127).
constexpr unsigned long SIM_AUDIO_SET_ADC_VOLUME = 0x4101;
constexpr long SIM_AUDIO_ADC_MAX = 127;

void sim_audio_attach();

// Where every sound the board plays lands: S16_LE mono 22050 Hz samples.
std::string sim_audio_speaker_file();

long sim_audio_speaker_frames();
int sim_audio_mic_volume();
// Faults for tests: the next n reads fail (EIO), or give at most frames.
void sim_audio_mic_fail_reads(int n);
void sim_audio_mic_short_reads(int frames, int n);
// The tone's peak amplitude at full volume.
constexpr int SIM_AUDIO_TONE_PEAK = 8000;
constexpr int SIM_AUDIO_TONE_HZ = 1000;
