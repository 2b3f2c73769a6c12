// Microphone capture into the encoder: one thread reads blocks of 1024
// frames and pushes pairs of them while the front capture stream runs;
// the record setting only switches the microphone gain.
#pragma once

#include <cstdint>

constexpr int AUDIO_GAIN_ON = 127;
constexpr int AUDIO_PUSH_RETRIES = 100;

int EncoderAudioInit(void);
// The capture context (16 bits, 22050 Hz, 2048-byte blocks); the thread
// start below makes it first.
int EncoderAudioContextInit(void);
int EncoderAudioCreateThread(void);
int EncoderAudioStop(void);
int EncoderAudioGetBits(void);
int EncoderAudioGetSampleRate(void);
// 1 while recording audio was asked for (MSG_AUDIO_REC_START).
int EncoderAudioIsRecording(void);
// 1 while the microphone gain is full.
int EncoderAudioMicOn(void);
// One message of the audio receiver.
void EncoderAudioHandleMessage(int32_t id);
// Adds one block to the pair; the second block hands the pair to the
// encoder (up to 100 tries 2 ms apart).  1, or -1 when it was not taken.
int data_queue_push_audio(const uint8_t *block, int bytes);
// One pass of the capture loop: message, read, push or wait.
void t_audio_rec_step(void);
