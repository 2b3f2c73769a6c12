// The recorder's view of the SD card: recording folders, file names,
// finalising of closed files, the space policy of the managed regions and
// the start-up repair of cut-off recordings.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "disk/disk.volume.h"

constexpr const char DISK_ROOT[] = "/mnt/SD0";
constexpr size_t DISK_PATH_MAX = 128;
constexpr int64_t DISK_RESERVE_BYTES = 104857600;  // kept free in each region
constexpr int64_t DISK_MIN_FILE_BYTES = 102400;    // smaller recordings are removed
constexpr uint64_t DISK_RECOVER_ALIGN = 65536;

// Folder kinds in the order of their managed parts; Keep is not managed.
enum disk_kind_t {
    DISK_KIND_DRIVE,
    DISK_KIND_MOTION,
    DISK_KIND_TIMELAPSE,
    DISK_KIND_EVENT,
    DISK_KIND_CAMCORDER,
    DISK_KIND_KEEP,
    DISK_KINDS
};
constexpr int DISK_MANAGED_PARTS = DISK_KIND_KEEP;

// Kind numbers of disk_recover_folder.
enum disk_recover_kind_t {
    DISK_RECOVER_DRIVE = 1,
    DISK_RECOVER_MOTION = 2,
    DISK_RECOVER_TIMELAPSE = 3,
    DISK_RECOVER_EVENT = 4,
    DISK_RECOVER_KEEP = 5,
    DISK_RECOVER_CAMCORDER = 6,
};

struct disk_file_entry_t {
    char path[DISK_PATH_MAX];
    int64_t size;
};

struct disk_part_t {
    struct _GQueue *files;  // disk_file_entry_t *, oldest first
    int64_t used;
    int64_t limit;
};

struct disk_manager_t {
    char root[DISK_PATH_MAX];
    disk_part_t part[DISK_MANAGED_PARTS];
    pthread_mutex_t list_lock;
    int lists_ready;
    int camera_digit;
    int volume_fd;
    disk_part_geometry_t geometry;
    pthread_t thread;
};

// Start-up.
int init_disk_manager(void);
int ks_disk_manage_init(const char *root, int digit);
void send_disk_man_close(void);
// The orderly end of the disk manager: sends the close and waits, at most
// limit_ms, until its thread has taken it and ended, so that no close is
// left in the queue for a recorder started next.  1 once it ended (or
// never ran), 0 after the time-out.
int disk_manager_close(int limit_ms);
int disk_find_mmcblk_device(char *buffer, size_t size);
int disk_recover_folder(const char *root, int kind);
int disk_is_readonly(void);
void disk_release_volume(void);
void disk_set_memory_ratio(int preset);

// Names of new recordings (buffer of DISK_PATH_MAX); empty on failure.
// Naming sends no notice: disk_announce_file does once the file is open.
void disk_make_drv_filename(char *buffer);
void disk_make_lap_filename(char *buffer);
void disk_make_evt_filename(char *buffer);
void disk_make_mot_filename(char *buffer);
void disk_make_cam_filename(char *buffer);

// The GUI notice of a new recording of a kind (Drive MSG_UI_REC_NOR, Event
// and Camcorder MSG_UI_REC_EVT, Motion MSG_UI_REC_MOT, Timelapse none),
// sent once its file is really open on the card.
void disk_announce_file(int kind);
// Removes a new file that never got its header onto the card.
void disk_discard_file(const char *path);
// A card full before its region's limit: the oldest finished file of the
// region (disk_kind_t) is deleted, as the space policy would; 1, or 0 when
// the region lists no file.
int disk_free_oldest(int kind);

// Finalising of closed files (temporary names).
void ks_file_created_normal(const char *path, int remove);
void ks_file_created_timelapse(const char *path);
void ks_file_created_event(const char *path);
void ks_file_created_motion(const char *path);
void ks_file_created_manual(const char *path);

// Pieces of the space policy, for the thread and the tests.
void t_disk_manager_step(void);
int disk_check_space(int startup);
int disk_update_usage(void);
disk_manager_t *disk_manager_state(void);
// Appends a finished file to its folder's list; 0 or -1.
int disk_list_append(int kind, const char *path, int64_t size);
size_t disk_list_length(int kind);
// Limit of a region of the given size: the reserve, but never more than a
// tenth of a small region, so that a small region still rotates.
int64_t disk_region_limit(int64_t region_bytes);
// Renames without replacing an existing file; 0 or -1 (errno set).
int disk_rename_noreplace(const char *from, const char *to);
// The folder path of a kind ("/mnt/SD0/Drive" ...).
const char *disk_folder_name(int kind);
// Final name of a temporary one: the '_' at index 8 of the file name.
int disk_final_name(const char *temporary, char *out, size_t size);
// "root/folder" into a buffer of DISK_PATH_MAX; 0, or -1 when too long.
int disk_folder_path(const char *root, const char *folder, char out[DISK_PATH_MAX]);
// Whole-name match against an extended regular expression.
bool disk_name_matches(const char *name, const char *pattern);
// Frees the lists (tests).
void disk_manager_reset(void);
