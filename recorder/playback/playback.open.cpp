// Opening and closing the play file of a playback, and the display rate
// taken from its frame headers.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/qva_malloc.h"
#include "base/qva_time.h"
#include "base/system.log.h"
#include "hal/velko/hal_decoder.h"
#include "hal/velko/hal_display.h"
#include "platform/platform.h"
#include "playback/playback.fps.h"
#include "playback/playback.state.h"
#include "playback/playback.trace.h"
#include "proto/msgq_ids.h"

#define LOG_MODULE "playback/playback.manager.c"

namespace {

constexpr int RESOLUTION_SETTLE_MS = 1500;

// A failed fstat also gives 0, so open_handle treats such a file like an empty one and closes it.
long size_of(FILE *f)
{
    struct stat st {};
    return fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// An open "rb" handle of a non-empty file, or the open's result (-2).
int open_handle(const char *path, FILE **out)
{
    FILE *f = plat_fopen(path, "rb");
    if (!f) {
        vlog(LOG_ERR, "error \n");
        return -2;
    }
    if (size_of(f) == 0) {
        fclose(f);
        return -2;
    }
    *out = f;
    return 0;
}

// Leaves a null pointer and a zero count, so the open and close paths can both call it without
// freeing the index twice.
void release_keyframes(play_module_t &m)
{
    if (m.keyframe_index)
        QVA_FREE(m.keyframe_index);
    m.keyframe_index = nullptr;
    m.keyframe_count = 0;
}

void release_header(play_file_t &pf)
{
    if (pf.format.header)
        QVA_FREE(pf.format.header);
    // format.fpv is only a copy of pf.fpv; clearing it here does not close the file, which
    // close_handle does through pf.fpv.
    pf.format = format_context_t{};
}

void close_handle(FILE *&f, const char *path)
{
    if (!f)
        return;
    fclose(f);
    f = nullptr;
    vlog(PLAYBACK_TRACE, "%s: %d close\n", path, 0);
}

void close_fd(int &fd)
{
    if (fd >= 0)
        plat_close(fd);
    // With -1 left behind, a second close does nothing and the open tests read false.
    fd = -1;
}

// The common way out of an AVI open that fails after the handle exists: header and handle are
// undone, so play_video_open reads false, and the caller can return the -2 directly.
int fail_video(play_file_t &pf, const char *text)
{
    vlog(LOG_ERR, "%s", text);
    release_header(pf);
    close_handle(pf.fpv, pf.path);
    return -2;
}

bool differs(uint16_t w, uint16_t h, int32_t nw, int32_t nh) { return w != nw && h != nh; }

// Sizes, channel count and chunk tags from the file's AVI context.
void take_streams(play_manager_t *pm, play_module_t &m)
{
    const avi_context_t *avi = pm->avi_context;
    pm->channel_count = 0;
    if (differs(pm->width[0], pm->height[0], avi->video[0].width, avi->video[0].height) ||
        differs(pm->width[1], pm->height[1], avi->video[1].width, avi->video[1].height)) {
        vlog(LOG_INFO, "change Resolution .....\n");
        msleep_select(RESOLUTION_SETTLE_MS);
        hal_decoder_flush();
    }
    int count = 0;
    for (int c = 0; c < 2; c++) {
        pm->width[c] = static_cast<uint16_t>(avi->video[c].width);
        pm->height[c] = static_cast<uint16_t>(avi->video[c].height);
        // A stream adds 1 only if it is declared and both sizes are nonzero after the cut to 16
        // bits.
        count += avi->video[c].declared && pm->width[c] && pm->height[c];
    }
    pm->channel_count = count;
    // The file before may have left channel 1 selected, which a file of one camera does not have.
    if (count == 1) {
        pm->channel = 0;
        m.announced_channel = 0;
    }
    vlog(LOG_INFO, "0 ch [%d:%d], 1 ch [%d:%d], stream count=%d\n", pm->width[0], pm->height[0], pm->width[1],
         pm->height[1], count);
    for (int c = 0; c < 2; c++)
        memcpy(m.video_tag[c], avi->video[c].tag, 5);
    // A file of one camera has no second video stream to match.
    if (count < 2)
        memset(m.video_tag[1], 0, 5);
    memcpy(m.audio_tag, avi->audio.tag, 5);
    memcpy(m.text_tag, avi->text.tag, sizeof m.text_tag);
    m.has_audio = avi->audio.declared;
}

// The frame count the GUI is told: the main header's, but never more than
// the front frames the file's index holds (a header count left at
// 0xFFFFFFFF would read as -1).
int32_t announced_frames(const avi_context_t *avi, uint32_t header_frames)
{
    uint32_t indexed = 0;
    for (uint32_t i = 0; i < avi->entries; i++)
        indexed += memcmp(avi->index[i].tag, avi->video[0].tag, 4) == 0;
    // A header count of 0xFFFFFFFF with 900 front entries in the index gives 900; a header count
    // of 800 with the same index gives 800.
    return static_cast<int32_t>(std::min(header_frames, indexed));
}

void take_timing(play_manager_t *pm, play_module_t &m, const avi_demux_t *h)
{
    for (int c = 0; c < pm->channel_count; c++) {
        const avi_stream_t &st = h->streams[c];
        m.video_start[c] = static_cast<float>(st.start);
        // The frame interval in milliseconds: scale 1 and rate 30 give 33.33, whose integer part
        // is the HD_30_FRAME_MSEC class of the pacing code.
        m.frame_msec[c] = static_cast<float>(st.scale) / static_cast<float>(st.rate) * 1000.0f;
    }
}

// Two parsers read the file: the format context supplies timing and the data offset, the AVI
// context sizes, tags and the index. take_streams must come before take_timing, which loops over
// the channel count it sets.
int open_avi_video(play_manager_t *pm, play_file_t &pf)
{
    play_module_t &m = play_module();
    int r = open_handle(pf.path, &pf.fpv);
    if (r != 0)
        return r;
    pf.format = format_context_t{};
    pf.format.fpv = pf.fpv;
    avi_register_input_format();
    if (av_probe_input_format(&pf.format) != 0)
        return fail_video(pf, "can't detect file format \n");
    if (av_read_header(&pf.format) != 0)
        return fail_video(pf, "incorrect header format\n");
    release_keyframes(m);
    m.keyframe_index = avi_read_keyframe_index(pf.path, &m.keyframe_count);
    avi_free_context(pm->avi_context);
    pm->avi_context = avi_open_file(pf.path, 0, 0);
    // Without the file's stream numbers no chunk could be told apart.
    if (!pm->avi_context) {
        // fail_video does not touch the key frame index, which belongs to the module and not to
        // the file record, so it is released here first.
        release_keyframes(m);
        return fail_video(pf, "incorrect header format\n");
    }
    take_streams(pm, m);
    const avi_demux_t *h = pf.format.header;
    play_notify(MSG_UI_PLAYER_FRAMES, announced_frames(pm->avi_context, h->avih[AVIH_TOTAL_FRAMES]));
    take_timing(pm, m, h);
    // The position left here is also where audio begins, because open_avi_audio copies it.
    if (fseeko(pf.fpv, static_cast<off_t>(h->movi_offset + 4), SEEK_SET) != 0)
        vlog(LOG_ERR, "+++++++++++++++++++++++++++++\n");
    return 0;
}

// Gives the audio reader a handle of its own on the same file, so the two readers move
// independently. It has to follow open_avi_video, whose position it takes over.
int open_avi_audio(play_file_t &pf)
{
    vlog(PLAYBACK_TRACE, "try. open audio streamfile : %s\n", pf.path);
    int r = open_handle(pf.path, &pf.fpa);
    if (r == 0 && pf.fpv)
        fseeko(pf.fpa, ftello(pf.fpv), SEEK_SET);
    return r;
}

// Called once for each reader's descriptor on the same path; both calls fill the same ps.sfh. A
// negative open result is passed on for log_result to tell apart.
int open_raw(play_stream_t &ps, const char *path, int &fd, const char *name)
{
    fd = pb_open_stream_file(path);
    if (fd < 0)
        return fd;
    pb_read_stream_header(fd, &ps.sfh);
    vlog(PLAYBACK_TRACE, " Success. Open Stream File : %s=%d, getpos=%lld\n", name, fd,
         static_cast<long long>(lseek(fd, 0, SEEK_CUR)));
    return 0;
}

// Hands the result back unchanged, so an open call can be wrapped in it.
int log_result(int result, const char *path, bool video)
{
    if (result == -1)
        vlog(LOG_ERR, "pb_open_stream_file FAIL!!! : %s\n", path);
    else if (result == -2)
        vlog(LOG_ERR, video ? "VIDEO file size is zero. retry open to prev file\n"
                            : "AUDIO file size is zero. retry open to prev file\n");
    return result;
}

}  // namespace

// Takes no lock itself; playback_open_next holds both file locks around it. Video is opened first,
// and if that fails audio is not tried and the video error is returned.
int play_open_file(play_manager_t *pm, const char *path)
{
    pm->key_found[0] = 0;
    pm->key_found[1] = 0;
    play_file_t &pf = pm->files[0];
    // Stored for raw files too, although they are opened from path, because play_set_display_fps
    // probes the stored copy.
    snprintf(pf.path, sizeof pf.path, "%s", path);
    if (!pm->avi) {
        play_stream_t &ps = pm->streams[0];
        int r = log_result(open_raw(ps, path, ps.fdv, "fdv"), path, true);
        return r != 0 ? r : log_result(open_raw(ps, path, ps.fda, "fda"), path, false);
    }
    int r = log_result(open_avi_video(pm, pf), path, true);
    return r != 0 ? r : log_result(open_avi_audio(pf), path, false);
}

bool play_video_open(const play_manager_t *pm)
{
    return pm->avi ? pm->files[0].fpv != nullptr : pm->streams[0].fdv >= 0;
}

bool play_audio_open(const play_manager_t *pm)
{
    return pm->avi ? pm->files[0].fpa != nullptr : pm->streams[0].fda >= 0;
}

// Does no locking; play_close_files calls it with the video file lock held. For AVI the parsed
// header, the AVI context and the key frame index go with the handle, as they describe that file
// only.
void play_close_video(play_manager_t *pm)
{
    play_module_t &m = play_module();
    if (!pm->avi) {
        close_fd(pm->streams[0].fdv);
        return;
    }
    play_file_t &pf = pm->files[0];
    close_handle(pf.fpv, pf.path);
    release_header(pf);
    avi_free_context(pm->avi_context);
    pm->avi_context = nullptr;
    release_keyframes(m);
}

void play_close_audio(play_manager_t *pm)
{
    if (!pm->avi) {
        close_fd(pm->streams[0].fda);
        return;
    }
    play_file_t &pf = pm->files[0];
    close_handle(pf.fpa, pf.path);
}

// Takes the two file locks one after the other, not together, so the caller must hold neither.
void play_close_files(play_manager_t *pm)
{
    play_module_t &m = play_module();
    {
        std::lock_guard<std::mutex> hold(m.video.file_lock);
        play_close_video(pm);
    }
    std::lock_guard<std::mutex> hold(m.audio.file_lock);
    play_close_audio(pm);
}

// Finds the rates of the current file and passes the shown channel's to the display, but only if a
// rate changed since the last call. It depends on the channel count and text tags that the open
// has set.
void play_set_display_fps(play_manager_t *pm)
{
    play_module_t &m = play_module();
    const char *path = pm->files[0].path;
    const bool one = pm->avi ? pm->channel_count == 1 : false;
    int front = m.front_fps;
    int rear = m.rear_fps;
    // The probe works from the path, not from the playback's handles, so the readers' positions
    // stay as they are. It also fills the resolution index passed as res.
    auto probe = [&](int channel, int &res) {
        return __get_fps_of_decoderfile(path, channel, &res, pm->avi, m.text_tag);
    };
    if (pm->avi && one) {
        front = probe(0, m.front_res);
        if (front != m.applied_front_fps)
            hal_display_set_fps(front);
    } else if (pm->avi) {
        front = probe(0, m.front_res);
        rear = probe(1, m.rear_res);
        if (front != m.applied_front_fps || rear != m.applied_rear_fps)
            hal_display_set_fps(pm->channel == 1 ? rear : front);
    } else if (m.applied_front_fps != front || m.applied_rear_fps != rear) {
        front = probe(0, m.front_res);
        rear = probe(1, m.rear_res);
        hal_display_set_fps(pm->channel == 1 ? rear : front);
    }
    m.front_fps = front;
    m.rear_fps = rear;
    m.applied_front_fps = front;
    m.applied_rear_fps = rear;
}
