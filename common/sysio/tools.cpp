/*
 * Gathers small process and board helpers that mostly work by parsing text from /proc or sysfs.
 * The SD card functions share one walk over the mount table: a visitor callback sees each entry
 * and decides whether to go on. mount_sd judges success by that table and not by the mount
 * command's result. Failures come back as return values, with a message in some cases, and the
 * event-busy flag is the one piece of state kept here.
 */
#include "sysio/tools.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "sysio/console.h"
#include "sysio/file_io.h"

namespace {

constexpr int kMountTries = 5;

// Atomic, so one thread may set it while another polls it without a lock.
std::atomic<bool> g_eventBusy{false};

const char *const kSdMountPoint = "/mnt/SD0";

// Walks the board's mount table; visit returns false to stop.
template <typename Visit>
void for_each_mount(Visit visit)
{
    FILE *mounts = plat_fopen("/proc/mounts", "r");
    if (!mounts)
        return;
    char device[256], point[256], type[64], options[512];
    char line[1200];
    while (fgets(line, sizeof line, mounts)) {
        // The widths are one below the array sizes, leaving room for the terminator; a line with
        // fewer than four fields is skipped without reaching visit.
        if (sscanf(line, "%255s %255s %63s %511s", device, point, type, options) == 4 &&
            !visit(device, point, options))
            break;
    }
    fclose(mounts);
}

bool has_option(const char *options, const char *wanted)
{
    // Commas are put round both strings so that only a whole option matches: "ro" is found in
    // "ro,noatime" but not in "rw,errors=remount-ro".
    std::string list = std::string(",") + options + ",";
    return list.find(std::string(",") + wanted + ",") != std::string::npos;
}

}  // namespace

void set_event_busy(bool busy) { g_eventBusy = busy; }
bool is_event_busy() { return g_eventBusy; }

// The process's own figures come from the host's /proc: they describe this
// process, not the board.
bool read_mem_status(int *rss, int *size)
{
    *rss = 0;
    *size = 0;
    FILE *status = fopen("/proc/self/status", "r");
    if (!status)
        return false;
    bool seenRss = false, seenSize = false;
    char line[256];
    // Stops as soon as both figures, in kB, are found; a figure already seen is not scanned for
    // again.
    while (!(seenRss && seenSize) && fgets(line, sizeof line, status)) {
        seenSize = seenSize || sscanf(line, "VmSize: %d kB", size) == 1;
        seenRss = seenRss || sscanf(line, "VmRSS: %d kB", rss) == 1;
    }
    fclose(status);
    // One figure alone is not reported: both go back to 0 so that callers never see a half-filled
    // pair.
    if (!(seenRss && seenSize)) {
        *rss = 0;
        *size = 0;
        return false;
    }
    return true;
}

int32_t get_mem_total()
{
    FILE *meminfo = plat_fopen("/proc/meminfo", "r");
    if (!meminfo)
        return 1;
    // The fallback is 1 and not 0 because print_mem_usage divides by this result.
    int32_t total = 1;
    char line[256], word[64], unit[16];
    int number = 0;
    while (fgets(line, sizeof line, meminfo)) {
        if (sscanf(line, "%63s %d %15s", word, &number, unit) >= 2 && strcmp(word, "MemTotal:") == 0) {
            total = number;
            break;
        }
    }
    fclose(meminfo);
    return total;
}

void print_mem_usage()
{
    int rss = 0, size = 0;
    read_mem_status(&rss, &size);
    // The status result can be ignored because a failed read leaves both figures at 0. With rss
    // 20480 and a total of 1024000 this prints 2.0%.
    printf("VIRT : %8d KByte  RSS: %8d KByte %%MEM : %3.1f%%\n", size, rss, rss * 100.0 / get_mem_total());
}

bool is_process_alive(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/cmdline", int(pid));
    return access(path, F_OK) == 0;
}

