// The warning-sound player: one thread on the receiver MSGQ_VOICE_PLAY that
// plays the built-in clips to the end, one request after the other, so a
// requesting module never waits for the speaker.
#pragma once

#include "proto/msgq_record.h"

// Starts t_play_audio_manager; 1, or the negative error of the thread
// creation after its error line.
int init_play_audio_manager(void);

// Sends MSG_AUDIO_PLAY_QUIT: the player ends after the clip it is playing.
// A failed send is printed.  Returns 1.
int send_play_audio_close(void);

// Plays what one message asks for; 0 after MSG_AUDIO_PLAY_QUIT (the thread
// ends), else 1.  Any other id, or a warning value other than 0-2, plays
// nothing.
int play_audio_request(const msgq_msg_t *msg);
