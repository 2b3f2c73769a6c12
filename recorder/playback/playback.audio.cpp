// The audio reader: the PCM blocks of the played file to the speaker.
#include <cstring>

#include "base/qva_time.h"
#include "base/system.log.h"
#include "hal/velko/audio/audio.output.h"
#include "playback/playback.le.h"
#include "playback/playback.manager.h"
#include "playback/playback.state.h"
#include "playback/playback.trace.h"
#include "proto/fsh.h"

#define LOG_MODULE "playback/playback.manager.c"

namespace {

constexpr int SWITCH_HOLD_MS = 3000;

// The next audio chunk of fpa behind a built FSH: the bytes placed, or -1
// at the end of the file.
int read_avi_block(play_manager_t *pm)
{
    const play_module_t &m = play_module();
    FILE *f = pm->files[0].fpa;
    // The payload is read FSH_SIZE bytes into the area, so the header can be written in front of
    // it afterwards without moving any data.
    uint8_t *area = pm->audio_buffer + PLAY_FRAME_OFFSET;
    for (;;) {
        uint8_t head[4];
        uint32_t size = 0;
        if (!le_read_chunk_head(f, head, &size)) {
            vlog(LOG_INFO, " AUDIO end of play_file. ftell=%ld\n", static_cast<long>(ftello(f)));
            return -1;
        }
        const bool audio = memcmp(head, m.audio_tag, 4) == 0;
        if (audio && size == 0)
            vlog(LOG_ERR, " ERROR. invalide audio size. %#x\n", size);
        // Header and payload must fit the area together. Chunks of other streams, empty ones and
        // oversized ones are skipped, and the search goes on with the next chunk.
        if (!audio || size == 0 || FSH_SIZE + size > PLAY_FRAME_AREA) {
            if (le_skip_chunk(f, size) != 0)
                return -1;
            continue;
        }
        const size_t got = le_read_chunk(f, area + FSH_SIZE, size);
        if (got != size)
            vlog(LOG_ERR, " ERROR. read data size. %d : %d\n", static_cast<int>(got), static_cast<int>(size));
        // Only what the chunk held is played.
        fsh_t fsh{};
        fsh.startcode = FSH_STARTCODE;
        fsh.al = static_cast<uint32_t>(got) & FSH_MAX_AL;
        fsh.len = FSH_SIZE + fsh.al;
        fsh_encode(&fsh, area);
        // The count includes the header: a 4096-byte chunk returns FSH_SIZE + 4096, and audio_pass
        // takes FSH_SIZE off again.
        return static_cast<int>(FSH_SIZE + got);
    }
}

int read_block(play_manager_t *pm)
{
    if (pm->avi)
        return read_avi_block(pm);
    const play_stream_t &ps = pm->streams[0];
    int n = -1;
    // A bad record is passed over; 0 is the end.
    while (n < 0 && pm->state == PLAY_STATE_PLAY)
        n = pb_read_audio_record(ps.fda, ps.sfh.size, pm->audio_buffer + PLAY_FRAME_OFFSET, PLAY_FRAME_AREA);
    return n;
}

void settle_before_pause(play_manager_t *pm)
{
    const play_module_t &m = play_module();
    for (int i = 0; i < 6; i++)
        vlog(PLAYBACK_TRACE, " 111111111111111111111111111111111\n");
    // A frame time of 66 or 67 ms is 15 fps (1000 / 15 = 66.7); that slower rate gets the longer
    // wait.
    const int n = static_cast<int>(m.frame_msec[0]);
    play_sleep(pm, n == 66 || n == 67 ? 1000 : 500);
}

void audio_pass(play_manager_t *pm)
{
    play_module_t &m = play_module();
    // The hold is served before file_lock is taken, so the settling sleep does not keep the file
    // locked.
    if (m.audio.hold) {
        settle_before_pause(pm);
        play_pause_here(m.audio, pm);
    }
    int n = 0;
    {
        // The lock covers opening, reading and closing, and is released before the sleep and the
        // playing below. play_close_audio runs with it held, so it must not lock file_lock again.
        std::lock_guard<std::mutex> hold(m.audio.file_lock);
        if (!play_audio_open(pm))
            return;
        n = read_block(pm);
        if (n <= 0) {
            vlog(LOG_INFO, "try. audio file close\n");
            play_close_audio(pm);
            vlog(LOG_INFO, "ok. audio file close\n");
            return;
        }
    }
    // The block already read is kept in audio_buffer during this wait and played after it, not
    // dropped.
    if (m.audio_status == 1) {
        vlog(LOG_INFO, " audio status : %d\n", m.audio_status.load());
        play_sleep(pm, SWITCH_HOLD_MS);
    }
    audio_output_play_clip(pm->audio_buffer + PLAY_FRAME_OFFSET + FSH_SIZE, n - static_cast<int>(FSH_SIZE));
}

}  // namespace

void *t_proc_playback_read_audio(void *arg)
{
    auto *pm = static_cast<play_manager_t *>(arg);
    vlog_thread_start("t_proc_playback_read_audio");
    play_run_reader(pm, play_module().audio, pm->audio_buffer, play_audio_open, audio_pass);
    // Runs once the reader loop has returned, when no further blocks will be handed to the
    // speaker.
    audio_output_drain();
    return nullptr;
}
