// Playback of one recording at a time on the display and the speaker, at
// the request of the GUI's player: a control thread with a video reader
// (frames paced to the decoder, which shows them through the display mux
// in playback mode) and an audio reader (PCM blocks to the speaker).  Every
// operation is called from the recorder's control loop; the answers go to
// MSGQ_UI.
#pragma once

enum play_state_t { PLAY_STATE_STOP = 0, PLAY_STATE_PLAY = 1, PLAY_STATE_PAUSE = 2 };

// Start-up: the readers' locks and conditions.  Returns 0.
int init_playback(void);
// MSG_UI_PLAYER_START: a new playback, or the played file replaced.
// Returns 0.
int playback_play_file(const char *path);
// Returns the playback's open flag (1).
int playback_start(const char *path);
// Returns the open result (0, or -1/-2 when the file cannot be played).
int playback_open_next(const char *path);
// Ends the playback (if any) and answers MSG_UI_PLAYER_STOP.  Returns 1.
int playback_stop(void);
// The state, or -1 without a playback.
int playback_get_state(void);
// 1, or 0 for a value above 2 or without a playback.
int playback_set_state(int value);
// 0 when a change of camera was requested, -1 when refused.
int playback_switch_channel(void);
// Percent of the video file read, -1 when unknown.
int playback_get_position(void);
// AVI files in the play state only; percent 2..98.  0 or -1.
int playback_seek_percent(int percent);
