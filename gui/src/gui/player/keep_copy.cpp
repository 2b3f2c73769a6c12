/*
 * Copies a played recording into the keep folder when there is room, and otherwise lets the answer
 * to a question decide what is deleted first. run drives it: one scan yields the used bytes, the
 * oldest keep and whether this start time is already there, freeBytes turns that into room, and
 * copy writes the file. After a deletion the folder is scanned again, as no running total is kept.
 * Sizes are compared in whole KB, rounded down.
 */
#include "gui/player/keep_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/recordings/recording_name.h"
#include "platform/platform.h"
#include "sysio/console.h"
#include "sysio/file_io.h"

namespace {

constexpr const char *kName = "PlayerCtrl";
constexpr const char *kKeepPattern = "^[0-9]{8}-[0-9]{6}_KEP_(D|P)[0-9]{1}\\.avi$";
constexpr uint64_t kKb = 1024;
constexpr size_t kCopyChunk = 64 * 1024;

const char *errno_name(int error)
{
    switch (error) {
    case ENOENT: return "ENOENT";
    case EIO: return "EIO";
    case EACCES: return "EACCES";
    case ENOTDIR: return "ENOTDIR";
    case ENAMETOOLONG: return "ENAMETOOLONG";
    case ELOOP: return "ELOOP";
    case EOVERFLOW: return "EOVERFLOW";
    default: return nullptr;
    }
}

void log_stat_error(int error)
{
    if (const char *known = errno_name(error))
        ERROR_LINE("error %s", known);
    else
        ERROR_LINE("error UNKNOWN(%d)", error);
}

unsigned long long mbytes(uint64_t bytes) { return static_cast<unsigned long long>(bytes / (kKb * kKb)); }

// The folder's entry names in name order, without "." and "..".
std::vector<std::string> folder_names(const std::string &host)
{
    std::vector<std::string> names;
    struct dirent **entries = nullptr;
    // On failure scandir returns -1, so the loop is skipped and the result is an empty list.
    const int count = scandir(host.c_str(), &entries, nullptr, alphasort);
    for (int i = 0; i < count; ++i) {
        const std::string name = entries[i]->d_name;
        free(entries[i]);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    free(entries);
    return names;
}

// Puts removed and renamed entries on the card as a best effort; a folder that cannot be opened is
// passed over.
void sync_folder(const std::string &host)
{
    const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

bool write_all(FILE *out, const char *data, size_t length) { return fwrite(data, 1, length, out) == length; }

}  // namespace

KeepCopy::KeepCopy(std::string keepFolder, uint64_t capacityBytes, KeepUi keepUi)
    : folder(std::move(keepFolder)), capacity(capacityBytes), ui(std::move(keepUi))
{}

std::string KeepCopy::keepName(const std::string &recordingName)
{
    std::string name = recordingName;
    for (const char *tag : {"_DRV", "_EVT", "_MOT", "_LAP", "_CAM"})
        for (size_t at = name.find(tag); at != std::string::npos; at = name.find(tag, at + 4))
            name.replace(at, 4, "_KEP");
    return name;
}

KeepCopy::Scan KeepCopy::scan(time_t playedTime) const
{
    Scan result;
    const std::string host = host_path(folder.c_str());
    for (const std::string &entry : folder_names(host)) {
        struct stat info;
        if (stat((host + '/' + entry).c_str(), &info) != 0) {
            log_stat_error(errno);
            continue;
        }
        // Files that are not keeps take up room as well, so they count too.
        result.usedBytes += uint64_t(info.st_size);
        // Keep names start with date and time and come sorted, so the first match is the oldest.
        if (result.firstKeep.empty() && S_ISREG(info.st_mode) && isMatchFileName(kKeepPattern, entry))
            result.firstKeep = entry;
        time_t time = 0;
        if (getFileNameTime(entry, time) && time == playedTime)
            result.sameTime = true;
    }
    TRACE(kName, "FIRST: %s . CURRKEEPD: %s", result.firstKeep.c_str(), result.sameTime ? "YES" : "NO");
    return result;
}

uint64_t KeepCopy::freeBytes(const Scan &found) const
{
    // In KB, as the folder's capacity is counted.
    const uint64_t capacityKb = capacity / kKb;
    const uint64_t usedKb = found.usedBytes / kKb;
    // A folder over its capacity has no room, where the bare unsigned difference would wrap to a
    // huge number: 1000 KB with 1200 KB used gives 0.
    return capacityKb > usedKb ? (capacityKb - usedKb) * kKb : 0;
}

bool KeepCopy::removeKeep(const std::string &name) const
{
    const std::string host = host_path((folder + '/' + name).c_str());
    struct stat info;
    // lstat does not follow a symbolic link, so a link with a keep's name fails the regular-file
    // test and stays.
    if (lstat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !isMatchFileName(kKeepPattern, name)) {
        TRACE(kName, "not a keep, left alone: %s", name.c_str());
        return false;
    }
    if (unlink(host.c_str()) != 0) {
        TRACE(kName, "cannot remove %s: %s", name.c_str(), strerror(errno));
        return false;
    }
    return true;
}

bool KeepCopy::emptyFolder() const
{
    const std::string host = host_path(folder.c_str());
    bool ok = true;
    for (const std::string &entry : folder_names(host)) {
        struct stat info;
        // Other entries are skipped without counting as a failure. The first keep that cannot be
        // removed ends the loop, and what has already gone is still synced.
        if (lstat((host + '/' + entry).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            isMatchFileName(kKeepPattern, entry) && !removeKeep(entry)) {
            ok = false;
            break;
        }
    }
    sync_folder(host);
    return ok;
}

// Removes at least one keep, then goes on until the recording fits. With 100 KB free, 300 KB
// needed and keeps of 150 KB, the scans find 250 and then 400 KB, so two go. A failed removal has
// to end it, since the next scan would pick the same keep again.
bool KeepCopy::removeOldest(time_t playedTime, uint64_t size)
{
    const std::string host = host_path(folder.c_str());
    Scan found = scan(playedTime);
    do {
        if (found.firstKeep.empty()) {
            TRACE(kName, "no keep left to remove");
            return false;
        }
        TRACE(kName, "Remove %s ...(%8llu MByte)", found.firstKeep.c_str(), mbytes(size));
        if (!removeKeep(found.firstKeep))
            return false;
        sync_folder(host);
        found = scan(playedTime);
    } while (freeBytes(found) / kKb < size / kKb);
    return true;
}

bool KeepCopy::copy(const std::string &source, const std::string &target) const
{
    // This name does not end in .avi, so an unfinished copy does not match the keep pattern.
    const std::string temp = target + ".tmp";
    const std::string hostTemp = host_path(temp.c_str());
    const std::string hostTarget = host_path(target.c_str());
    const int in = open(host_path(source.c_str()).c_str(), O_RDONLY | O_CLOEXEC);
    FILE *out = in < 0 ? nullptr : plat_fopen(temp.c_str(), "w");
    bool ok = out != nullptr;
    std::vector<char> buffer(kCopyChunk);
    while (ok) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = write_all(out, buffer.data(), size_t(got));
    }
    // The order matters: fflush hands the buffered bytes to the system, fsync puts them on the
    // card, and only then does the rename give them the keep's name. The leading ok also stops a
    // null out from reaching fflush.
    ok = ok && fflush(out) == 0 && fsync(fileno(out)) == 0;
    if (out && fclose(out) != 0)
        ok = false;
    if (in >= 0)
        close(in);
    ok = ok && rename(hostTemp.c_str(), hostTarget.c_str()) == 0;
    if (!ok) {
        TRACE(kName, "Keep failed: %s ==> %s (%s)", source.c_str(), target.c_str(), strerror(errno));
        unlink(hostTemp.c_str());
        return false;
    }
    sync_folder(host_path(folder.c_str()));
    TRACE(kName, "Complete Keep : %s ==> %s", source.c_str(), target.c_str());
    return true;
}

KeepOutcome KeepCopy::run(const std::string &playedPath)
{
    if (playedPath.find("KEP") != std::string::npos) {
        TRACE(kName, "KEEPED File");
        return KeepOutcome::Refused;
    }
    const std::string name = base_name(playedPath);
    time_t playedTime = -1;
    if (!getFileNameTime(name, playedTime))
        playedTime = -1;
    const Scan found = scan(playedTime);
    if (found.sameTime) {
        TRACE(kName, "%s is Keeped file", playedPath.c_str());
        return KeepOutcome::AlreadyKept;
    }
    struct stat info;
    // A failed stat counts as 0 bytes; if the file cannot be opened either, copy reports the
    // failure.
    const uint64_t size =
        stat(host_path(playedPath.c_str()).c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
    const uint64_t room = freeBytes(found);
    TRACE(kName, "NAME: %s (%8llu MByte) ", playedPath.c_str(), mbytes(size));
    TRACE(kName, "KALL(%8llu MByte) KUSE(%8llu MByte) KFREE(%8llu MByte)", mbytes(capacity),
          mbytes(found.usedBytes), mbytes(room));
    // Tested before the question, since no deletion could make room for such a file.
    if (size / kKb > capacity / kKb) {
        TRACE(kName, "%s is larger than the whole keep area", playedPath.c_str());
        return KeepOutcome::NoRoom;
    }
    const std::string target = folder + '/' + keepName(name);
    // Strictly less, so a recording of exactly the free size leads to the question; after a
    // deletion an equal size is enough.
    if (size / kKb < room / kKb)
        return copy(playedPath, target) ? KeepOutcome::Copied : KeepOutcome::Failed;
    // Without an askFull handler the answer is a time-out, so nothing is deleted unasked.
    switch (ui.askFull ? ui.askFull() : KeepAnswer::TimeOut) {
    case KeepAnswer::Confirm:
        if (ui.emptying)
            ui.emptying();
        TRACE(kName, "Delete Keep File starting ...");
        // Files that are not keeps survive the emptying, so the room is measured again before the
        // copy.
        if (!emptyFolder() || freeBytes(scan(playedTime)) / kKb < size / kKb)
            return KeepOutcome::NoRoom;
        return copy(playedPath, target) ? KeepOutcome::CopiedAfterEmptying : KeepOutcome::Failed;
    // Cancel declines only the emptying of the folder; the oldest keeps still go until the
    // recording fits.
    case KeepAnswer::Cancel:
        if (ui.removing)
            ui.removing();
        if (!removeOldest(playedTime, size))
            return KeepOutcome::NoRoom;
        return copy(playedPath, target) ? KeepOutcome::CopiedAfterRemoving : KeepOutcome::Failed;
    case KeepAnswer::TimeOut: break;
    }
    TRACE(kName, "keep question not answered: nothing removed");
    return KeepOutcome::NotAnswered;
}