bool compare_file_name(const std::string &first, const std::string &second)
{
    // In place: the sort calls this for every pair it compares.
    auto name = [](const std::string &path) {
        const size_t slash = path.rfind('/');
        // Only the part after the last slash counts, so "/x/a1" sorts before "/b/a2"; a path
        // without a slash is used whole. The views point into the arguments and must not outlive
        // them.
        return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    };
    const std::string_view a = name(first);
    return name(second).substr(0, a.size()).compare(a) > 0;
}

void *get_shm(int key, size_t size)
{
    int id = plat_shmget(key, size, IPC_CREAT | 0666);
    if (id < 0) {
        TRACE("get_shm", "shmget Error");
        return nullptr;
    }
    void *area = shmat(id, nullptr, 0);
    // shmat signals failure with -1, not null, so a plain null test would miss it.
    if (area == reinterpret_cast<void *>(-1)) {
        TRACE("get_shm", "shmat Error");
        return nullptr;
    }
    // This also runs when the segment already existed, so a second call with the same key wipes
    // what was stored there.
    memset(area, 0, size);
    return area;
}

bool get_sd_device(char *out, size_t out_len)
{
    bool found = false;
    for_each_mount([&](const char *device, const char *point, const char *) {
        if (strcmp(point, kSdMountPoint) != 0)
            return true;
        snprintf(out, out_len, "%s", device);
        found = true;
        // Ends the walk at the first match; without a match, out is left untouched.
        return false;
    });
    return found;
}

bool is_sd_mounted()
{
    char device[256];
    return get_sd_device(device, sizeof device);
}

bool mount_sd()
{
    // A card that does not mount within a few tries is left unmounted.
    for (int tries = 0; tries < kMountTries && !is_sd_mounted(); tries++) {
        // The device nodes are looked up again on every try, partition first. With neither present
        // there is nothing to wait for, so the function gives up at once.
        if (file_exists("/dev/mmcblk0p1"))
            plat_system("/bin/mount /dev/mmcblk0p1 /mnt/SD0");
        else if (file_exists("/dev/mmcblk0"))
            plat_system("/bin/mount /dev/mmcblk0 /mnt/SD0");
        else
            return false;
        if (!is_sd_mounted())
            sleep(1);
    }
    // Checked once more because the mount may have appeared during the last one-second sleep.
    return is_sd_mounted();
}

bool mmc_mounted_and_check_readonly()
{
    bool readOnly = false;
    for_each_mount([&](const char *, const char *point, const char *options) {
        if (strcmp(point, kSdMountPoint) != 0)
            return true;
        bool ro = has_option(options, "ro");
        printf(ro ? "[RO] mnt_opts: %s\n" : "[RW] mnt_opts: %s\n", options);
        // Every entry for the mount point is visited, and a single read-only one decides the
        // result. False also covers the case that no card is mounted.
        readOnly = readOnly || ro;
        return true;
    });
    return readOnly;
}

int32_t read_sysfs(const char *path, char *buffer, size_t size)
{
    int fd = plat_open(path, O_RDONLY);
    if (fd < 0) {
        printf("Error opening %s: %s\n", path, strerror(errno));
        return -1;
    }
    // One byte is held back for the terminator. A size of 0 would make size - 1 wrap round, so it
    // takes the failure path without reading.
    ssize_t got = size > 0 ? plat_read(fd, buffer, size - 1) : -1;
    plat_close(fd);
    if (got < 0) {
        ERROR_LINE("read %s: %s", path, strerror(errno));
        return -1;
    }
    buffer[got] = '\0';
    return 0;
}

void split_string(const std::string &text, std::list<std::string> &out, const std::string &delimiters)
{
    size_t position = 0;
    for (;;) {
        // Skipping whole runs of delimiters means no empty pieces: "a,,b" split at "," appends "a"
        // and "b". Existing entries of out are kept.
        size_t start = text.find_first_not_of(delimiters, position);
        if (start == std::string::npos)
            return;
        position = text.find_first_of(delimiters, start);
        out.push_back(
            text.substr(start, position == std::string::npos ? std::string::npos : position - start));
        if (position == std::string::npos)
            return;
    }
}
