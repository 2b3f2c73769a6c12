// Names of new recordings, their notice to the GUI once open, and the
// finalising of closed ones: too-small files are removed, the others
// renamed from their temporary to their final name, listed and announced.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "disk/disk.manager.h"
#include "encoder/encoder.data_queue.h"
#include "disk/disk.peers.h"
#include "platform/platform.h"
#include "system/core/system.device.h"
#include "base/system.log.h"
#include "system/core/system.msgq.h"

namespace {

// One try per second, so the search for a free name covers one hour from the starting time.
constexpr int NAME_CLASH_TRIES = 3600;
constexpr size_t DATE_UNDERSCORE = 8;  // in the file name: yyyymmdd_hhmmss

struct name_kind {
    int kind;
    const char *tag;  // DRV, LAP, EVT, MOT, CAM
    int32_t notice;   // sent to the GUI once the file is open, 0 none
};

// The disk_make_ functions pick their row by position (0 Drive, 1 Timelapse, 2 Event, 3 Motion, 4
// Camcorder), which is not the order of disk_kind_t. Moving a row would give files the wrong
// folder and tag; disk_announce_file searches by kind and does not depend on the order.
const name_kind kinds[] = {
    {DISK_KIND_DRIVE, "DRV", MSG_UI_REC_NOR},     {DISK_KIND_TIMELAPSE, "LAP", 0},
    {DISK_KIND_EVENT, "EVT", MSG_UI_REC_EVT},     {DISK_KIND_MOTION, "MOT", MSG_UI_REC_MOT},
    {DISK_KIND_CAMCORDER, "CAM", MSG_UI_REC_EVT},
};

// File system calls here need this mapped path; names handed to callers, lists and the log stay
// device paths under /mnt/SD0.
int host_path(const char *path, char *out) { return plat_map_path(path, out, PATH_MAX); }

// lstat does not follow links, so even a dangling link counts as a taken name. A path that cannot
// be mapped counts as free.
bool exists(const char *path)
{
    char host[PATH_MAX];
    struct stat st {};
    return host_path(path, host) == 0 && lstat(host, &st) == 0;
}

// Temporary name for time t; 0, or -1 when it does not fit.
int format_name(char *buffer, int kind, const char *tag, char letter, time_t t)
{
    struct tm tm {};
    localtime_r(&t, &tm);
    const disk_manager_t *dm = disk_manager_state();
    int digit = recorded_cameras();  // what the file holds, not what is plugged in now
    // Before the root is set, DISK_ROOT stands in. With one recorded camera a Drive name reads
    // /mnt/SD0/Drive/20140313_121500_DRV_D1.avi.
    int n = snprintf(buffer, DISK_PATH_MAX, "%s/%s/%4d%02d%02d_%02d%02d%02d_%s_%c%d.avi",
                     dm->root[0] ? dm->root : DISK_ROOT, disk_folder_name(kind), tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tag, letter, digit);
    // snprintf returns the length it needed, so 128 or more means the name was cut short.
    return n > 0 && n < static_cast<int>(DISK_PATH_MAX) ? 0 : -1;
}

// The first second from t on at which neither the temporary nor the final
// name exists: a clock stepped back or two clips in one second never
// reuse the name of a recording on the card.
void make_name(char *buffer, const name_kind &k, char letter, time_t t)
{
    buffer[0] = 0;
    for (int i = 0; i < NAME_CLASH_TRIES; i++, t++) {
        char final_name[DISK_PATH_MAX];
        if (format_name(buffer, k.kind, k.tag, letter, t) != 0) {
            buffer[0] = 0;
            return;
        }
        // Both forms must be free, because finalise later renames the first to the second. With
        // 20140313-121500 and 20140313_121501 on the card, a Drive clip of 12:15:00 is named
        // 121502.
        if (disk_final_name(buffer, final_name, sizeof final_name) == 0 && !exists(buffer) &&
            !exists(final_name))
            break;
    }
}

// Event clips are named after their first (pre-event) frame.
time_t event_first_frame_time(void)
{
    // Falls back to the wall clock when no event is being written (-1, also the default peer's
    // answer) or the queue gives no positive time.
    int id = disk_peers()->event_pop_id();
    int32_t sec = id >= 0 ? data_queue_peek_iframe_time(id) : 0;
    return sec > 0 ? static_cast<time_t>(sec) : plat_time(nullptr);
}

// Null means the error has no text here, and finalise then logs its number at the error level.
const char *stat_reason(int error)
{
    switch (error) {
    case ENOENT: return "error ENOENT";
    case EIO: return "error EIO";
    case EACCES: return "error EACCES";
    case ENOTDIR: return "error ENOTDIR";
    case ENAMETOOLONG: return "error ENAMETOOLONG";
    case ELOOP: return "error ELOOP";
    case EOVERFLOW: return "error EOVERFLOW";
    default: return nullptr;
    }
}

struct finalise_kind {
    const char *name;
    int kind;
    int32_t notice;
};

// The GUI notice goes out for a listed file and also after the removal branch, even if the unlink
// failed there. A failed stat, rename or listing returns before it.
void finalise(const finalise_kind &f, const char *path, int remove)
{
    char host[PATH_MAX];
    struct stat st {};
    if (host_path(path, host) != 0 || stat(host, &st) != 0) {
        const char *reason = stat_reason(errno);
        if (reason)
            vlog(LOG_INFO, "%s\n", reason);
        else
            vlog(LOG_ERR, "error UNKNOWN(%d)\n", errno);
        return;
    }
    // The minimum itself is kept: 102400 bytes stay, 102399 are removed. The remove flag overrides
    // the size.
    if (st.st_size < DISK_MIN_FILE_BYTES || remove) {
        // A Drive file is first cut to 1024 bytes, so if the unlink then fails little space stays
        // occupied. A failed cut is logged and the unlink is still tried.
        if (f.kind == DISK_KIND_DRIVE && truncate(host, 1024) != 0)
            vlog(LOG_INFO, "%s: truncate %s: %s\n", f.name, path, strerror(errno));
        if (unlink(host) == 0)
            vlog(LOG_INFO, "LINE:%4d [FILE  Removed] %s(%ld) KByte\n", __LINE__, path,
                 static_cast<long>(st.st_size / 1024));
        else
            vlog(LOG_INFO, "%s: remove %s: %s\n", f.name, path, strerror(errno));
    } else {
        char final_name[DISK_PATH_MAX];
        if (disk_final_name(path, final_name, sizeof final_name) != 0 ||
            disk_rename_noreplace(path, final_name) != 0) {
            vlog(LOG_ERR, "%s file rename faileure From:%s To:%s\n", f.name, path, final_name);
            return;
        }
        disk_manager_t *dm = disk_manager_state();
        // Stays -1 while the lists are not ready. The file then has its final name on the card,
        // but neither the close line nor the notice follows.
        int listed = -1;
        if (dm->lists_ready) {
            // The list is shared, so the append happens under list_lock; the slower rename stays
            // outside it.
            pthread_mutex_lock(&dm->list_lock);
            listed = disk_list_append(f.kind, final_name, st.st_size);
            pthread_mutex_unlock(&dm->list_lock);
        }
        if (listed != 0)
            return;
        vlog(LOG_INFO, "[FILE  CLOSE] %s(%ld) KByte\n", final_name, static_cast<long>(st.st_size / 1024));
    }
    if (f.notice)
        app_send_message(MSGQ_UI, f.notice);
}

}  // namespace

