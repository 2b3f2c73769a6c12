// Seek by percent: the video handle moves to the shown channel's key frame
// at that share of the key-frame list; the audio follows once the video
// reader has taken that frame.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/system.log.h"
#include "playback/playback.manager.h"
#include "playback/playback.state.h"

namespace {

constexpr int SEEK_MIN_PERCENT = 2;
constexpr int SEEK_MAX_PERCENT = 98;

// The file offset of the first key frame of the shown channel from
// percent of the list on, or -1.
int64_t find_target(const play_manager_t *pm, int percent)
{
    const play_module_t &m = play_module();
    const char *tag = m.video_tag[pm->channel];
    const uint64_t first = static_cast<uint64_t>(percent) * m.keyframe_count / 100;
    for (uint64_t i = first; m.keyframe_index && i < m.keyframe_count; i++) {
        const avi_index_entry_t &e = m.keyframe_index[i];
        if (memcmp(e.tag, tag, 4) == 0 && e.flags != 0)
            return e.offset;
    }
    return -1;
}

// 0 when the video handle is open and its file can be looked at.
int check_video_file(play_manager_t *pm, long *size)
{
    std::lock_guard<std::mutex> hold(play_module().video.file_lock);
    FILE *f = pm->files[0].fpv;
    if (!f) {
        vlog(LOG_ERR, "ERROR. video fd=%d\n", -1);
        return -1;
    }
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) {
        vlog(LOG_ERR, "ERROR. fstat : %s\n", strerror(errno));
        return -1;
    }
    *size = static_cast<long>(st.st_size);
    return 0;
}

// Moves fpv to the target (under the video file lock); 0 or -1.
int move_video(play_manager_t *pm, int percent, long size)
{
    std::lock_guard<std::mutex> hold(play_module().video.file_lock);
    FILE *f = pm->files[0].fpv;
    const int64_t target = f ? find_target(pm, percent) : -1;
    if (target < 0) {
        vlog(LOG_ERR, "file_offset : %d\n", static_cast<int>(target));
        return -1;
    }
    vlog(LOG_INFO, "file_size=%d, file_offset=%d, percent=%d\n", static_cast<int>(size),
         static_cast<int>(target), percent);
    const off_t old = ftello(f);
    if (fseeko(f, static_cast<off_t>(target), SEEK_SET) != 0) {
        vlog(LOG_ERR, "Error. old offset=%d, change file offset %d : %s\n", static_cast<int>(old),
             static_cast<int>(target), strerror(errno));
        fseeko(f, old, SEEK_SET);
    }
    pm->key_found[0] = 0;
    pm->key_found[1] = 0;
    return 0;
}

// The audio reader is asked to pause only while it has a file with audio
// to read: a time-lapse file has none, and a reader at its end has closed
// its handle.
bool audio_takes_part(const play_manager_t *pm)
{
    play_module_t &m = play_module();
    std::lock_guard<std::mutex> hold(m.audio.file_lock);
    return m.has_audio && play_audio_open(pm);
}

}  // namespace

int playback_seek_percent(int percent)
{
    play_module_t &m = play_module();
    play_manager_t *pm = m.pm;
    if (!pm || !pm->avi || pm->state != PLAY_STATE_PLAY)
        return -1;
    if (percent < SEEK_MIN_PERCENT || percent > SEEK_MAX_PERCENT)
        return -1;
    long size = 0;
    if (check_video_file(pm, &size) != 0)
        return -1;
    play_request_pause(m.video);
    if (audio_takes_part(pm))
        play_request_pause(m.audio);
    if (move_video(pm, percent, size) != 0) {
        play_release(m.video);
        play_release(m.audio);
        return -1;
    }
    // The video reader releases the audio at the key frame it takes.
    play_release(m.video);
    return 0;
}
