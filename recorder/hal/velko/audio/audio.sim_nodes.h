// The simulated board's sound nodes: the microphone gives S16_LE mono
// 22050 Hz samples in real time through read(), the speaker takes them
// through write().  Shared with the simulated devices.
#pragma once

#define SIM_AUDIO_MIC "/dev/snd/tcc_mic"
#define SIM_AUDIO_SPEAKER "/dev/snd/tcc_speaker"

// Microphone: int32 capture volume of the "ADC PCM" element (0..127).
constexpr unsigned long SIM_AUDIO_SET_ADC_VOLUME = 0x4101;
constexpr long SIM_AUDIO_ADC_MAX = 127;
