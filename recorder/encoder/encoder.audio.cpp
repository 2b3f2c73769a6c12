// Microphone capture thread.
#include "encoder/encoder.audio.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "encoder/encoder.data_queue.h"
#include "encoder/encoder.video.h"
#include "platform/platform_audio.h"
#include "hal/velko/audio/hal_audio_input.h"
#include "hal/velko/hal_encoder.h"
#include "base/qva_malloc.h"
#include "base/qva_time.h"
#include "record/peers/record.peers.h"
#include "system/core/system.config.h"
#include "base/system.log.h"
#include "system/core/system.msgq.h"

// Reads microphone blocks on a detached thread, joins them in pairs and hands each pair to the
// encoder while the gate is open. EncoderAudioInit opens the input, sets the gain and has the
// context built before the thread starts; the thread frees that context when its loop ends. A pass
// takes at most one message, which changes the recording flag and the gain but not the flow of
// blocks. The getters for bits, rate and recording return 0 once the context is gone.
#define LOG_MODULE "encoder/encoder.audio.c"

namespace {

constexpr int AUDIO_BITS = 16;
constexpr int PUSH_BYTES = 2 * AUDIO_BLOCK_BYTES;
// 1000 * 1024 / 22050 truncates to 46 ms, the length of one block.
constexpr unsigned int BLOCK_MS = 1000 * AUDIO_BLOCK_FRAMES / AUDIO_RATE;
constexpr int MSG_AUDIO_REC_STOP_KEEP_GAIN = 502;

struct audio_context_t {
    pthread_t thread;
    // Return value of pthread_create, so 0 means success.
    int created;
    int recording;
    int bits;
    int rate;
    int block_bytes;
};

struct audio_module_t {
    audio_context_t *ctx;
    // Starts at 1; EncoderAudioStop clears it and the capture thread tests it once per pass.
    volatile int loop;
    int mic_on;
    uint8_t pair[PUSH_BYTES];
    // Byte offset in pair where the next block is copied; blocks counts the copies, and both
    // return to 0 with the second one.
    int fill;
    int blocks;
    int16_t block[AUDIO_BLOCK_FRAMES];
    pthread_mutex_t lock;
};

audio_module_t audio = {nullptr, 1, 0, {}, 0, 0, {}, PTHREAD_MUTEX_INITIALIZER};

void set_gain(int gain)
{
    SetAlsaADCPCMVolume(gain);
    audio.mic_on = gain == AUDIO_GAIN_ON;
}

void poll_message()
{
    msgq_msg_t msg{};
    if (msgq_recv(&msg, MSGQ_AUDIO_REC, 1) <= 0)
        return;
    pthread_mutex_lock(&audio.lock);
    EncoderAudioHandleMessage(msg.id);
    pthread_mutex_unlock(&audio.lock);
}

void *t_audio_rec_loop(void *)
{
    vlog_thread_start("t_audio_rec_loop");
    if (!audio.ctx)
        return nullptr;
    hal_audio_input_start();
    while (audio.loop)
        t_audio_rec_step();
    vlog_at(LOG_INFO, "%s:%d:: t_audio_rec_loop: CLOSE\n");
    QVA_FREE(audio.ctx);
    audio.ctx = nullptr;
    return nullptr;
}

int audio_rate_peer(void) { return EncoderAudioGetSampleRate(); }

int audio_bits_peer(void) { return EncoderAudioGetBits(); }

}  // namespace

// A start while already recording, or a stop while idle, is ignored. The keep-gain stop clears the
// flag but leaves the microphone as loud as it was.
void EncoderAudioHandleMessage(int32_t id)
{
    if (!audio.ctx)
        return;
    if (id == MSG_AUDIO_REC_START && audio.ctx->recording == 0) {
        audio.ctx->recording = 1;
        set_gain(AUDIO_GAIN_ON);
        vlog_at(LOG_INFO, "%s::%d >>MSG_AUDIO_REC_START :%d\n", audio.ctx->recording);
    } else if ((id == MSG_AUDIO_REC_STOP || id == MSG_AUDIO_REC_STOP_KEEP_GAIN) &&
               audio.ctx->recording == 1) {
        audio.ctx->recording = 0;
        if (id == MSG_AUDIO_REC_STOP)
            set_gain(0);
        vlog_at(LOG_INFO, "%s::%d >>MSG_AUDIO_REC_STOP:%d\n", audio.ctx->recording);
    }
}

