// Disk manager: folders, file lists of the managed regions, the space
// policy (the oldest finished file of a full region gives way) and the
// thread that runs it.
#include "disk/disk.manager.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex.h>
#include <string>
#include <unordered_map>

#include "base/qva_time.h"
#include "base/system.log.h"
#include "platform/platform.h"
#include "record/peers/record.peers.h"
#include "system/core/system.config.h"
#include "system/core/system.config_store.h"
#include "system/core/system.device.h"
#include "system/core/system.msgq.h"

// Keeps each managed disk region below its limit by deleting its oldest finished file. Start-up
// creates the folders, scans the finished files into one queue per part with the oldest at the
// head, opens the volume, derives the limits and makes room; a thread then alternates between its
// message queue and a space check. How full a region is comes from the volume's cluster counts,
// while the queues just name the files to delete. The thread's deletions hold list_lock, which
// exists once lists_ready is set, and thread_running links the thread with disk_manager_close.
#define LOG_MODULE "disk/disk.manager.c"

namespace {

// volume_fd starts at -1 because 0 is a valid descriptor and the code tests for a negative value.
disk_manager_t dm{.volume_fd = -1};
// Lets one init_disk_manager call at a time rebuild dm and start the thread.
pthread_mutex_t init_lock = PTHREAD_MUTEX_INITIALIZER;
// Set before the thread is created and cleared by the thread as it ends; disk_manager_close polls
// it.
std::atomic<bool> thread_running{false};
constexpr int CLOSE_POLL_MS = 10;

// The index is the kind. The first five share it with final_patterns, part_region and dm.part;
// Keep has no pattern, so its files are not listed and not deleted here.
const char *const folder_names[DISK_KINDS] = {"Drive", "Motion", "Timelapse", "Event", "Camcorder", "Keep"};
// Anchored at both ends, so a name with anything after the extension, such as .avi.tmp, is not
// listed and cannot be chosen for deletion.
const char *const final_patterns[DISK_MANAGED_PARTS] = {
    "^[0-9]{8}-[0-9]{6}_DRV_[A-Z]{1}[0-9]{1}.avi$", "^[0-9]{8}-[0-9]{6}_MOT_[A-Z]{1}[0-9]{1}.avi$",
    "^[0-9]{8}-[0-9]{6}_LAP_[A-Z]{1}[0-9]{1}.avi$", "^[0-9]{8}-[0-9]{6}_EVT_[A-Z]{1}[0-9]{1}.avi$",
    "^[0-9]{8}-[0-9]{6}_CAM_[A-Z]{1}[0-9]{1}.avi$"};
// Region of each managed part in the geometry record.
const int part_region[DISK_MANAGED_PARTS] = {DISK_REGION_NOR, DISK_REGION_PRK, DISK_REGION_LAP,
                                             DISK_REGION_EVT, DISK_REGION_USR};
const char *const region_labels[DISK_REGIONS] = {"CFT", "NOR", "PRK", "LAP", "EVT", "KEP", "USR"};

int host_stat(const char *path, struct stat *st)
{
    char host[PATH_MAX];
    if (plat_map_path(path, host, sizeof host) != 0)
        return -1;
    return stat(host, st);
}

bool is_directory(const char *path)
{
    struct stat st {};
    return host_stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one level, so the parent must exist; the process umask can take bits away from the mode.
int make_folder(const char *path)
{
    char host[PATH_MAX];
    if (plat_map_path(path, host, sizeof host) != 0)
        return -1;
    return mkdir(host, 0775);
}

// "%Lu" below 1024, else "%Lu.%02d%c" with K, M, G or T; 0 is empty.
void format_size(uint64_t bytes, char *out, size_t size)
{
    if (bytes == 0) {
        out[0] = 0;
        return;
    }
    static const char units[] = "KMGT";
    int unit = -1;
    uint64_t rest = 0;
    // rest keeps the remainder of the last division, which gives the two decimals: 1536 becomes 1
    // with rest 512, and 512 * 100 / 1024 = 50, so "1.50K". T is the last unit, so larger values
    // just keep a larger number.
    while (bytes >= 1024 && unit < 3) {
        rest = bytes % 1024;
        bytes /= 1024;
        unit++;
    }
    if (unit < 0)
        snprintf(out, size, "%llu", static_cast<unsigned long long>(bytes));
    else
        snprintf(out, size, "%llu.%02d%c", static_cast<unsigned long long>(bytes),
                 static_cast<int>(rest * 100 / 1024), units[unit]);
}

// Gives g_free the form that g_queue_free_full expects; entries come from g_try_malloc0.
void free_entry(gpointer entry) { g_free(entry); }

// Finished files of one folder, sorted by name (date and time).
void disk_scan_folder(int kind)
{
    char folder[DISK_PATH_MAX];
    char host[PATH_MAX];
    if (disk_folder_path(dm.root, folder_names[kind], folder) != 0 ||
        plat_map_path(folder, host, sizeof host) != 0)
        return;
    struct dirent **names = nullptr;
    // The names start with date and time, so name order is age order and the oldest file ends up
    // at the head of the queue.
    int n = scandir(host, &names, nullptr, alphasort);
    if (n < 0)
        return;
    for (int i = 0; i < n; i++) {
        const char *name = names[i]->d_name;
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
            disk_name_matches(name, final_patterns[kind])) {
            char path[DISK_PATH_MAX];
            struct stat st {};
            // A path that would be cut is skipped, since a shortened path could name a different
            // file.
            if (snprintf(path, sizeof path, "%s/%s", folder, name) >= static_cast<int>(sizeof path))
                vlog(LOG_INFO, "E2 (%d) = %s\n", ENAMETOOLONG, name);
            else if (host_stat(path, &st) != 0)
                vlog(LOG_INFO, "E1 (%d) = %s\n", errno, strerror(errno));
            else
                disk_list_append(kind, path, st.st_size);
        }
        // scandir allocates each name separately as well as the array, so both are freed, matching
        // or not.
        free(names[i]);
    }
    free(names);
}

void print_parts(void)
{
    // On failure the limits keep the 0 that the reset gave them, and disk_check_part deletes
    // nothing for a limit of 0.
    if (dm.volume_fd < 0 || disk_volume_query(dm.volume_fd, &dm.geometry) != 0) {
        vlog(LOG_ERR, "\n\nZEFS DISK OPEN ERROR\n");
        return;
    }
    for (int i = 0; i < DISK_REGIONS; i++) {
        const disk_region_geometry_t &r = dm.geometry.region[i];
        vlog(LOG_INFO, "[PARTS_%s] start: %8u end: %8u length: %8u\n", region_labels[i], r.first_cluster,
             r.last_cluster, r.last_cluster - r.first_cluster);
    }
    for (int p = 0; p < DISK_MANAGED_PARTS; p++) {
        const disk_region_geometry_t &r = dm.geometry.region[part_region[p]];
        int64_t bytes = int64_t{r.last_cluster - r.first_cluster} * dm.geometry.cluster_size;
        dm.part[p].limit = disk_region_limit(bytes);
    }
    disk_update_usage();
    static const char *const formats[DISK_MANAGED_PARTS] = {
        "[PARTS_NOR] used:%s max:%s\n", "[PARTS_PRK] used:%s max:%s\n", "[PARTS_LAP] used:%s max: %s\n",
        "[PARTS_EVT] used:%s max:%s\n", "[PARTS_USR] used:%s max:%s\n"};
    for (int p = 0; p < DISK_MANAGED_PARTS; p++) {
        char used[32];
        char limit[32];
        format_size(static_cast<uint64_t>(dm.part[p].used), used, sizeof used);
        // A negative limit is shown as 0, which format_size prints as empty text; the cast would
        // turn it into a huge number.
        format_size(static_cast<uint64_t>(dm.part[p].limit > 0 ? dm.part[p].limit : 0), limit, sizeof limit);
        vlog(LOG_INFO, formats[p], used, limit);
    }
}

bool file_exists(const char *path)
{
    struct stat st {};
    return host_stat(path, &st) == 0;
}

// The caller holds list_lock. The entry leaves the list even when the file is already gone or
// cannot be removed, so one stubborn file does not block the next. Returns the size the entry
// recorded, 0 for an empty list.
int64_t disk_delete_oldest(int kind)
{
    auto *entry = static_cast<disk_file_entry_t *>(g_queue_pop_head(dm.part[kind].files));
    if (!entry)
        return 0;
    int64_t size = entry->size;
    if (file_exists(entry->path)) {
        char host[PATH_MAX];
        if (plat_map_path(entry->path, host, sizeof host) == 0 && unlink(host) == 0)
            vlog(LOG_INFO, "LINE:%4d [FILE  Removed] %s\n", __LINE__, entry->path);
        else
            vlog(LOG_ERR, "LINE:%4d [FILE  Remove failed] %s: %s\n", __LINE__, entry->path, strerror(errno));
    }
    free_entry(entry);
    return size;
}

// The oldest finished file of a region gives way; false when the region
// lists none.
bool delete_oldest_listed(int kind)
{
    pthread_mutex_lock(&dm.list_lock);
    // The test and the removal share one lock hold, so the list cannot be emptied in between by
    // another holder of the lock.
    bool listed = !g_queue_is_empty(dm.part[kind].files);
    if (listed) {
        disk_delete_oldest(kind);
        // Reads the usage again, because the loop in disk_check_part decides from it whether to go
        // on.
        disk_update_usage();
    }
    pthread_mutex_unlock(&dm.list_lock);
    return listed;
}

// One region: delete the oldest finished files while it is over its
// limit; in the running system one file per cycle, at start-up as many as
// needed.  Returns the number of files deleted.
int disk_check_part(int kind, int startup)
{
    int deleted = 0;
    while (dm.part[kind].limit > 0 && dm.part[kind].used > dm.part[kind].limit) {
        // The read-only test comes before the deletion: the entry is popped before the unlink, so
        // on a read-only volume the list would drain without freeing space.
        if (disk_is_readonly() || !delete_oldest_listed(kind))
            break;
        deleted++;
        // One file per cycle keeps the thread returning to its messages even when a region is far
        // over its limit.
        if (!startup)
            break;
    }
    return deleted;
}

void handle_message(const msgq_msg_t &msg)
{
    switch (msg.id) {
    case MSG_SDCARD_INSERT: vlog_as(LOG_INFO, "t_disk_manager", "%s::%d >>MSG_SDCARD_INSERT\n"); break;
    case MSG_SDCARD_EJECT:
        vlog_as(LOG_INFO, "t_disk_manager", "%s::%d >>MSG_SDCARD_EJECT!! SYSTEM RESTART! RIGHT NOW!!!!\n");
        // Stops the encoder through the record peers; this thread keeps running.
        record_peers()->encoder_stop();
        break;
    case MSG_UI_SET_MEMORYRATIO:
        vlog_as(LOG_INFO, "t_disk_manager", "%s::%d >> MSG_UI_SET_MEMORYRATIO\n");
        disk_set_memory_ratio(msg.value);
        break;
    case MSG_UI_DISK_KEEP: vlog_as(LOG_INFO, "t_disk_manager", "%s::%d >> MSG_UI_DISK_KEEP\n"); break;
    default: break;
    }
}

void *t_disk_manager(void *)
{
    vlog_thread_start("t_disk_manager");
    for (;;) {
        msgq_msg_t msg{};
        if (msgq_recv(&msg, MSGQ_DISK_MANAGER, 1) > 0) {
            // Handled here and not in handle_message, because the loop has to be left; no further
            // space check runs after it.
            if (msg.id == MSG_DISK_MAN_CLOSE) {
                vlog_as(LOG_INFO, "t_disk_manager", "%s::%d >>MSG_DISK_MAN_CLOSE\n");
                break;
            }
            handle_message(msg);
        }
        // Runs in each pass, with or without a message.
        t_disk_manager_step();
        // A close message can wait for this pause and a whole space check, so the limit given to
        // disk_manager_close should be well above 250 ms.
        msleep_select(250);
    }
    thread_running = false;
    return nullptr;
}

}  // namespace

