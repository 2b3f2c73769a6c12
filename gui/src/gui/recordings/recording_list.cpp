/*
 * Reads recording folders into a list of paths and hands it out by page or by index. Each load
 * collects its paths in a local vector through scanFolder() and takes the lock for the list only
 * in replace(), so slow card reads do not hold up the other threads. replace() changes the list,
 * the page start and the page number under one lock, which keeps them consistent. The play index
 * is left as it was by a load, so step() compares it with the current size.
 */
#include "gui/recordings/recording_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sysio/console.h"
#include "sysio/file_io.h"
#include "sysio/tools.h"

const char *const DRIVE_DIR = "/mnt/SD0/Drive";
const char *const EVENT_DIR = "/mnt/SD0/Event";
const char *const MOTION_DIR = "/mnt/SD0/Motion";
const char *const KEEP_DIR = "/mnt/SD0/Keep";
const char *const TIMELAPSE_DIR = "/mnt/SD0/Timelapse";
const char *const CAMCORDER_DIR = "/mnt/SD0/Camcorder";

namespace {

constexpr const char *kName = "BrowserCtrl";

void sort_by_name(std::vector<std::string> &paths)
{
    // Stable, so paths that compare equal keep the order in which their folders were scanned.
    std::stable_sort(paths.begin(), paths.end(), compare_file_name);
}

bool in_window(const char *name, const time_t *window)
{
    time_t time = 0;
    // No window admits every name. Otherwise both ends are included, and a name without a valid
    // time is left out.
    return !window || (getFileNameTime(name, time) && time >= window[0] && time <= window[1]);
}

// One admitted name of a folder: a regular file is listed, a directory
// reported.
void add_entry(const std::string &dir, int folder, const char *entry, const time_t *window,
               std::vector<std::string> &out)
{
    struct stat info;
    // Flag 0 follows symbolic links, so a link to a regular file is listed. A failed lookup skips
    // this entry alone and the scan goes on.
    if (fstatat(folder, entry, &info, 0) != 0) {
        ERROR_LINE("stat error for %s/%s ---> %s", dir.c_str(), entry, strerror(errno));
        return;
    }
    if (S_ISDIR(info.st_mode))
        INFO("Directory : %s", entry);
    else if (S_ISREG(info.st_mode) && in_window(entry, window))
        out.push_back(dir + '/' + entry);
}

}  // namespace

bool RecordingList::scanFolder(const std::string &dir, const char *pattern, const time_t *window,
                               std::vector<std::string> &out)
{
    // The admitted names are looked up in the open folder, not by their
    // whole paths.
    const std::string host = host_path(dir.c_str());
    const int folder = host.empty() ? -1 : open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct dirent **entries = nullptr;
    const int count = folder < 0 ? -1 : scandirat(folder, ".", &entries, nullptr, alphasort);
    // Reached only when the folder cannot be opened or read. A readable folder without recordings
    // returns true and appends nothing.
    if (count < 0) {
        TRACE(kName, "Empty Directory");
        if (folder >= 0)
            close(folder);
        return false;
    }
    // Compiled once here and used for the whole loop.
    const NamePattern admitted(pattern);
    for (int i = 0; i < count; ++i) {
        const char *entry = entries[i]->d_name;
        if (strcmp(entry, ".") != 0 && strcmp(entry, "..") != 0 && admitted.matches(entry))
            add_entry(dir, folder, entry, window, out);
        // scandirat() allocates each entry and the array separately, so refused entries are freed
        // here as well and the array after the loop.
        free(entries[i]);
    }
    free(entries);
    close(folder);
    return true;
}

void RecordingList::replace(std::vector<std::string> paths)
{
    std::lock_guard<std::mutex> lock(mutex);
    fileLists = std::move(paths);
    const int n = int(fileLists.size());
    const int rest = n % kPageItems;
    // Start of the last page: 10 paths leave a rest of 2 and start at 8, while 8 paths leave no
    // rest and start at 4.
    pageStart = n == 0 ? 0 : n - (rest ? rest : kPageItems);
    // Rounds up: 10 paths make 3 pages, none make 0.
    curPage = (n + kPageItems - 1) / kPageItems;
}

