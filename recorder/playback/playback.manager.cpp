// The playback manager: start, stop, state, channel change and position
// of the one playback, and its control thread.
#include "playback/playback.manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "base/qva_malloc.h"
#include "base/qva_time.h"
#include "base/system.log.h"
#include "hal/velko/hal_decoder.h"
#include "hal/velko/hal_display.h"
#include "playback/playback.state.h"
#include "playback/playback.trace.h"
#include "proto/msgq_ids.h"
#include "system/core/system.config.h"
#include "system/core/system.msgq.h"

#define LOG_MODULE "playback/playback.manager.c"

namespace {

constexpr int REPLACE_SETTLE_MS = 250;

play_manager_t *create_manager(int avi)
{
    // The record holds locks and atomics: constructed in the tracked block
    // (cppcheck does not follow the placement new).
    // cppcheck-suppress legacyUninitvar
    play_manager_t *pm = ::new (QVA_MALLOC(sizeof(play_manager_t))) play_manager_t();
    pm->avi = avi;
    // 0 is a valid descriptor, so unopened ones must hold -1 for play_video_open, play_audio_open
    // and close_fd.
    for (play_stream_t &ps : pm->streams)
        ps = {-1, -1, {}};
    pm->file_count = 1;
    return pm;
}

// Closes the files and frees the buffers the readers work in, so it may run only after the threads
// are joined, as playback_stop does.
void release_manager(play_manager_t *pm)
{
    play_close_files(pm);
    if (pm->video_buffer)
        QVA_FREE(pm->video_buffer);
    if (pm->audio_buffer)
        QVA_FREE(pm->audio_buffer);
    // The record was built by placement new in a QVA_MALLOC block, so it is destroyed by hand and
    // then given back with QVA_FREE; delete would not match.
    pm->~play_manager_t();
    QVA_FREE(pm);
}

bool create_reader(pthread_t *thread, void *(*body)(void *), play_manager_t *pm)
{
    return pthread_create(thread, nullptr, body, pm) == 0;
}

// The control thread: enters the play state, starts both readers, then polls until a stop and
// joins them. Joining this thread therefore also waits for the readers.
void *ThreadProcPlayback(void *arg)
{
    auto *pm = static_cast<play_manager_t *>(arg);
    play_module_t &m = play_module();
    vlog_thread_start("ThreadProcPlayback");
    {
        // A stop that came first keeps its stop state.
        std::lock_guard<std::mutex> hold(m.start_lock);
        if (pm->running)
            pm->state = PLAY_STATE_PLAY;
    }
    pm->audio_created = create_reader(&pm->audio_thread, t_proc_playback_read_audio, pm);
    pm->video_created = create_reader(&pm->video_thread, t_proc_playback_read_video, pm);
    while (pm->running && pm->state != PLAY_STATE_STOP) {
        if (pm->state == PLAY_STATE_PLAY) {
            bool closed = false;
            {
                // Video lock before audio lock, the same order as in playback_open_next; taking
                // them the other way round in one place could deadlock.
                std::lock_guard<std::mutex> hold(m.video.file_lock);
                std::lock_guard<std::mutex> hold_audio(m.audio.file_lock);
                closed = !play_video_open(pm) && !play_audio_open(pm);
            }
            if (closed)
                m.audio.idle = m.video.idle = 1;
        }
        msleep_select(PLAY_POLL_MS);
    }
    // The readers end on the stop state; this thread is their only joiner.
    if (pm->video_created)
        pthread_join(pm->video_thread, nullptr);
    if (pm->audio_created)
        pthread_join(pm->audio_thread, nullptr);
    return nullptr;
}

// Polls both readers' idle flags, at most PLAY_HANDSHAKE_MS.
bool wait_readers_idle(void)
{
    play_module_t &m = play_module();
    for (int waited = 0; waited <= PLAY_HANDSHAKE_MS; waited += PLAY_POLL_MS) {
        if (m.audio.idle && m.video.idle)
            return true;
        msleep_select(PLAY_POLL_MS);
    }
    return false;
}

}  // namespace

