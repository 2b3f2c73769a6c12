// The normal and the event AVI writer.  Units come from the record
// manager's readers; names, finalising and removal belong to the disk
// manager.
#include "record/manager/record.write_avi.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/qva_malloc.h"
#include "base/system.log.h"
#include "disk/disk.manager.h"
#include "platform/platform.h"
#include "record/manager/record.manager.h"
#include "record/peers/record.peers.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "system/core/system.msgq.h"

namespace {

struct snapshot_t {
    int valid;
    int64_t t;
    avi_context_t ctx;
};

struct shared_t {
    snapshot_t *ring;
    int next;
    std::atomic<int64_t> event_time;
    int event_time_set;
    int channel0_started;
    // A removal left the card refusing: it is full for another reason than
    // the region's files, and removing more would only empty the folder.
    std::atomic<int> removal_futile;
};

avi_writer_t normal_writer{.lock = PTHREAD_MUTEX_INITIALIZER};
avi_writer_t event_writer{.lock = PTHREAD_MUTEX_INITIALIZER, .is_event = 1};
shared_t shared{};

int64_t mono_ms(void)
{
    struct timespec ts {};
    plat_clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

int timelapse_active(const avi_writer_t *w) { return !w->is_event && get_system_config()->timelapse_active; }

int parking(void) { return record_get_system_mode() == SYSTEM_MODE_PARKING; }

int nominal_fps(const avi_writer_t *w, int ch)
{
    const sys_config_t *c = get_system_config();
    int configured = ch ? c->rear_fps : c->front_fps;
    if (w->is_event)
        return configured != 30 ? 15 : 30;
    return (!parking() && configured != 30) ? 15 : 30;
}

int64_t frame_ms(const fsh_t *f) { return int64_t{f->sec} * 1000 + f->msec; }

// Frames over the time from the first to the last frame: that span holds
// frames - 1 intervals (frames / span would claim one frame too many per
// file and give players a rate the frame times do not have).  Never above
// the channel's nominal rate: the encoder's start-up burst makes a short
// file look faster, and a header rate above the stream's own puts two
// frames on one timestamp in a strict decoder.
double measured_fps(const avi_writer_t *w, int ch, uint32_t frames, int64_t duration_ms)
{
    double fps =
        frames > 1 && duration_ms > 0 ? (frames - 1) * 1000.0 / static_cast<double>(duration_ms) : 0.0;
    double nominal = w->chan[ch].fps;
    return avi_decodable_fps(nominal > 0 && fps > nominal ? nominal : fps, w->chan[0].width);
}

void clear_ring(void)
{
    for (int i = 0; shared.ring && i < AVI_SNAPSHOTS; i++)
        shared.ring[i] = snapshot_t{};
    shared.next = 0;
    shared.event_time = 0;
}

void reset_channel(avi_channel_t &c)
{
    c.first_iframe = 0;
    c.first_ms = 0;
    c.last_ms = 0;
}

void make_name(avi_writer_t *w, char *path)
{
    if (!w->is_event) {
        w->disk_kind = parking() ? DISK_KIND_TIMELAPSE : DISK_KIND_DRIVE;
        if (parking())
            disk_make_lap_filename(path);
        else
            disk_make_drv_filename(path);
        return;
    }
    switch (w->event_kind) {
    case AVI_EVENT_GSENSOR:
        w->disk_kind = DISK_KIND_EVENT;
        disk_make_evt_filename(path);
        break;
    case AVI_EVENT_MANUAL:
        w->disk_kind = DISK_KIND_CAMCORDER;
        disk_make_cam_filename(path);
        break;
    default:
        w->disk_kind = DISK_KIND_MOTION;
        disk_make_mot_filename(path);
        break;
    }
}

bool card_refused(int result) { return result != 0 && avi_errno == AVI_ERR_WRITE && errno == ENOSPC; }

// A card full before its region's limit: the region's oldest finished
// file gives way, as the space policy would, and the write is tried once
// more.  No file gives way while an earlier removal did not make room;
// the next file that opens shows the card takes writes again.  Returns
// the write's result.
template <class Write>
int write_with_room(avi_writer_t *w, Write write)
{
    int result = write();
    if (!card_refused(result) || shared.removal_futile)
        return result;
    int reason = errno;
    if (!disk_free_oldest(w->disk_kind)) {
        errno = reason;
        return result;
    }
    result = write();
    if (card_refused(result))
        shared.removal_futile = 1;
    return result;
}

// One notice per full card, until a file opens again.
void note_card_full(avi_writer_t *w)
{
    if (w->card_full)
        return;
    w->card_full = 1;
    vlog_fn(LOG_INFO,
            COLOR_RED
            "%s:%d:: card full: no room can be made in %s, recording paused; retrying every %d s\33[0m\n",
            disk_folder_name(w->disk_kind), REOPEN_INTERVAL_MS / 1000);
}

// The GUI shows a stopped recording while the normal writer waits for
// room.  Told from the frame path: at a start the record manager's ready
// follows the open, and the stop must come after it.
void tell_pause(avi_writer_t *w)
{
    if (!w->card_full || w->pause_told)
        return;
    w->pause_told = 1;
    app_send_message(MSGQ_UI, MSG_UI_REC_STOP_CFM);
}

void note_file_open(avi_writer_t *w)
{
    if (w->card_full)
        vlog_fn(LOG_INFO, "%s:%d:: card takes writes again, recording resumed\n");
    if (w->pause_told)
        app_send_message(MSGQ_UI, MSG_UI_REC_READY);
    w->card_full = 0;
    w->pause_told = 0;
    shared.removal_futile = 0;
    disk_announce_file(w->disk_kind);
}

// Creates the file of channel 0 and declares every stream in it.
void open_files(avi_writer_t *w)
{
    int n = recorded_cameras();
    w->avi = nullptr;
    w->write_failures = 0;
    w->lapse_count = 0;
    w->last_open_try_ms = static_cast<uint32_t>(mono_ms());
    for (int ch = 0; ch < n; ch++) {
        avi_channel_t &c = w->chan[ch];
        snprintf(c.codec, sizeof c.codec, "H264");
        c.ch = ch;
        c.fps = nominal_fps(w, ch);
        record_peers()->encoder_resolution_size(ch, &c.width, &c.height);
        reset_channel(c);
    }
    char path[DISK_PATH_MAX] = {};
    make_name(w, path);
    if (!path[0])
        return;
    if (!w->is_event)
        vlog(LOG_INFO, "[AVI OPEN] %s\n", path);
    w->avi = avi_create_file(path);
    if (!w->avi) {
        if (errno == ENOSPC)
            note_card_full(w);
        avi_print_error(path);
        return;
    }
    snprintf(w->path, sizeof w->path, "%s", path);
    avi_set_video0(w->avi, w->chan[0].width, w->chan[0].height, w->chan[0].fps, "H264");
    if (n == 2)
        avi_set_video1(w->avi, w->chan[1].width, w->chan[1].height, w->chan[1].fps, "H264");
    if (!timelapse_active(w))
        avi_set_audio(w->avi, 1, record_peers()->audio_sample_rate(), record_peers()->audio_bits(), 1);
    avi_set_text(w->avi, w->is_event);
    if (write_with_room(w, [w] { return avi_update_header(w->avi); }) != 0) {
        // Not on the card: no file is left behind and nothing is announced.
        if (card_refused(-1))
            note_card_full(w);
        avi_print_error(path);
        avi_free_context(w->avi);
        w->avi = nullptr;
        disk_discard_file(path);
        return;
    }
    vlog(LOG_INFO,
         w->is_event ? "\033[1;32m[EVT FILE  OPEN] %s\33[0m\n" : "\033[1;32m[NOR FILE  OPEN] %s\33[0m\n",
         path);
    note_file_open(w);
}

void open_normal(avi_writer_t *w)
{
    clear_ring();
    shared.channel0_started = 0;
    open_files(w);
}

void set_rates(avi_writer_t *w, int64_t d[2], const char *label)
{
    avi_context_t *avi = w->avi;
    for (int ch = 0; ch < recorded_cameras(); ch++) {
        avi->video[ch].fps = timelapse_active(w) ? 30.0 : measured_fps(w, ch, avi->video[ch].frames, d[ch]);
        vlog(LOG_INFO, ">>>>>>>>>>>>>>%s>> CH%d Duration:%d, vframe:%ld, fps:%f\n", label, ch + 1,
             static_cast<int>(d[ch]), static_cast<long>(avi->video[ch].frames), avi->video[ch].fps);
    }
    if (recorded_cameras() == 2 && avi->video[1].frames == 0)
        vlog_fn(LOG_INFO,
                "[%s:%d] Even though avi file set 2channel, 1channel is only saved, so It'll be removed!\n");
    if (record_peers()->encoder_front_camera_missing())
        vlog_fn(LOG_ERR, "[%s:%d] Front camera have problem!\n");
}

// The Drive file goes back to its last front frame before the event
// clip's first frame, so the event's pre-buffer is stored once.  Returns
// 1 when the whole file lies inside the pre-buffer.
int cut_back_to_event(avi_writer_t *w)
{
    int64_t deadline = mono_ms() + 1000;
    while (shared.event_time == 0 && mono_ms() < deadline) {
        struct timespec step {
            0, 1000000
        };
        nanosleep(&step, nullptr);
    }
    int64_t event_time = shared.event_time.exchange(0);
    if (event_time == 0 || !shared.ring)
        return 0;
    int newest = (shared.next + AVI_SNAPSHOTS - 1) % AVI_SNAPSHOTS;
    vlog(LOG_INFO, "[%3d][%3d](%lld)(%lld)\n", newest, shared.next,
         static_cast<long long>(shared.ring[newest].t), static_cast<long long>(event_time));
    for (int i = 0; i < AVI_SNAPSHOTS; i++) {
        int at = (newest + AVI_SNAPSHOTS - i) % AVI_SNAPSHOTS;
        snapshot_t &s = shared.ring[at];
        if (s.t >= event_time && s.valid)
            continue;
        vlog(LOG_INFO, "[%3d][%3d](%lld)(%lld)(%d)\n", at, shared.next, static_cast<long long>(s.t),
             static_cast<long long>(event_time), i);
        if (!s.valid)
            return 1;
        avi_context_t *avi = w->avi;
        vlog(LOG_INFO, "\033[1;32mResize File : %s(%ld)(%ld)\33[0m\n", w->path,
             static_cast<long>(avi->data_end / 1024), static_cast<long>(s.ctx.data_end / 1024));
        // Back to the snapshot's counts and data end; the file, its buffer
        // and the index storage stay the current ones.
        avi_context_t keep = *avi;
        *avi = s.ctx;
        avi->file = keep.file;
        avi->stdio_buffer = keep.stdio_buffer;
        avi->index = keep.index;
        avi->capacity = keep.capacity;
        avi->flushed_end = keep.flushed_end < avi->data_end ? keep.flushed_end : avi->data_end;
        fseeko(avi->file, static_cast<off_t>(avi->data_end), SEEK_SET);
        return 0;
    }
    return 0;
}

void finalise(avi_writer_t *w, int remove)
{
    if (!w->is_event) {
        if (parking())
            ks_file_created_timelapse(w->path);
        else
            ks_file_created_normal(w->path, remove);
        return;
    }
    switch (w->event_kind) {
    case AVI_EVENT_GSENSOR: ks_file_created_event(w->path); break;
    case AVI_EVENT_MANUAL: ks_file_created_manual(w->path); break;
    default: ks_file_created_motion(w->path); break;
    }
}

void close_files(avi_writer_t *w)
{
    avi_context_t *avi = w->avi;
    if (!avi)
        return;
    int64_t d[2] = {w->chan[0].last_ms - w->chan[0].first_ms, w->chan[1].last_ms - w->chan[1].first_ms};
    int64_t dmax = recorded_cameras() == 2 && d[1] > d[0] ? d[1] : d[0];
    int remove = 0;
    if (!w->is_event) {
        remove = avi->video[0].frames < static_cast<uint32_t>(w->chan[0].fps) ||
                 (dmax <= 2999 && record_is_event_on());
        set_rates(w, d, "A1");
        if (record_is_event_on() && !timelapse_active(w) && cut_back_to_event(w))
            remove = 1;
    } else {
        set_rates(w, d, "");
    }
    uint32_t frames = avi->video[0].frames;
    bool closed = avi_close_file(avi) == 0;
    w->avi = nullptr;
    if (closed) {
        finalise(w, remove);
    } else if (frames == 0) {
        disk_discard_file(w->path);  // nothing to repair in it
    } else {
        // Without its index the file is not finished: it keeps its
        // temporary name and the start-up repair rebuilds it.
        avi_print_error(w->path);
        vlog_fn(LOG_INFO, "%s:%d:: %s not finished, left for the start-up repair\n", w->path);
    }
    if (w->is_event) {
        w->event_kind = 0;
        shared.event_time_set = 0;
    }
}

void take_snapshot(avi_writer_t *w, int64_t t)
{
    if (!shared.ring)
        return;
    snapshot_t &s = shared.ring[shared.next];
    s.valid = 1;
    s.t = t;
    s.ctx = *w->avi;
    for (int ch = 0; ch < recorded_cameras(); ch++)
        s.ctx.video[ch].fps =
            measured_fps(w, ch, s.ctx.video[ch].frames, w->chan[ch].last_ms - w->chan[ch].first_ms);
    shared.next = (shared.next + 1) % AVI_SNAPSHOTS;
}

void log_event_kinds(avi_writer_t *w)
{
    static const struct {
        uint32_t bit;
        const char *name;
    } kinds[] = {{AVI_EVENT_MANUAL, "MANUAL"}, {AVI_EVENT_GSENSOR, "GSENSOR"}, {AVI_EVENT_MOTION, "MOTION"}};
    uint32_t mask = record_peers()->event_active_mask();
    for (const auto &k : kinds) {
        if ((mask & k.bit) == (w->event_bits & k.bit))
            continue;
        vlog_fn(LOG_INFO,
                (mask & k.bit) ? "%s:%d::NEW QV_EVENT_TYPE_%s : \n" : "%s:%d::END QV_EVENT_TYPE_%s : \n",
                k.name);
        w->event_bits ^= k.bit;
    }
}

enum write_outcome { WRITE_OK, WRITE_FAILED, WRITE_FULL, WRITE_NO_SPACE };

write_outcome outcome(int result)
{
    if (result == 0)
        return WRITE_OK;
    if (card_refused(result))
        return WRITE_NO_SPACE;
    return avi_errno == AVI_ERR_SIZELIM ? WRITE_FULL : WRITE_FAILED;
}

// Counts a chunk result; true when the file must end (size cap reached,
// the card full with nothing left to give way, or the card keeps refusing
// chunks).
bool must_end(avi_writer_t *w, write_outcome o)
{
    if (o == WRITE_OK) {
        w->write_failures = 0;
        return false;
    }
    if (o == WRITE_FULL)
        return true;
    if (o == WRITE_NO_SPACE) {
        note_card_full(w);
        return true;
    }
    if (++w->write_failures < WRITE_FAILURES_TO_END)
        return false;
    vlog_fn(LOG_ERR, "%s:%d:: %d chunk writes failed, ending %s: %s\n", w->write_failures, w->path,
            avi_strerror());
    return true;
}

// On a full card the next file waits for the retry interval
// (retry_open) instead of being tried at once.
void restart_normal(avi_writer_t *w)
{
    close_files(w);
    if (!w->card_full) {
        open_normal(w);
        return;
    }
    clear_ring();
    shared.channel0_started = 0;
    w->last_open_try_ms = static_cast<uint32_t>(mono_ms());
}

bool time_jumped(const avi_channel_t &c, int64_t t)
{
    if (!c.last_ms)
        return false;
    int64_t diff = t - c.last_ms;
    if (diff >= TIME_JUMP_BACK_MS && diff <= TIME_JUMP_AHEAD_MS)
        return false;
    vlog_fn(LOG_INFO, "%s:%d:: System time has been changed! timediff:%lld, old:%lld, new:%lld\n",
            static_cast<long long>(diff), static_cast<long long>(c.last_ms), static_cast<long long>(t));
    return true;
}

bool audio_started(const avi_writer_t *w) { return w->chan[0].first_iframe || w->chan[1].first_iframe; }

write_outcome write_audio(avi_writer_t *w, const fsh_t *f, const uint8_t *unit)
{
    return outcome(
        write_with_room(w, [&] { return avi_write_audio(w->avi, unit + FSH_SIZE + f->vl, f->al); }));
}

// Writes the unit's video and FSH; returns whether the file must end.
bool write_video_unit(avi_writer_t *w, const fsh_t *f, const uint8_t *unit, int64_t t)
{
    avi_context_t *avi = w->avi;
    const uint8_t *video = unit + FSH_SIZE;
    int ch = f->ch;
    int key = f->vop == 1;
    bool end = false;
    bool lapse = timelapse_active(w);
    if (lapse && !key)
        return false;  // time-lapse files hold I-frames only
    if (lapse && ch == 0)
        w->lapse_count++;
    write_outcome o = outcome(write_with_room(w, [&] {
        return ch == 0 ? avi_write_video0(avi, video, f->vl, key) : avi_write_video1(avi, video, f->vl, key);
    }));
    end = must_end(w, o);
    if (o != WRITE_OK) {
        if (ch == 0)
            vlog_fn(LOG_ERR, "%s:%d:: AVI WRITE FRAME FAIL!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
        return end;
    }
    if (ch == 0 && w->is_event && !shared.event_time_set) {
        shared.event_time = t;
        shared.event_time_set = 1;
    }
    uint8_t header[FSH_SIZE];
    memcpy(header, unit, FSH_SIZE);
    header[8] = static_cast<uint8_t>((header[8] & 0xF0) | (ch & 0x0F));  // sub-streams are stored as 0 and 1
    o = outcome(write_with_room(w, [&] {
        return ch == 0 ? avi_write_text0(avi, header, FSH_SIZE) : avi_write_text1(avi, header, FSH_SIZE);
    }));
    // Taken once the frame has its FSH: a cut-back keeps frame and FSH in pairs.
    if (o == WRITE_OK && ch == 0 && !w->is_event)
        take_snapshot(w, t);
    return must_end(w, o) || end;
}

// The normal writer's split rule: about one minute, ending on the frame
// before the next I-frame; an I-frame past the limit (the split frame was
// lost) or a file well past the limit splits as well.
bool normal_split_due(avi_writer_t *w, const fsh_t *f, bool before_write)
{
    if (f->ch != 0)
        return false;
    if (timelapse_active(w))
        return !before_write && w->lapse_count >= TIMELAPSE_FRAMES_PER_FILE;
    const avi_channel_t &c = w->chan[0];
    if (!w->avi || w->avi->video[0].frames == 0)
        return false;
    int64_t d = c.last_ms - c.first_ms + 50;
    if (before_write)
        return f->vop == 1 && d > NORMAL_SPLIT_MS;
    w->avi->video[0].fps = measured_fps(w, 0, w->avi->video[0].frames, d);
    return (d > NORMAL_SPLIT_MS && f->fc == f->fps - 1) || d > NORMAL_SPLIT_LATEST_MS;
}

void retry_open(avi_writer_t *w, const fsh_t *f)
{
    uint32_t now = static_cast<uint32_t>(mono_ms());
    if (!w->open || w->avi || f->ch != 0 || f->vop != 1 || now - w->last_open_try_ms < REOPEN_INTERVAL_MS)
        return;
    if (w->is_event)
        return;  // an event clip without file ends with its event
    open_normal(w);
}

int normal_step(avi_writer_t *w, const fsh_t *f, const uint8_t *unit)
{
    tell_pause(w);
    retry_open(w, f);
    if (!w->open || !w->avi || f->ch >= recorded_cameras())
        return 0;
    if (f->al > 0 && audio_started(w)) {
        if (timelapse_active(w))
            return 0;
        if (must_end(w, write_audio(w, f, unit))) {
            restart_normal(w);
            return 1;
        }
    }
    if (f->vl == 0)
        return 0;
    const avi_channel_t &c = w->chan[f->ch];
    if (!c.first_iframe && f->vop != 1)
        return 0;
    if (f->ch == 1 && !shared.channel0_started)
        return 0;
    if (f->codectype != FSH_CODEC_VIDEO)
        return 0;
    int64_t t = frame_ms(f);
    if (time_jumped(c, t)) {
        restart_normal(w);
        return 1;
    }
    if (normal_split_due(w, f, true)) {
        restart_normal(w);
        if (!w->avi)
            return 0;
    }
    avi_channel_t &now = w->chan[f->ch];
    shared.channel0_started = 1;
    now.first_iframe = 1;
    now.last_ms = t;
    if (!now.first_ms)
        now.first_ms = t;
    bool end = write_video_unit(w, f, unit, t);
    log_event_kinds(w);
    if (end || normal_split_due(w, f, false)) {
        restart_normal(w);
        return 1;
    }
    if (f->ch == 0 && f->vop == 1)
        avi_update_header(w->avi);
    return 1;
}

// An event clip ends after 35.5 s of front video or at a clock jump; a
// continuing event then starts a new clip.
void end_event_clip(avi_writer_t *w)
{
    vlog(LOG_INFO, "GPS Or TimeOver Create New File\n");
    int kind = w->event_kind;
    w->open = 0;
    close_files(w);
    send_record_event_stop(0);
    if (kind == AVI_EVENT_GSENSOR)
        record_peers()->gsensor_rearm();
    else if (kind == AVI_EVENT_MOTION)
        record_peers()->motion_rearm();
}

int event_step(avi_writer_t *w, const fsh_t *f, const uint8_t *unit)
{
    if (!w->open || !w->avi || f->ch >= recorded_cameras())
        return 0;
    avi_channel_t &c = w->chan[f->ch];
    if (!c.first_iframe && f->vop != 1)
        return 0;
    if (f->al > 0 && audio_started(w) && must_end(w, write_audio(w, f, unit))) {
        end_event_clip(w);
        return 1;
    }
    if (f->vl == 0 || f->codectype != FSH_CODEC_VIDEO)
        return 0;
    int64_t t = frame_ms(f);
    int64_t d0 = w->chan[0].last_ms - w->chan[0].first_ms;
    bool over = w->avi->video[0].frames > 0 && d0 > EVENT_MAX_MS;
    if (over) {
        w->avi->video[0].fps = measured_fps(w, 0, w->avi->video[0].frames, d0);
        vlog(LOG_INFO, COLOR_RED "[OVER_DURATION] CH1 Duration:%d, vframe:%ld, fps:%f\33[0m\n",
             static_cast<int>(d0), static_cast<long>(w->avi->video[0].frames), w->avi->video[0].fps);
    }
    if (over || time_jumped(c, t)) {
        end_event_clip(w);
        return 1;
    }
    c.first_iframe = 1;
    c.last_ms = t;
    if (!c.first_ms)
        c.first_ms = t;
    bool end = write_video_unit(w, f, unit, t);
    log_event_kinds(w);
    if (end) {
        end_event_clip(w);
        return 1;
    }
    if (f->ch == 0 && f->vop == 1)
        avi_update_header(w->avi);
    return 1;
}

int event_kind_of(uint32_t mask)
{
    if (mask & AVI_EVENT_GSENSOR)
        return AVI_EVENT_GSENSOR;
    if (mask & AVI_EVENT_MOTION)
        return AVI_EVENT_MOTION;
    if (mask & AVI_EVENT_MANUAL)
        return AVI_EVENT_MANUAL;
    vlog_fn(LOG_INFO, COLOR_RED "%s:%d : Known Event Type\33[0m\n");
    return AVI_EVENT_MOTION;
}

}  // namespace

avi_writer_t *avi1_normal_writer(void) { return &normal_writer; }

avi_writer_t *avi1_event_writer(void) { return &event_writer; }

int avi1_open(void)
{
    vlog_fn(LOG_INFO, "%s::%d >>MSG_OPEN_AVI1\n");
    pthread_mutex_lock(&normal_writer.lock);
    if (!normal_writer.open) {
        open_normal(&normal_writer);
        normal_writer.open = 1;
    }
    pthread_mutex_unlock(&normal_writer.lock);
    return 1;
}

int avi1_close(void)
{
    vlog_fn(LOG_INFO, "%s::%d >>MSG_CLOSE_AVI\n");
    pthread_mutex_lock(&normal_writer.lock);
    if (normal_writer.open) {
        normal_writer.open = 0;
        close_files(&normal_writer);
    }
    pthread_mutex_unlock(&normal_writer.lock);
    return 1;
}

int avi1_write_frame(const fsh_t *fsh, const uint8_t *unit)
{
    pthread_mutex_lock(&normal_writer.lock);
    int result = normal_step(&normal_writer, fsh, unit);
    pthread_mutex_unlock(&normal_writer.lock);
    return result;
}

int avi1_event_open(void)
{
    pthread_mutex_lock(&event_writer.lock);
    if (!event_writer.open) {
        event_writer.event_kind = event_kind_of(record_peers()->event_active_mask());
        shared.event_time_set = 0;
        open_files(&event_writer);
        event_writer.open = 1;
    }
    pthread_mutex_unlock(&event_writer.lock);
    return 1;
}

int avi1_event_close(void)
{
    vlog_fn(LOG_INFO, "%s::%d %X>>MSG_CLOSE_AVI_EV\n", event_writer.open);
    pthread_mutex_lock(&event_writer.lock);
    if (event_writer.open) {
        event_writer.open = 0;
        close_files(&event_writer);
    }
    pthread_mutex_unlock(&event_writer.lock);
    return 1;
}

int avi1_event_write_frame(const fsh_t *fsh, const uint8_t *unit)
{
    pthread_mutex_lock(&event_writer.lock);
    int result = event_step(&event_writer, fsh, unit);
    pthread_mutex_unlock(&event_writer.lock);
    return result;
}

void avi1_event_start_hook(uint32_t) {}

void avi1_ready_announced(void)
{
    pthread_mutex_lock(&normal_writer.lock);
    normal_writer.pause_told = 0;
    pthread_mutex_unlock(&normal_writer.lock);
}

void init_write_avi1(void)
{
    if (!shared.ring) {
        shared.ring = static_cast<snapshot_t *>(QVA_MALLOC(sizeof(snapshot_t) * AVI_SNAPSHOTS));
        clear_ring();
    }
    normal_writer.lapse_per_file = TIMELAPSE_FRAMES_PER_FILE;
    normal_writer.card_full = 0;
    normal_writer.pause_told = 0;
    shared.removal_futile = 0;
}

void init_write_avi1_event(void) { event_writer.is_event = 1; }
