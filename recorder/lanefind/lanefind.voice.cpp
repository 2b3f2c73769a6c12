// Warning-sound player thread.  Requests wait in the queue while a clip
// plays and are served in order; nothing merges or drops them.
#include "lanefind/lanefind.voice.h"

#include <pthread.h>

#include "base/system.log.h"
#include "hal/velko/audio/audio.output.h"
#include "lanefind/lanefind.voice_clips.h"
#include "system/core/system.msgq.h"

#define LOG_MODULE "lanefind/lanefind.voice.c"

namespace {

constexpr int MAX_SEQUENCE = 2;

// The clips of MSG_AUDIO_PLAY_WARNING by its value.
struct warning_sequence_t {
    int count;
    voice_clip_id_t clips[MAX_SEQUENCE];
};
constexpr warning_sequence_t WARNING_SEQUENCES[] = {
    {1, {VOICE_CLIP_WARNING}},
    {2, {VOICE_CLIP_WARNING, VOICE_CLIP_WARNING_SECOND}},
    {1, {VOICE_CLIP_WARNING_SECOND}},
};
constexpr int WARNING_VALUES = static_cast<int>(sizeof WARNING_SEQUENCES / sizeof WARNING_SEQUENCES[0]);

void play(voice_clip_id_t id)
{
    const voice_clip_t clip = voice_clip(id);
    audio_output_play_clip(clip.data, clip.bytes);
}

void *t_play_audio_manager(void *)
{
    vlog_thread_start("t_play_audio_manager");
    for (;;) {
        msgq_msg_t msg{};
        if (msgq_recv(&msg, MSGQ_VOICE_PLAY, 0) <= 0)
            continue;
        if (!play_audio_request(&msg))
            return nullptr;
    }
}

}  // namespace

int play_audio_request(const msgq_msg_t *msg)
{
    switch (msg->id) {
    case MSG_AUDIO_PLAY_WARNING:
        if (msg->value >= 0 && msg->value < WARNING_VALUES) {
            const warning_sequence_t &sequence = WARNING_SEQUENCES[msg->value];
            for (int i = 0; i < sequence.count; i++)
                play(sequence.clips[i]);
        }
        return 1;
    case MSG_AUDIO_PLAY_CLIP: play(VOICE_CLIP_PROMPT); return 1;
    case MSG_AUDIO_PLAY_QUIT: return 0;
    default: return 1;
    }
}

int init_play_audio_manager(void)
{
    pthread_t thread;
    const int rc = pthread_create(&thread, nullptr, t_play_audio_manager, nullptr);
    if (rc != 0) {
        vlog_at(LOG_ERR, "%s:%d:: ERROR. t_play_audio_manager Loop : TH_CREATE\n");
        return -rc;
    }
    // Nobody waits for it: the quit ends it and the process's exit follows.
    pthread_detach(thread);
    return 1;
}

int send_play_audio_close(void)
{
    if (msgq_send_value(MSGQ_VOICE_PLAY, MSG_AUDIO_PLAY_QUIT, 0, 0) != 0)
        vlog_at(LOG_ALERT, "%s:%d::msgsnd error : \n");
    return 1;
}