int disk_folder_path(const char *root, const char *folder, char out[DISK_PATH_MAX])
{
    int n = snprintf(out, DISK_PATH_MAX, "%s/%s", root, folder);
    if (n < 0 || n >= static_cast<int>(DISK_PATH_MAX)) {
        out[0] = 0;
        // Sets errno itself, since snprintf does not report a cut text that way and
        // ks_disk_manage_init prints strerror(errno).
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

bool disk_name_matches(const char *name, const char *pattern)
{
    // A folder of thousands of names is checked against a handful of
    // patterns: each is compiled once and kept for the process.
    // Never destroyed: the compiled patterns live as long as the process.
    static std::mutex lock;
    static auto *compiled = new std::unordered_map<std::string, regex_t>();
    // Covers the lookup, the insertion and the match, so threads matching names take turns.
    std::lock_guard<std::mutex> hold(lock);
    auto found = compiled->find(pattern);
    if (found == compiled->end()) {
        regex_t re;
        // A pattern that does not compile matches nothing and is not kept, so it is compiled again
        // on the next call.
        if (regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB) != 0)
            return false;
        found = compiled->emplace(pattern, re).first;
    }
    return regexec(&found->second, name, 0, nullptr, 0) == 0;
}

disk_manager_t *disk_manager_state(void) { return &dm; }

// An unknown kind gives an empty string instead of null, so the result can be printed directly.
const char *disk_folder_name(int kind) { return kind >= 0 && kind < DISK_KINDS ? folder_names[kind] : ""; }

int64_t disk_region_limit(int64_t region_bytes)
{
    // Holds back a tenth of the region, but at most DISK_RESERVE_BYTES: 1,000,000 bytes leave
    // 900,000 as long as that cap is not below 100,000.
    int64_t reserve = region_bytes / 10 < DISK_RESERVE_BYTES ? region_bytes / 10 : DISK_RESERVE_BYTES;
    return region_bytes - reserve;
}

// Takes no lock, so once the thread runs the caller must hold list_lock. Files must be added
// oldest first, because deletion starts at the head.
int disk_list_append(int kind, const char *path, int64_t size)
{
    // The queue is null before start-up and after a reset; such calls are refused.
    if (kind < 0 || kind >= DISK_MANAGED_PARTS || !dm.part[kind].files)
        return -1;
    auto *entry = static_cast<disk_file_entry_t *>(g_try_malloc0(sizeof(disk_file_entry_t)));
    if (!entry)
        return -1;
    snprintf(entry->path, sizeof entry->path, "%s", path);
    entry->size = size;
    g_queue_push_tail(dm.part[kind].files, entry);
    return 0;
}

size_t disk_list_length(int kind)
{
    if (kind < 0 || kind >= DISK_MANAGED_PARTS || !dm.part[kind].files)
        return 0;
    return g_queue_get_length(dm.part[kind].files);
}

// Returns 1 after a refresh; on 0 the earlier figures stay in place.
int disk_update_usage(void)
{
    if (dm.volume_fd < 0)
        return 0;
    // Queried into a local copy, so a failed query cannot damage the stored geometry.
    disk_part_geometry_t g{};
    if (disk_volume_query(dm.volume_fd, &g) != 0)
        return 0;
    dm.geometry = g;
    for (int p = 0; p < DISK_MANAGED_PARTS; p++) {
        const disk_region_geometry_t &r = g.region[part_region[p]];
        // Widened to signed 64 bits before subtracting, so the steps cannot wrap as unsigned
        // values would. With first 100, last 199 and 40 free, 199 - 100 + 2 - 40 gives 61 used
        // clusters.
        int64_t clusters = int64_t{r.last_cluster} - r.first_cluster + 2 - r.free_clusters;
        dm.part[p].used = clusters * g.cluster_size;
    }
    return 1;
}

int disk_check_space(int startup)
{
    // Until lists_ready is set the lock and the lists may not exist.
    if (!dm.lists_ready)
        return 0;
    disk_update_usage();
    int deleted = 0;
    for (int p = 0; p < DISK_MANAGED_PARTS; p++)
        deleted += disk_check_part(p, startup);
    return deleted;
}

void t_disk_manager_step(void) { disk_check_space(0); }

// Deletes at most one file, whether or not the region is over its limit. A 1 means that an entry
// left the list; a failed unlink shows in the log alone.
int disk_free_oldest(int kind)
{
    if (!dm.lists_ready || kind < 0 || kind >= DISK_MANAGED_PARTS || disk_is_readonly())
        return 0;
    return delete_oldest_listed(kind) ? 1 : 0;
}

// Must not run while the thread is active, because it frees the lists and destroys the lock the
// thread uses.
void disk_manager_reset(void)
{
    for (disk_part_t &part : dm.part) {
        if (part.files)
            g_queue_free_full(part.files, free_entry);
        part = {};
    }
    if (dm.volume_fd >= 0)
        plat_close(dm.volume_fd);
    // lists_ready doubles as the record that the lock was initialised; destroying it otherwise
    // would be undefined.
    if (dm.lists_ready)
        pthread_mutex_destroy(&dm.list_lock);
    dm = {};
    // Restored after the blanket reset, since -1, not 0, stands for no open volume.
    dm.volume_fd = -1;
}

int ks_disk_manage_init(const char *root, int digit)
{
    // Releases what an earlier run left, so the function can be called again.
    disk_manager_reset();
    dm.camera_digit = digit;
    snprintf(dm.root, sizeof dm.root, "%s", root);
    for (int k = 0; k < DISK_KINDS; k++) {
        char folder[DISK_PATH_MAX];
        if (disk_folder_path(root, folder_names[k], folder) != 0 ||
            (!is_directory(folder) && make_folder(folder) != 0)) {
            vlog(LOG_ERR, "%s: cannot create %s: %s\n", __func__, folder, strerror(errno));
            // Leaves lists_ready at 0, which turns the later space checks into no-ops.
            return 0;
        }
    }
    for (int p = 0; p < DISK_MANAGED_PARTS; p++) {
        // The queue has to exist before the scan, because disk_list_append refuses a part without
        // one. No lock is needed yet, as the thread starts later.
        dm.part[p].files = g_queue_new();
        disk_scan_folder(p);
    }
    // A failed open does not stop start-up: print_parts logs it and leaves the limits at 0, so
    // files are listed but not deleted.
    dm.volume_fd = disk_volume_open(root);
    print_parts();
    if (pthread_mutex_init(&dm.list_lock, nullptr) != 0) {
        vlog(LOG_ERR, "mutex create failed");
        return 0;
    }
    // Set after the lock exists and before the start-up check, which would otherwise return at
    // once.
    dm.lists_ready = 1;
    disk_check_space(1);
    return 1;
}

int init_disk_manager(void)
{
    pthread_mutex_lock(&init_lock);
    const device_info_t *info = get_device_info();
    // Two cameras when the device information is present and the rear one is enabled, else one.
    int digit = info && info->rear.enable ? 2 : 1;
    // A failure is logged and the thread starts anyway: it still answers messages, while its space
    // checks do nothing.
    if (!ks_disk_manage_init(DISK_ROOT, digit))
        vlog(LOG_ERR, "ks_disk_manage_init() :: failed\n");
    // Nobody of this run has written to the disk manager yet: what waits
    // for it was left by the run before, and a close among it would end
    // this run's space management at once.
    msgq_flush(MSGQ_DISK_MANAGER);
    // Set before the thread exists; set afterwards, it could overwrite the false of a thread that
    // had already ended.
    thread_running = true;
    int result = pthread_create(&dm.thread, nullptr, t_disk_manager, nullptr);
    pthread_mutex_unlock(&init_lock);
    if (result != 0) {
        thread_running = false;
        vlog_fn(LOG_ERR, "%s:%d:: ERROR. t_disk_manager Loop : TH_CREATE\n");
        return -1;
    }
    return 1;
}

void send_disk_man_close(void)
{
    if (msgq_send_value(MSGQ_DISK_MANAGER, MSG_DISK_MAN_CLOSE, 0, 0) != 0)
        vlog_fn(LOG_ALERT, "%s:%d::msgsnd error : \n");
}

int disk_manager_close(int limit_ms)
{
    // With no thread running, no message is sent, so none is left waiting for the next run.
    if (!thread_running)
        return 1;
    send_disk_man_close();
    // Counts nominal 10 ms steps, not measured time: a limit of 1000 allows up to 100 polls.
    for (int waited = 0; thread_running && waited < limit_ms; waited += CLOSE_POLL_MS)
        msleep_select(CLOSE_POLL_MS);
    if (thread_running) {
        vlog_fn(LOG_ERR, "%s:%d:: t_disk_manager did not end in %d ms\n", limit_ms);
        // The thread is still using dm, so the caller must not reset the state after a 0.
        return 0;
    }
    return 1;
}

void disk_release_volume(void)
{
    if (dm.volume_fd < 0)
        return;
    disk_volume_release(dm.volume_fd);
    // Marks the volume as gone, so later usage updates return 0 with the old figures kept and a
    // reset does not close the descriptor again.
    dm.volume_fd = -1;
}

int disk_is_readonly(void)
{
    FILE *mounts = plat_fopen("/proc/mounts", "r");
    // An unreadable mount table counts as writable, so deletion is still attempted.
    if (!mounts)
        return 0;
    char line[512];
    int readonly = 0;
    while (!readonly && fgets(line, sizeof line, mounts)) {
        char device[128];
        char point[128];
        char type[32];
        char options[256];
        // Each width is one below its buffer to leave room for the NUL. Lines with fewer than four
        // fields and other mount points are passed over.
        if (sscanf(line, "%127s %127s %31s %255s", device, point, type, options) != 4 ||
            strcmp(point, DISK_ROOT) != 0)
            continue;
        // The option list, item by item: "errors=remount-ro" is not "ro".
        char *save = nullptr;
        for (char *item = strtok_r(options, ",", &save); item; item = strtok_r(nullptr, ",", &save))
            if (strcmp(item, "ro") == 0)
                readonly = 1;
    }
    fclose(mounts);
    return readonly;
}

void disk_set_memory_ratio(int preset)
{
    // Shares in percent, each row adding up to 100, in the order in which they are assigned below;
    // a new row has to keep that sum.
    static const int32_t presets[4][5] = {
        {57, 28, 10, 1, 4}, {28, 57, 10, 1, 4}, {75, 10, 10, 1, 4}, {38, 10, 47, 1, 4}};
    sys_config_t *config = get_system_config();
    // An unknown preset keeps the current ratios, but the configuration is still saved.
    if (preset >= 0 && preset < 4) {
        config->inf_ratio = presets[preset][0];
        config->second_ratio = presets[preset][1];
        config->evt_ratio = presets[preset][2];
        config->jpg_ratio = presets[preset][3];
        config->free_ratio = presets[preset][4];
    }
    // Just the configuration changes here; the limits in dm.part stay as start-up computed them.
    SaveConfigToStorage(config, DISK_ROOT);
}
