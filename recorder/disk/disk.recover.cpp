// Start-up repair of recordings cut off by power loss, and the look-up of
// the card's block device.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/system.log.h"
#include "disk/disk.manager.h"
#include "platform/platform.h"
#include "record/avi/record.avi.h"

namespace {

struct recover_kind {
    int kind;  // disk_recover_kind_t
    const char *folder;
    const char *tag;  // DRV ..., null: any recording tag (Keep)
};

// These kind numbers are those of disk_recover_kind_t and differ from disk_kind_t, so the two must
// not be mixed. Keep has no tag of its own because it may hold recordings of the other kinds.
const recover_kind recover_kinds[] = {
    {DISK_RECOVER_DRIVE, "Drive", "DRV"},         {DISK_RECOVER_MOTION, "Motion", "MOT"},
    {DISK_RECOVER_TIMELAPSE, "Timelapse", "LAP"}, {DISK_RECOVER_EVENT, "Event", "EVT"},
    {DISK_RECOVER_KEEP, "Keep", nullptr},         {DISK_RECOVER_CAMCORDER, "Camcorder", "CAM"},
};

const recover_kind *find_kind(int kind)
{
    for (const recover_kind &k : recover_kinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

// Only a recording's temporary name is touched by the repair.
bool is_temporary_name(const char *name, const recover_kind &k)
{
    // The '_' after the eight date digits marks an unfinished file: 20140313_121500_DRV_D1.avi
    // matches for Drive, while the finished 20140313-121500_DRV_D1.avi does not and is left alone.
    std::string pattern = std::string("^[0-9]{8}_[0-9]{6}_") + (k.tag ? k.tag : "(DRV|MOT|LAP|EVT|CAM)") +
                          "_[A-Z]{1}[0-9]{1}.avi$";
    return disk_name_matches(name, pattern.c_str());
}

bool has_avi_signature(const char *host)
{
    int fd = open(host, O_RDONLY);
    if (fd < 0)
        return false;
    // A RIFF file starts with "RIFF", four bytes of length and the form type, here "AVI ". The
    // length is not compared, and a file shorter than 12 bytes fails.
    char head[12];
    bool ok = read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head) &&
              memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "AVI ", 4) == 0;
    close(fd);
    return ok;
}

const char *truncate_reason(int error)
{
    switch (error) {
    case ENOENT: return "truncate error ENOENT";
    case EIO: return "truncate error EIO";
    case EACCES: return "truncate error EACCES";
    case EFAULT: return "truncate error EFAULT";
    case ENOTDIR: return "truncate error ENOTDIR";
    case EISDIR: return "truncate error EISDIR";
    case ETXTBSY: return "truncate error ETXTBSY";
    case EROFS: return "truncate error EROFS";
    case ENAMETOOLONG: return "truncate error ENAMETOOLONG";
    case ELOOP: return "truncate error ELOOP";
    default: return nullptr;
    }
}

// Flushes the file's data and the folder's entry for it.
void sync_path(const char *host)
{
    int fd = open(host, O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

void remove_small(const char *path, const char *host, const struct stat &st)
{
    if (unlink(host) != 0) {
        vlog(LOG_INFO, "%s: remove %s: %s\n", __func__, path, strerror(errno));
        return;
    }
    // Pushes the removal out to the card before the next file is handled.
    sync();
    vlog(LOG_INFO, "LINE:%4d [FILE  Removed] %s(%ld) KByte\n", __LINE__, path,
         static_cast<long>(st.st_size / 1024));
}

// Cuts away a tail that the card may have allocated but never written.
bool cut_to_alignment(const char *host, const struct stat &st)
{
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // Rounds down to a multiple of 64 KiB: 300000 bytes become 262144. The caller has already
    // removed files below 102400 bytes, so at least 65536 remain.
    uint64_t aligned = size - size % DISK_RECOVER_ALIGN;
    if (aligned != size && truncate(host, static_cast<off_t>(aligned)) != 0) {
        const char *reason = truncate_reason(errno);
        if (reason)
            vlog(LOG_INFO, "%s\n", reason);
        else
            vlog(LOG_ERR, "truncate error UNKNOWN(%d)\n", errno);
        return false;
    }
    // Runs for an already aligned file too, so the data is flushed before the index is rebuilt on
    // top of it.
    sync_path(host);
    vlog(LOG_INFO, "=======================================================STAT.SIZE= %ld K\n",
         static_cast<long>(aligned / 1024));
    return true;
}

// Repairs one file in a fixed order: size, signature, cut, index, rename. Each failed step returns
// with the temporary name still in place, except that a too-small file is deleted.
void DiskRecoveryAVI2RebuildIndex(const char *folder, const char *name)
{
    char path[DISK_PATH_MAX];
    char host[PATH_MAX];
    struct stat st {};
    // Skips names that do not fit and anything that is not a regular file, such as a folder with a
    // matching name.
    if (snprintf(path, sizeof path, "%s/%s", folder, name) >= static_cast<int>(sizeof path) ||
        plat_map_path(path, host, sizeof host) != 0 || stat(host, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    vlog(LOG_INFO, "=======================================================STAT.SIZE= %ld B\n",
         static_cast<long>(st.st_size));
    if (st.st_size < DISK_MIN_FILE_BYTES) {
        remove_small(path, host, st);
        return;
    }
    // Must come before the cut, so that a foreign file under a recording's name keeps all its
    // bytes.
    if (!has_avi_signature(host)) {
        vlog(LOG_ERR, " AVI RECIVERY FAIL!! %s is not an AVI file\n", path);
        return;
    }
    if (!cut_to_alignment(host, st))
        return;
    vlog(LOG_INFO, " AVI RECOVERY INFO : %s \n", path);
    // The AVI functions take the device path, not the mapped one used for stat and truncate.
    avi_context_t *avi = avi_open_file(path, 1, 1);
    if (!avi) {
        vlog(LOG_ERR, " AVI RECIVERY FAIL!!");
        vlog(LOG_INFO, "=======================================================\n");
        return;
    }
    // Only a file whose index reached the card is finished; the others
    // keep their temporary name and are tried again at the next start.
    if (avi_close_file(avi) != 0) {
        vlog(LOG_INFO, " AVI RECIVERY FAIL!! %s: %s\n", path, avi_strerror());
        return;
    }
    char final_name[DISK_PATH_MAX];
    // The rename refuses an existing target, so a repaired file cannot replace a finished
    // recording of the same second.
    if (disk_final_name(path, final_name, sizeof final_name) == 0 &&
        disk_rename_noreplace(path, final_name) == 0)
        vlog(LOG_INFO, "Recovery OK : %s\n", final_name);
    else
        vlog(LOG_ERR, "%s file rename faileure: %s\n", "DiskRecoveryAVI2RebuildIndex", path);
}

}  // namespace

// The result is the card's read-only state, not the success of the repairs. An unknown kind or a
// path that is too long repairs nothing and still reports that state.
int disk_recover_folder(const char *root, int kind)
{
    const recover_kind *k = find_kind(kind);
    if (!k)
        return disk_is_readonly();
    char folder[DISK_PATH_MAX];
    char host[PATH_MAX];
    if (disk_folder_path(root, k->folder, folder) != 0 || plat_map_path(folder, host, sizeof host) != 0)
        return disk_is_readonly();
    struct dirent **names = nullptr;
    // Sorting by name handles files of one tag from the oldest date on. For a missing folder
    // scandir returns -1, the loop does not run and names stays null, which free accepts.
    int n = scandir(host, &names, nullptr, alphasort);
    int readonly = disk_is_readonly();
    for (int i = 0; i < n; i++) {
        if (!readonly && is_temporary_name(names[i]->d_name, *k)) {
            DiskRecoveryAVI2RebuildIndex(folder, names[i]->d_name);
            // Read again after each repair, because a write error can make the kernel remount the
            // card read-only. The remaining entries are then just freed.
            readonly = disk_is_readonly();
        }
        free(names[i]);
    }
    free(names);
    return readonly;
}

int disk_find_mmcblk_device(char *buffer, size_t size)
{
    static const char partitions[] = "/proc/partitions";
    FILE *f = plat_fopen(partitions, "r");
    if (!f) {
        // Saved first, since the log call may change errno before the second line prints it.
        const int error = errno;
        vlog(LOG_ERR, "disk: cannot open %s\n", partitions);
        vlog(LOG_ERR, "fopen() ERROR NO = %d(%s).\n", error, strerror(error));
        return -1;
    }
    char found[2][64] = {};
    int count = 0;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        int major = 0;
        int minor = 0;
        int blocks = 0;
        char name[64];
        // The heading and the blank line of /proc/partitions do not yield four fields and are
        // skipped like other devices.
        if (sscanf(line, "%d%d%d%63s", &major, &minor, &blocks, name) != 4 || !strstr(name, "mmcblk"))
            continue;
        // Two names are stored, but further ones are still counted so that the choice below can
        // tell two from more.
        if (count < 2)
            snprintf(found[count], sizeof found[count], "%s", name);
        count++;
    }
    fclose(f);
    // With two names the longer wins, so the partition mmcblk0p1 is preferred to the whole card
    // mmcblk0; equal lengths take the first. With three or more the buffer keeps its content, and
    // the result is still 0.
    if (count == 0)
        snprintf(buffer, size, "/dev/mmcblk");
    else if (count == 1)
        snprintf(buffer, size, "%s", found[0]);
    else if (count == 2)
        snprintf(buffer, size, "%s", strlen(found[1]) > strlen(found[0]) ? found[1] : found[0]);
    return 0;
}
