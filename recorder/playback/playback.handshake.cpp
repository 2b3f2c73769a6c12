// The readers' pause handshake, used by seek: every wait is bounded, and a
// reader that was never asked, or has ended, is not waited for.
#include <unistd.h>

#include <chrono>

#include "base/qva_malloc.h"
#include "base/qva_time.h"
#include "base/system.log.h"
#include "playback/playback.manager.h"
#include "playback/playback.state.h"

namespace {

constexpr int HANDSHAKE_POLL_MS = 10;
// Bounds each wait in play_pause_here, so a playback that stops is noticed even if no notify
// arrives.
constexpr auto STOP_CHECK = std::chrono::milliseconds(PLAY_POLL_MS);

bool stopped(const play_manager_t *pm) { return !pm || pm->state == PLAY_STATE_STOP; }

}  // namespace

// Raises hold, then polls paused, which the reader sets in play_pause_here. After a timeout hold
// stays raised, so a reader arriving late still parks there until play_release clears it.
int play_request_pause(play_reader_t &r)
{
    r.hold = 1;
    for (int waited = 0; waited < PLAY_HANDSHAKE_MS; waited += HANDSHAKE_POLL_MS) {
        if (r.paused) {
            vlog(LOG_INFO, "%s file is PAUSE\n", r.name);
            return 1;
        }
        msleep_select(HANDSHAKE_POLL_MS);
    }
    vlog(LOG_ERR, "%s reader did not pause in %d ms; going on\n", r.name, PLAY_HANDSHAKE_MS);
    return 0;
}

void play_pause_here(play_reader_t &r, const play_manager_t *pm)
{
    if (r.paused) {
        vlog(LOG_INFO, " aleady read %s thread is pause\n", r.name);
        return;
    }
    // play_release changes hold under this same lock, so its notify cannot fall between the test
    // of hold and the start of the wait. The wait gives the lock up while it sleeps.
    std::unique_lock<std::mutex> hold(r.lock);
    r.paused = 1;
    while (r.hold && !stopped(pm))
        r.wake.wait_for(hold, STOP_CHECK);
    r.paused = 0;
    vlog(LOG_INFO, "%s file is WAKEUP\n", r.name);
}

void play_release(play_reader_t &r)
{
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.paused && r.hold)
        vlog(LOG_INFO, " read %s thread is not pause\n", r.name);
    r.hold = 0;
    r.wake.notify_all();
}

// Moves the audio handle to the byte offset the video handle has reached, then wakes the audio
// reader. Nothing happens unless a pause was asked for or is in effect.
void play_resync_audio(play_manager_t *pm)
{
    play_module_t &m = play_module();
    // A reader asked to pause but not yet paused must not wait afterwards.
    if (!m.audio.paused && !m.audio.hold)
        return;
    // playback_open_next and play_close_files change the audio handle under this lock, so it
    // cannot be replaced during the seek.
    std::lock_guard<std::mutex> hold(m.audio.file_lock);
    if (pm->avi) {
        m.resync_offset = pm->files[0].fpv ? ftello(pm->files[0].fpv) : 0;
        if (pm->files[0].fpa)
            fseeko(pm->files[0].fpa, static_cast<off_t>(m.resync_offset), SEEK_SET);
    } else if (pm->streams[0].fda >= 0) {
        m.resync_offset = lseek(pm->streams[0].fdv, 0, SEEK_CUR);
        lseek(pm->streams[0].fda, static_cast<off_t>(m.resync_offset), SEEK_SET);
    }
    play_release(m.audio);
}

// Sleeps in slices of at most PLAY_POLL_MS, so a stop cuts a long delay short; false tells the
// caller to give up.
bool play_sleep(const play_manager_t *pm, int ms)
{
    while (ms > 0 && !stopped(pm)) {
        const int step = ms < PLAY_POLL_MS ? ms : PLAY_POLL_MS;
        msleep_select(static_cast<unsigned>(step));
        ms -= step;
    }
    return !stopped(pm);
}

void play_run_reader(play_manager_t *pm, play_reader_t &r, uint8_t *&buffer,
                     bool (*file_open)(const play_manager_t *), void (*pass)(play_manager_t *))
{
    buffer = static_cast<uint8_t *>(QVA_MALLOC(PLAY_BUFFER_BYTES));
    for (;;) {
        // One snapshot decides both the idle flag and whether pass runs, so a round that reports
        // idle for a pause does not touch the file through pass.
        const int state = pm->state;
        if (state == PLAY_STATE_STOP)
            break;
        r.idle = state == PLAY_STATE_PAUSE;
        bool open = false;
        {
            std::lock_guard<std::mutex> hold(r.file_lock);
            open = file_open(pm);
        }
        if (state == PLAY_STATE_PAUSE || !open) {
            msleep_select(PLAY_POLL_MS);
            continue;
        }
        pass(pm);
    }
    r.idle = 1;  // an ended reader is idle
}
