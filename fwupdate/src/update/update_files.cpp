/*
 * Turns names into card paths and does the file work there for the check before flashing and the
 * clean-up after it. Direct system calls such as stat and unlink get a path translated by
 * host_path, and an empty translation counts as a failure; the plat_ calls get the device path
 * itself.
 */
#include "update/update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "sysio/console.h"
#include "sysio/file_io.h"

const char *const CARD_ROOT = "/mnt/SD0";
const char *const UPDATE_MARKER = "RZM7_UPDATE.bin";
const char *const NODELETE_MARK = "NODELETE.cfg";
const char *const UPDATE_LOG_DIR = "/mnt/SD0/SYSLOG/";

// The array order is the flashing order, and the clean-up walks the same table.
const UpdateImage UPDATE_IMAGES[UPDATE_IMAGE_COUNT] = {
    {"RZM7_FS.bin", "nand1"},
    {"RZM7_LOADER.bin", "bootloader"},
    {"RZM7_OS.bin", "mtd"},
};

std::string card_file(const char *name) { return std::string(CARD_ROOT) + "/" + name; }

bool update_marker_present() { return file_exists(card_file(UPDATE_MARKER).c_str()); }

ImageCheck check_update_image(const UpdateImage &image)
{
    std::string host = host_path(card_file(image.file).c_str());
    struct stat st {};
    // A folder or an unreadable file under the image's name also counts as Missing.
    if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        access(host.c_str(), R_OK) != 0)
        return ImageCheck::Missing;
    return st.st_size > 0 ? ImageCheck::Ready : ImageCheck::Empty;
}

namespace {

bool remove_card_file(const char *name)
{
    std::string path = card_file(name);
    std::string host = host_path(path.c_str());
    // ENOENT counts as success, so a clean-up can run again after some files are gone.
    if (!host.empty() && (unlink(host.c_str()) == 0 || errno == ENOENT))
        return true;
    ERROR_LINE("cannot remove %s: %s", path.c_str(), strerror(errno));
    return false;
}

}  // namespace

int remove_update_files()
{
    // A file that stays does not stop the loop; with two of the four left, the result is 2.
    int kept = remove_card_file(UPDATE_MARKER) ? 0 : 1;
    for (const UpdateImage &image : UPDATE_IMAGES)
        kept += remove_card_file(image.file) ? 0 : 1;
    return kept;
}

bool create_nodelete_mark()
{
    std::string path = card_file(NODELETE_MARK);
    // Without O_EXCL an existing mark is opened as it is, and that also counts as success.
    int fd = plat_open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        ERROR_LINE("cannot create %s: %s", path.c_str(), strerror(errno));
        return false;
    }
    plat_close(fd);
    return true;
}

std::string update_log_path(const tm &local)
{
    char path[64];
    // tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 give "202401".
    snprintf(path, sizeof path, "%s%04d%02d%02d_%02d%02d%02d.SYSLOG", UPDATE_LOG_DIR, local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return path;
}

bool write_update_log(const std::string &text)
{
    std::string dir = host_path(UPDATE_LOG_DIR);
    // EEXIST is the usual case after an earlier log. mkdir makes one level only, so the card's
    // root must already exist.
    if (dir.empty() || (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)) {
        ERROR_LINE("cannot create %s: %s", UPDATE_LOG_DIR, strerror(errno));
        return false;
    }
    time_t now = plat_time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    std::string path = update_log_path(local);
    // Two logs within the same second share a name; append mode keeps both texts.
    FILE *log = plat_fopen(path.c_str(), "a");
    if (!log) {
        ERROR_LINE("cannot open the update log %s: %s", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fprintf(log, "%s\n", text.c_str()) > 0;
    // fclose stands first so that the file is closed even after a failed fprintf. Buffered text
    // may reach the card only here, so its result counts too.
    ok = fclose(log) == 0 && ok;
    if (!ok)
        ERROR_LINE("cannot write the update log %s", path.c_str());
    else
        TRACE("SysCtrl", "Create Complete Log: %s", path.c_str());
    return ok;
}
