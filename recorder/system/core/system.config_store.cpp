// config.dat on the NAND or the card: written beside the file and renamed
// over it, read back only when whole and of this device.
#include "system/core/system.config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/system.log.h"
#include "platform/platform.h"
#include "system/core/system.config_image.h"
#include "system/core/system.device.h"

#define LOG_MODULE "system/system.config.c"

namespace {

constexpr const char CONFIG_FILE_FORMAT[] = "%s/Configs/config.dat";
constexpr const char DEFAULT_DIR[] = "/nand1";
constexpr const char CARD_DIR[] = "/mnt/SD0";

// Writes count bytes, repeating after signals; a short write is a failure.
int write_all(int fd, const uint8_t *data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, data + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the message the caller
            // builds with strerror.
            if (n == 0)
                errno = EIO;
            return -1;
        }
        // A partial write only moves done forward and the loop sends the rest: after 2000 of 3302
        // bytes, the next call offers the remaining 1302.
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Returns the bytes actually read, which is less than count when the file ends early, or -1 on an
// error. The caller has to compare the result with the size it needs.
ssize_t read_all(int fd, uint8_t *data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, data + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The renamed entry only survives a power cut once its folder is synced.
void sync_parent(const std::string &path)
{
    // Keeps everything up to the last slash. Without a slash, npos + 1 wraps to 0, the folder
    // comes out empty and the current directory is used below.
    std::string parent = path.substr(0, path.find_last_of('/') + 1);
    int fd = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the rename has succeeded, so a folder that can't be opened or synced does not turn
    // the save into a failure.
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// The image is written beside the file, flushed and renamed over it, so a
// failure at any step leaves the previous config.dat as it was.
int write_image_file(const char *path, const char *host, const uint8_t image[SYS_CONFIG_SIZE])
{
    // The temporary name shares the target's folder because rename can't move a file between file
    // systems. A leftover from an interrupted save is truncated by the open below.
    std::string temp = std::string(host) + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        vlog_at(LOG_ERR, "%s::%d >> ERROR File open : %s\n", path);
        return -1;
    }
    // The data must be flushed before the rename; otherwise a power cut could leave the final name
    // pointing at incomplete contents.
    if (write_all(fd, image, SYS_CONFIG_SIZE) != 0 || fsync(fd) != 0) {
        vlog(LOG_ALERT, "%s: %s\n", "write p_config file\n", strerror(errno));
        close(fd);
        unlink(temp.c_str());
        return -1;
    }
    // A failed close can report a late write error, so the rename is tried only after close
    // succeeds. Either failure removes the temporary file.
    if (close(fd) != 0 || rename(temp.c_str(), host) != 0) {
        vlog_at(LOG_ERR, "%s::%d >> ERROR File replace : %s : %s\n", path, strerror(errno));
        unlink(temp.c_str());
        return -1;
    }
    sync_parent(host);
    return 0;
}

// config.dat belongs to this device when it starts with the device's model
// name and that name's terminator, so a longer name that merely begins
// with ours is refused.
bool model_matches(const uint8_t image[SYS_CONFIG_SIZE])
{
    const char *model = get_device_info()->modelName;
    // The length stops one short of the name field, so image[len] below is still inside it. For a
    // model "AB12", len is 4: a stored "AB12" has 0 at index 4 and matches, while "AB12X" has 'X'
    // there and does not. The device description must be loaded before this is called.
    size_t len = strnlen(model, CONFIG_MODEL_NAME_SIZE - 1);
    return memcmp(image, model, len) == 0 && image[len] == 0;
}

int read_image_file(const char *dir, uint8_t image[SYS_CONFIG_SIZE])
{
    char path[PATH_MAX];
    char host[PATH_MAX];
    memset(image, 0, SYS_CONFIG_SIZE);
    snprintf(path, sizeof path, CONFIG_FILE_FORMAT, dir);
    vlog_at(LOG_INFO, "[%s:%d] Load config FILE PATH = %s\n", path);

    // Starting at -1 lets a path that can't be mapped take the same error exit as a file that
    // can't be opened.
    int fd = -1;
    if (plat_map_path(path, host, sizeof host) == 0)
        fd = open(host, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        vlog_at(LOG_ERR, "[%s:%d] ERROR. open : %s/Configs : %s\n", dir, strerror(errno));
        return -1;
    }
    ssize_t got = read_all(fd, image, SYS_CONFIG_SIZE);
    close(fd);
    // An empty file and a read error both end here; a file with some bytes but too few is reported
    // separately below.
    if (got <= 0) {
        vlog(LOG_INFO, "read p_config file from SDcard\n");
        return -1;
    }
    vlog_at(LOG_INFO, "[%s:%d] Read Config file size = %d:%d\n", static_cast<int>(got),
            static_cast<int>(SYS_CONFIG_SIZE));
    // Only files that are too short are refused. Of a longer one, just the first SYS_CONFIG_SIZE
    // bytes were read and the rest is ignored.
    if (static_cast<size_t>(got) < SYS_CONFIG_SIZE) {
        vlog_at(LOG_ERR, "[%s:%d] ERROR. %s is truncated (%d of %d bytes)\n", path, static_cast<int>(got),
                static_cast<int>(SYS_CONFIG_SIZE));
        return -1;
    }
    if (!model_matches(image)) {
        vlog_at(LOG_INFO, "[%s:%d] Not Equal Model Name(\"%.*s\" : \"%s\") \n",
                static_cast<int>(strnlen(reinterpret_cast<const char *>(image), CONFIG_MODEL_NAME_SIZE)),
                reinterpret_cast<const char *>(image), get_device_info()->modelName);
        return -1;
    }
    vlog_at(LOG_INFO, "[%s:%d]LoadConfigFromStroage : %s, size:%d\n", path, static_cast<int>(got));
    return 0;
}

}  // namespace

int SaveConfigToStorage(const sys_config_t *record, const char *dir)
{
    if (!record)
        return -1;
    char path[PATH_MAX];
    char host[PATH_MAX];
    snprintf(path, sizeof path, CONFIG_FILE_FORMAT, dir ? dir : DEFAULT_DIR);
    if (plat_map_path(path, host, sizeof host) != 0) {
        vlog_at(LOG_ERR, "%s::%d >> ERROR File open : %s\n", path);
        return -1;
    }
    uint8_t image[SYS_CONFIG_SIZE];
    config_encode(record, image);
    return write_image_file(path, host, image);
}

int LoadConfigFromStroage(sys_config_t *record, const char *dir)
{
    // Loading has no default folder, unlike saving. A null dir fails before the record is touched.
    if (!dir) {
        vlog_at(LOG_ERR, "[%s:%d] Unsupported config FILE PATH (%s)\n", "(null)");
        return -1;
    }
    if (!record)
        return -1;
    *record = sys_config_t{};
    // The record has already been reset at this point, so a failed load leaves the initial values
    // in it and none of the caller's earlier ones.
    uint8_t image[SYS_CONFIG_SIZE];
    if (read_image_file(dir, image) != 0)
        return -1;
    config_decode(image, record);
    return 0;
}

// Compares encoded images and not structs, so padding in memory plays no part. A card file that is
// absent, truncated or made for another model counts as no difference and gives 0.
int config_compare_stored(void)
{
    uint8_t stored[SYS_CONFIG_SIZE];
    uint8_t current[SYS_CONFIG_SIZE];
    if (read_image_file(CARD_DIR, stored) != 0)
        return 0;
    config_encode(get_system_config(), current);
    if (memcmp(stored, current, SYS_CONFIG_SIZE) == 0)
        return 0;
    vlog_at(LOG_INFO, "%s::%d >> config data will be update\n");
    return 1;
}