// Replaces one character by another, so the length is unchanged and checking the temporary name's
// length is enough. In /mnt/SD0/Drive/20140313_121500_DRV_D1.avi the folder takes 15 characters
// and the dash lands at index 23. A name already final has no '_' there and gives -1, leaving out
// untouched.
int disk_final_name(const char *temporary, char *out, size_t size)
{
    const char *slash = strrchr(temporary, '/');
    const char *name = slash ? slash + 1 : temporary;
    size_t at = static_cast<size_t>(name - temporary) + DATE_UNDERSCORE;
    if (strlen(name) <= DATE_UNDERSCORE || name[DATE_UNDERSCORE] != '_' || strlen(temporary) >= size)
        return -1;
    memcpy(out, temporary, strlen(temporary) + 1);
    out[at] = '-';
    return 0;
}

int disk_rename_noreplace(const char *from, const char *to)
{
    char host_from[PATH_MAX];
    char host_to[PATH_MAX];
    if (host_path(from, host_from) != 0 || host_path(to, host_to) != 0)
        return -1;
    // With RENAME_NOREPLACE the kernel tests for the target and renames in one step, failing with
    // EEXIST when it exists.
    long result = syscall(SYS_renameat2, AT_FDCWD, host_from, AT_FDCWD, host_to, RENAME_NOREPLACE);
    if (result == 0)
        return 0;
    // ENOSYS means the kernel lacks the call, EINVAL that the flag is not supported. Other errors,
    // EEXIST among them, are real results and must not reach the fallback.
    if (errno != ENOSYS && errno != EINVAL)
        return -1;
    // Kernels and file systems without the flag: test, then rename.
    if (exists(to)) {
        // Gives the fallback the same errno as the kernel's own refusal.
        errno = EEXIST;
        return -1;
    }
    return rename(host_from, host_to);
}