play_module_t &play_module(void)
{
    // Built on the first call and not destroyed, so threads still running at process exit do not
    // lose its locks.
    static play_module_t *m = new play_module_t;
    return *m;
}

void play_notify(int32_t id, int32_t value)
{
    if (msgq_send_value(MSGQ_UI, id, value, 0) != 0)
        vlog_at(LOG_ALERT, "%s:%d::msgsnd error : \n");
}

int init_playback(void)
{
    play_module();
    return 0;
}

// An existing manager decides the path: without one a full start, otherwise only the file is
// replaced. The result of either call is dropped.
int playback_play_file(const char *path)
{
    if (!play_module().pm)
        playback_start(path);
    else
        playback_open_next(path);
    return 0;
}

// Holds play_mutex for the whole start, so a stop waits for it and playback_get_position answers
// -1 meanwhile. The returned flag is set whether or not the file opened; a failed thread creation
// is kept in create_result for playback_stop.
int playback_start(const char *path)
{
    play_module_t &m = play_module();
    const int avi = get_system_config()->RecMan.bAVI;
    vlog(PLAYBACK_TRACE, "1:decoder start :: LOCK\n");
    std::lock_guard<std::mutex> hold(m.play_mutex);
    run_system_command("echo 1 > /proc/sys/vm/drop_caches");
    play_manager_t *pm = create_manager(avi);
    m.keyframe_index = nullptr;
    m.keyframe_count = 0;
    m.pm = pm;
    if (play_open_file(pm, path) == 0)
        vlog(LOG_INFO, " open playfile : %s \n", path);
    play_set_display_fps(pm);
    play_notify(MSG_UI_PLAYER_FPS, m.front_fps);
    hal_display_set_playback_mode(1);
    hal_decoder_start();
    hal_decoder_flush();
    hal_display_set_onoff(1);
    m.video.idle = m.audio.idle = 0;
    pm->open = 1;
    // Must be set before the thread is created: ThreadProcPlayback enters the play state only if
    // it finds running set, and its loop ends at once otherwise.
    pm->running = 1;
    pm->create_result = pthread_create(&pm->control_thread, nullptr, ThreadProcPlayback, pm);
    m.start_count++;
    vlog(PLAYBACK_TRACE, "1:decoder start :: UNLOCK (%d)\n", m.start_count);
    hal_decoder_set_debug(0);
    return pm->open;
}

// Swaps the file beneath the living threads: pause, wait for both readers to be idle, close, open,
// play. The manager and the threads are kept. After a failed open the state still returns to play,
// and the readers poll until a file is open.
int playback_open_next(const char *path)
{
    play_module_t &m = play_module();
    play_manager_t *pm = m.pm;
    if (!pm)
        return -1;
    pm->state = PLAY_STATE_PAUSE;
    vlog(LOG_INFO, " Try. pause to audio/video thread for goto prev file\n");
    if (wait_readers_idle())
        vlog(LOG_INFO, " Ok. pause to audio/video thread for goto prev file\n");
    else
        vlog(LOG_ERR, " readers not idle after %d ms; replacing the file\n", PLAY_HANDSHAKE_MS);
    // Called before the two locks below are taken, because it takes them itself and std::mutex
    // cannot be locked twice by one thread.
    play_close_files(pm);
    m.skip_pacing = 1;
    int result = 0;
    {
        std::lock_guard<std::mutex> hold_video(m.video.file_lock);
        std::lock_guard<std::mutex> hold_audio(m.audio.file_lock);
        result = play_open_file(pm, path);
    }
    if (result == 0)
        vlog(LOG_INFO, " open playfile : %s \n", path);
    play_set_display_fps(pm);
    pm->state = PLAY_STATE_PLAY;
    msleep_select(REPLACE_SETTLE_MS);
    play_notify(MSG_UI_PLAYER_FPS, m.front_fps);
    return result;
}

