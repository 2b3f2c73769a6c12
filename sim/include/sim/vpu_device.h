// The simulated video processing unit: /dev/vpu_mgr, /dev/vpu_enc and
// /dev/vpu_dec.  While an encoder block is started and its capture stream
// is streaming, the encoder writes units into the mapped data queue ring
// itself; the decoder decodes what is pushed to it.
#pragma once

void sim_vpu_attach();

// Fixed fake NAL units instead of H.264 (no codec), for fast tests.
// SIM_VPU=payload in the environment asks the same of every program.
void sim_vpu_set_payload_mode(bool on);
// Whether the capture stream feeding encoder channel ch delivers frames;
// every channel streams until told otherwise.
void sim_vpu_set_capture_streaming(int ch, bool on);
// Back to a fresh, empty ring (power-on state), for tests.
void sim_vpu_reset_ring();
// While on, an audio push (request 40) stays in the device until it is
// switched off again; the count is of every request 40 received.
void sim_vpu_hold_audio_push(bool on);
unsigned long sim_vpu_audio_requests();
// The video standard last set with request 41.
int sim_vpu_video_mode();
// Video units the encoder has written since start-up.
unsigned long sim_vpu_encoded_units();

// Decoder counters since start-up: streams pushed, pictures decoded.
unsigned long sim_vpu_decoder_pushed();
unsigned long sim_vpu_decoder_frames();