void disk_announce_file(int kind)
{
    for (const name_kind &k : kinds)
        if (k.kind == kind && k.notice)
            app_send_message(MSGQ_UI, k.notice);
}

// The file is in no list yet, so the unlink is enough and no notice is sent.
void disk_discard_file(const char *path)
{
    char host[PATH_MAX];
    if (host_path(path, host) == 0 && unlink(host) == 0)
        vlog(LOG_INFO, "LINE:%4d [FILE  Removed] %s\n", __LINE__, path);
}

// Drive is named after the clock; the four other kinds take the time of the first frame.
void disk_make_drv_filename(char *buffer) { make_name(buffer, kinds[0], 'D', plat_time(nullptr)); }

void disk_make_lap_filename(char *buffer) { make_name(buffer, kinds[1], 'P', event_first_frame_time()); }

void disk_make_evt_filename(char *buffer)
{
    char letter = disk_peers()->parking() ? 'P' : 'D';
    make_name(buffer, kinds[2], letter, event_first_frame_time());
}

void disk_make_mot_filename(char *buffer) { make_name(buffer, kinds[3], 'P', event_first_frame_time()); }

void disk_make_cam_filename(char *buffer) { make_name(buffer, kinds[4], 'D', event_first_frame_time()); }

// Drive is the one kind whose caller can ask for removal; the others pass 0 and lose a file just
// for its size.
void ks_file_created_normal(const char *path, int remove)
{
    finalise({"ks_file_created_normal", DISK_KIND_DRIVE, MSG_UI_REC_NOREND}, path, remove);
}

void ks_file_created_timelapse(const char *path)
{
    finalise({"ks_file_created_timelapse", DISK_KIND_TIMELAPSE, 0}, path, 0);
}

void ks_file_created_event(const char *path)
{
    finalise({"ks_file_created_event", DISK_KIND_EVENT, MSG_UI_REC_EVTEND}, path, 0);
}

void ks_file_created_motion(const char *path)
{
    finalise({"ks_file_created_motion", DISK_KIND_MOTION, MSG_UI_REC_MOTEND}, path, 0);
}

void ks_file_created_manual(const char *path)
{
    finalise({"ks_file_created_manual", DISK_KIND_CAMCORDER, MSG_UI_REC_EVTEND}, path, 0);
}