int playback_stop(void)
{
    play_module_t &m = play_module();
    if (m.pm) {
        std::lock_guard<std::mutex> hold(m.play_mutex);
        play_manager_t *pm = m.pm;
        vlog(PLAYBACK_TRACE, "2:decoder stop :: LOCK\n");
        {
            // State and running change together under start_lock. Without it the control thread
            // could test running, lose the processor, and then overwrite the stop with play.
            std::lock_guard<std::mutex> hold_start(m.start_lock);
            pm->state = PLAY_STATE_STOP;
            pm->running = 0;
        }
        // A reader parked in play_pause_here is woken at once, so the join below is not held up by
        // its wait.
        play_release(m.video);
        play_release(m.audio);
        pm->channel = 0;
        m.announced_channel = 0;
        // The stored rates become -1 and the applied ones 0 so that they differ, which makes
        // play_set_display_fps probe a raw file in the next playback.
        m.front_fps = m.rear_fps = -1;
        m.applied_front_fps = m.applied_rear_fps = 0;
        m.skip_pacing = 0;
        // Joined only if it was created. Once it has ended the readers have too, so the record can
        // be released below.
        if (pm->create_result == 0)
            pthread_join(pm->control_thread, nullptr);
        hal_display_set_onoff(0);
        hal_decoder_stop();
        hal_decoder_flush();
        // Cleared before the record is freed, so a later call finds no playback instead of a
        // dangling pointer.
        m.pm = nullptr;
        release_manager(pm);
        vlog(LOG_INFO, " ok. end of decoding\n");
        vlog(PLAYBACK_TRACE, "2:decoder stop :: UNLOCK\n");
    }
    play_notify(MSG_UI_PLAYER_STOP, 0);
    return 1;
}

int playback_get_state(void)
{
    const play_manager_t *pm = play_module().pm;
    return pm ? pm->state.load() : -1;
}

int playback_set_state(int value)
{
    play_manager_t *pm = play_module().pm;
    if (value > 2) {
        vlog(LOG_ERR, " Invalid play state value : %d\n", value);
        return 0;
    }
    if (!pm) {
        vlog(LOG_ERR, " Not yet inited the play manager\n");
        return 0;
    }
    pm->state = value;
    return 1;
}

int playback_switch_channel(void)
{
    play_module_t &m = play_module();
    play_manager_t *pm = m.pm;
    if (!pm || pm->state != PLAY_STATE_PLAY || m.switching)
        return -1;
    // AVI files step round the channels: with two, channel 1 goes to (1 + 1) % 2 = 0. Raw files
    // only flip between 0 and 1. A single channel is refused.
    if (pm->avi && pm->channel_count > 1)
        pm->channel = (pm->channel + 1) % pm->channel_count;
    else if (!pm->avi && pm->channel_count == 2)
        pm->channel = 1 - pm->channel;
    else
        return -1;
    // The new channel counts as having no key frame yet, since H.264 frames that refer to earlier
    // ones cannot be decoded without them.
    pm->key_found[pm->channel] = 0;
    return 0;
}

int playback_get_position(void)
{
    play_module_t &m = play_module();
    // Only tries the lock, because start and stop hold it throughout; a position query then gives
    // -1 rather than waiting for them.
    std::unique_lock<std::mutex> hold(m.play_mutex, std::try_to_lock);
    if (!hold.owns_lock() || !m.pm)
        return -1;
    play_manager_t *pm = m.pm;
    std::lock_guard<std::mutex> hold_video(m.video.file_lock);
    if (!play_video_open(pm))
        return -1;
    const int fd = pm->avi ? fileno(pm->files[0].fpv) : pm->streams[0].fdv;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0)
        return -1;
    // For AVI this is the descriptor's offset, which can be ahead of ftello by what stdio has
    // buffered. An offset of 25 MB in a 100 MB file gives 25; fractions are cut off.
    const off64_t at = lseek64(fd, 0, SEEK_CUR);
    return static_cast<int>(static_cast<float>(at) / static_cast<float>(st.st_size) * 100.0f);
}