void t_audio_rec_step(void)
{
    poll_message();
    long got = hal_audio_input_read_block(audio.block);
    if (got < 0)
        msleep_select(BLOCK_MS);  // the device failed: one block time of silence, no spinning
    // The block has been read by now, so a closed gate drops it and the device is still emptied on
    // every pass.
    if (!EncoderAudioGate()) {
        msleep_select(10);
        return;
    }
    if (data_queue_push_audio(reinterpret_cast<const uint8_t *>(audio.block), AUDIO_BLOCK_BYTES) < 0)
        vlog_at(LOG_ERR, "[%s:%d] audio push timeout!\n");
}

int data_queue_push_audio(const uint8_t *block, int bytes)
{
    // A length outside 0 to one block counts as a full block, so two copies can never run past the
    // end of pair.
    if (bytes < 0 || bytes > AUDIO_BLOCK_BYTES)
        bytes = AUDIO_BLOCK_BYTES;
    memcpy(audio.pair + audio.fill, block, static_cast<size_t>(bytes));
    audio.fill += bytes;
    if (++audio.blocks < 2)
        return 1;
    // Reset before the push, so a pair the encoder refuses is dropped and the next block starts a
    // new one.
    audio.blocks = 0;
    audio.fill = 0;
    for (int attempt = 0; attempt < AUDIO_PUSH_RETRIES; attempt++) {
        if (hal_encoder_push_audio(audio.pair) >= 0)
            return 1;
        msleep_select(2);
    }
    return -1;
}

int EncoderAudioInit(void)
{
    hal_audio_input_open();
    const int volume = config_get_mic_volume();
    const int gain = config_get_record_audio(0) == 1 ? AUDIO_GAIN_ON : 0;
    set_gain(gain);
    vlog_at(LOG_INFO, ">>>>> [%s:%d] audio Input status : mute:%s, volume:%d <<<<<\n",
            gain == AUDIO_GAIN_ON ? "OFF" : "ON", volume);
    return EncoderAudioCreateThread();
}

int EncoderAudioContextInit(void)
{
    if (!audio.ctx)
        audio.ctx = static_cast<audio_context_t *>(QVA_MALLOC(sizeof(audio_context_t)));
    // Also clears recording, so the context is idle until the next start message; mic_on lives
    // outside it and keeps its value.
    memset(audio.ctx, 0, sizeof *audio.ctx);
    audio.ctx->bits = AUDIO_BITS;
    audio.ctx->rate = static_cast<int>(AUDIO_RATE);
    vlog_at(LOG_INFO, ">>>>> app[%s:%d] 16bit, 22.05kh, 1ch\n");
    audio.ctx->block_bytes = AUDIO_BLOCK_BYTES;
    data_queue_set_audio_units(
        data_queue_audio_units_per_sec(audio.ctx->rate, audio.ctx->bits, AUDIO_BLOCK_BYTES));
    // Works on a copy of the current table and replaces two entries, so the peers set by other
    // modules survive.
    record_peers_t peers = *record_peers();
    peers.audio_sample_rate = audio_rate_peer;
    peers.audio_bits = audio_bits_peer;
    record_set_peers(&peers);
    return 1;
}

int EncoderAudioCreateThread(void)
{
    EncoderAudioContextInit();
    audio.ctx->created = pthread_create(&audio.ctx->thread, nullptr, t_audio_rec_loop, nullptr);
    if (audio.ctx->created != 0) {
        vlog_at(LOG_ERR, "%s:%d:: ERROR. t_audio_rec_loop Loop : TH_CREATE\n");
        // No thread exists to free the context in this case, so it is freed here.
        QVA_FREE(audio.ctx);
        audio.ctx = nullptr;
        return 0;
    }
    pthread_detach(audio.ctx->thread);
    return 1;
}

int EncoderAudioStop(void)
{
    if (!audio.ctx)
        return 0;
    audio.loop = 0;
    // Nothing can join a detached thread; this pause is the time it gets to finish its pass and
    // free the context.
    msleep_select(2000);
    return 1;
}

int EncoderAudioGetBits(void) { return audio.ctx ? audio.ctx->bits : 0; }

int EncoderAudioGetSampleRate(void) { return audio.ctx ? audio.ctx->rate : 0; }

int EncoderAudioIsRecording(void) { return audio.ctx ? audio.ctx->recording : 0; }

int EncoderAudioMicOn(void) { return audio.mic_on; }
