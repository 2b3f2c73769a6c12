// The video reader: the frames of the shown channel, paced by the stream's
// frame interval, to the decoder; channel changes; the end of the file.
#include <unistd.h>

#include <cstring>

#include "base/qva_time.h"
#include "base/system.log.h"
#include "hal/velko/hal_decoder.h"
#include "hal/velko/hal_display.h"
#include "playback/playback.avi_frames.h"
#include "playback/playback.manager.h"
#include "playback/playback.pacing.h"
#include "playback/playback.state.h"
#include "playback/playback.trace.h"
#include "proto/fsh.h"
#include "proto/msgq_ids.h"

#define LOG_MODULE "playback/playback.manager.c"

namespace {

constexpr int SWITCH_SETTLE_MS = 3000;
constexpr int RAW_SWITCH_SETTLE_MS = 1500;
constexpr int PACING_SLEEPS = 41;

// One frame taken by a read: where its bytes are and which stream it is.
struct frame_t {
    const uint8_t *data;
    int size;
    int stream;
    float skipped;
};

// Next frame of the shown channel from fpv (under the video file lock):
// its size, or -1 at the end of the file.  The audio follows the video's
// first key frame after an open, a switch or a seek.
int read_avi_frame(play_manager_t *pm, frame_t &out)
{
    const play_module_t &m = play_module();
    const int ch = pm->channel;
    uint8_t *area = pm->video_buffer + PLAY_FRAME_OFFSET;
    const bool had_key = pm->key_found[ch];
    float skipped = 0;
    const int n = avi_read_video_frame(pm->files[0].fpv, m.video_tag, m.text_tag[0], ch, pm->key_found[ch],
                                       area, PLAY_FRAME_AREA, &skipped);
    if (n > 0 && !had_key)
        play_resync_audio(pm);
    out = {area, n, ch, skipped};
    return n;
}

// Next record of the shown channel from fdv: its size, 0 at the end, -1
// for a bad record (reading goes on).
int read_raw_frame(play_manager_t *pm, frame_t &out)
{
    const play_stream_t &ps = pm->streams[0];
    uint8_t *area = pm->video_buffer + PLAY_FRAME_OFFSET;
    const int ch = pm->channel;
    const int n = pb_read_video_record(ps.fdv, ps.sfh.size, area, PLAY_FRAME_AREA, ch, pm->key_found[ch]);
    if (n > 0 && pm->key_found[ch])
        play_resync_audio(pm);
    out = {area, n, ch, 0};
    return n;
}

void end_of_video(play_manager_t *pm)
{
    play_resync_audio(pm);
    vlog(LOG_INFO, " try. video file close\n");
    play_close_video(pm);
    play_notify(MSG_UI_PLAYER_END, 0);
    vlog(LOG_INFO, " ok. video file close\n");
}

void first_frame_delay(play_manager_t *pm, int stream)
{
    play_module_t &m = play_module();
    float start[2] = {m.video_start[0], m.video_start[1]};
    const float msec[2] = {m.frame_msec[0], m.frame_msec[1]};
    const int sleep = playback_first_frame_delay_ms(pm->channel_count, stream, start, msec);
    m.video_start[0] = start[0];
    m.video_start[1] = start[1];
    if (sleep > 0)
        play_sleep(pm, sleep);
}

// Waits out the rest of the frame interval since the last hand-over.
void pace(int stream)
{
    play_module_t &m = play_module();
    const float interval = m.frame_msec[stream] - 1.0f;
    for (int n = 0; n < PACING_SLEEPS; n++) {
        if (static_cast<float>(get_msec_elapsed(m.last_push_clock, get_msec_clock())) > interval)
            break;
        msleep_select(1);
    }
    m.last_push_clock = get_msec_clock();
}

void deliver_avi(play_manager_t *pm, const frame_t &fr)
{
    play_module_t &m = play_module();
    if (pm->channel_count == 2 && fr.skipped > 0) {
        const int sleep =
            playback_skip_delay_ms(fr.stream, m.frame_msec[fr.stream], m.resolution_flag, fr.skipped);
        if (sleep > 0)
            play_sleep(pm, sleep);
    }
    if (!m.skip_pacing)
        first_frame_delay(pm, fr.stream);
    pace(fr.stream);
    if (pm->key_found[fr.stream])
        hal_decoder_push_stream(fr.data, fr.size);
}

void deliver_raw(play_manager_t *pm, const frame_t &fr)
{
    if (fr.size <= static_cast<int>(FSH_SIZE)) {
        vlog(PLAYBACK_TRACE, " p_fsh=%#x, p_stream=%#x, n_size=%d\n", 0u, 0u, fr.size);
        return;
    }
    if (pm->key_found[fr.stream]) {
        hal_decoder_push_stream(fr.data + FSH_SIZE, fr.size - static_cast<int>(FSH_SIZE));
        return;
    }
    fsh_t fsh{};
    fsh_decode(fr.data, &fsh);
    vlog(PLAYBACK_TRACE, "----- vop_type = %d, [find_i=%d]\n", fsh.vop, pm->key_found[fr.stream].load());
}

// Moves the state from one value to another only when it still holds the
// first: a stop or a pause that came meanwhile is kept.
bool change_state_from(play_manager_t *pm, int32_t from, int32_t to)
{
    return pm->state.compare_exchange_strong(from, to);
}

void settle_and_set_rate(play_manager_t *pm, int ms)
{
    play_module_t &m = play_module();
    play_sleep(pm, ms);
    hal_decoder_flush();
    const int rate = pm->channel == 1 ? m.rear_fps : m.front_fps;
    if (pm->avi) {
        const bool paused_here = change_state_from(pm, PLAY_STATE_PLAY, PLAY_STATE_PAUSE);
        if (m.front_fps != m.rear_fps)
            hal_display_set_fps(rate);
        if (paused_here)
            change_state_from(pm, PLAY_STATE_PAUSE, PLAY_STATE_PLAY);
    } else {
        hal_display_set_fps(rate);
    }
}

// A channel change asked for by the control loop, carried out before the
// next read.
void change_channel(play_manager_t *pm)
{
    play_module_t &m = play_module();
    const int channel = pm->channel;
    if (channel == m.announced_channel)
        return;
    m.switching = 1;
    if (!pm->avi) {
        vlog(LOG_INFO, "change Resolution 3.....\n");
        settle_and_set_rate(pm, RAW_SWITCH_SETTLE_MS);
    } else if (pm->width[0] == pm->width[1] || pm->height[0] == pm->height[1]) {
        settle_and_set_rate(pm, SWITCH_SETTLE_MS);
    } else {
        vlog(LOG_INFO, "change Resolution 0.....\n");
        const bool fhd_to_rear = static_cast<int>(m.frame_msec[0]) == FHD_25_FRAME_MSEC && channel == 1;
        m.resolution_flag = fhd_to_rear ? 1 : 0;
        m.audio_status = fhd_to_rear ? 1 : 0;
        settle_and_set_rate(pm, SWITCH_SETTLE_MS);
        m.audio_status = 0;
    }
    m.announced_channel = channel;
    play_notify(MSG_UI_PLAYER_SWITCH_CFM, channel);
}

// One pass of a playing reader with its file open.
void video_pass(play_manager_t *pm)
{
    play_module_t &m = play_module();
    if (m.video.hold)
        play_pause_here(m.video, pm);
    change_channel(pm);
    frame_t fr{};
    int n = 0;
    {
        std::lock_guard<std::mutex> hold(m.video.file_lock);
        if (!play_video_open(pm))
            return;
        n = pm->avi ? read_avi_frame(pm, fr) : read_raw_frame(pm, fr);
        // A bad raw record is passed over; only the end closes the file.
        if (n == 0 || (n < 0 && pm->avi))
            end_of_video(pm);
    }
    if (n > 0) {
        if (pm->avi)
            deliver_avi(pm, fr);
        else
            deliver_raw(pm, fr);
    }
    m.switching = 0;
}

}  // namespace

void *t_proc_playback_read_video(void *arg)
{
    auto *pm = static_cast<play_manager_t *>(arg);
    vlog_thread_start("t_proc_playback_read_video");
    play_run_reader(pm, play_module().video, pm->video_buffer, play_video_open, video_pass);
    return nullptr;
}