void RecordingList::loadAll()
{
    std::vector<std::string> paths;
    // A folder that cannot be read adds nothing and does not stop the others.
    for (const char *dir : {DRIVE_DIR, EVENT_DIR, MOTION_DIR, KEEP_DIR, TIMELAPSE_DIR, CAMCORDER_DIR})
        scanFolder(dir, recording_pattern(ModeFilter::Both), nullptr, paths);
    // scanFolder() orders names only within one folder, so the joined list needs its own sort.
    sort_by_name(paths);
    replace(std::move(paths));
}

void RecordingList::loadPark()
{
    std::vector<std::string> paths;
    for (const char *dir : {MOTION_DIR, TIMELAPSE_DIR})
        scanFolder(dir, recording_pattern(ModeFilter::Both), nullptr, paths);
    sort_by_name(paths);
    replace(std::move(paths));
}

void RecordingList::loadDir(const std::string &dir)
{
    TRACE(kName, "TopDir = %s", dir.c_str());
    ModeFilter filter;
    {
        // The filter is copied in its own scope. The lock must be free again before
        // setModeFilter() and replace(), which take the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex);
        filter = evtFilter;
    }
    std::vector<std::string> paths;
    // The filter is used up only by a successful read; after a failed one it stays for the next
    // load, although the list is emptied.
    if (scanFolder(dir, recording_pattern(filter), nullptr, paths))
        setModeFilter(ModeFilter::Both);
    replace(std::move(paths));
}

void RecordingList::loadDirEvt(const std::string &dir, time_t from, time_t to)
{
    TRACE(kName, "TopDir = %s", dir.c_str());
    const time_t window[2] = {from, to};
    std::vector<std::string> paths;
    // The stored mode filter is neither used nor reset here, and the list keeps the name order of
    // the scan.
    scanFolder(dir, recording_pattern(ModeFilter::Both), window, paths);
    replace(std::move(paths));
}

void RecordingList::clear() { replace({}); }

void RecordingList::setModeFilter(ModeFilter filter)
{
    std::lock_guard<std::mutex> lock(mutex);
    evtFilter = filter;
}

bool RecordingList::nextPage()
{
    std::lock_guard<std::mutex> lock(mutex);
    const int n = int(fileLists.size());
    if (n == 0)
        return false;
    // On the last page it wraps to the first. With 10 paths, page 3 leads to page 1, and start 0
    // leads to start 4, page 2.
    if (curPage == (n + kPageItems - 1) / kPageItems) {
        pageStart = 0;
        curPage = 1;
    } else {
        pageStart += kPageItems;
        curPage = pageStart / kPageItems + 1;
    }
    return true;
}

bool RecordingList::prevPage()
{
    std::lock_guard<std::mutex> lock(mutex);
    const int n = int(fileLists.size());
    if (n == 0)
        return false;
    if (pageStart > 0) {
        pageStart -= kPageItems;
        curPage = pageStart / kPageItems + 1;
    } else {
        // Wraps from the first page to the last with the same sum as replace().
        const int rest = n % kPageItems;
        pageStart = n - (rest ? rest : kPageItems);
        curPage = (n + kPageItems - 1) / kPageItems;
    }
    return true;
}

RecordingList::Page RecordingList::page() const
{
    // The paths are copied under the lock, so the returned page stays valid when another thread
    // replaces the list.
    std::lock_guard<std::mutex> lock(mutex);
    Page shown;
    const int n = int(fileLists.size());
    shown.start = pageStart;
    shown.number = n == 0 ? 0 : curPage;
    shown.count = (n + kPageItems - 1) / kPageItems;
    for (int i = pageStart; i < n && i < pageStart + kPageItems; ++i)
        shown.paths.push_back(fileLists[size_t(i)]);
    return shown;
}

size_t RecordingList::size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return fileLists.size();
}

bool RecordingList::select(int index, std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex);
    playIndexValue = index;
    if (index < 0 || size_t(index) >= fileLists.size())
        return false;
    path = fileLists[size_t(index)];
    return true;
}

bool RecordingList::step(bool next, std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex);
    const int n = int(fileLists.size());
    // Forward stops at n, one past the last path, and reports false. With 3 paths, a step on from
    // index 2 gives 3 and false, and a step back then returns to index 2.
    playIndexValue = next ? std::min(playIndexValue + 1, n) : std::max(playIndexValue - 1, 0);
    // Also catches an index left over from a longer list, and an empty list.
    if (playIndexValue >= n)
        return false;
    path = fileLists[size_t(playIndexValue)];
    return true;
}

int RecordingList::playIndex() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return playIndexValue;
}
