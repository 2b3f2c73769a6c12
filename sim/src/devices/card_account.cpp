/*
 * Keeps the size of every file in the queried folders and corrects it from inotify events, so the
 * cluster total is ready when asked for. A query locks the one global account, starts over if the
 * device root or cluster size has changed, applies the queued events, and then returns the
 * folder's total, scanning the folder if it has no watch yet. The helpers rely on the query's lock
 * and take none themselves. Where inotify cannot be opened, the query scans the folder each time.
 */
#include "card_account.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <unordered_map>

#include "sim/sim_root.h"

namespace {

// IN_ONLYDIR makes the watch fail on anything but a directory.
constexpr uint32_t WATCHED = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// clusters is the sum of clusters_of over the sizes in bytes; account_file changes both together.
struct folder_account {
    int watch = -1;
    std::unordered_map<std::string, uint64_t> bytes;  // by file name
    uint64_t clusters = 0;
};

struct card_account {
    std::mutex lock;
    std::string root;
    uint32_t cluster_size = 0;
    int notify = -1;
    std::unordered_map<std::string, folder_account> folders;  // by folder name
    std::unordered_map<int, std::string> folder_of_watch;
};

card_account account;

// Rounds up: with 32768-byte clusters, 32769 bytes take 2 and an empty file takes 0.
uint64_t clusters_of(uint64_t bytes, uint32_t cluster) { return (bytes + cluster - 1) / cluster; }

std::string folder_dir(const std::string &folder) { return account.root + "/mnt/SD0/" + folder; }

// Puts one file's size in the account again, or takes it out when it is
// gone or no longer a regular file.
void account_file(folder_account &f, const std::string &dir, const std::string &name)
{
    auto known = f.bytes.find(name);
    // The file's old share comes out first, so repeated events for one file do not count it twice.
    if (known != f.bytes.end()) {
        f.clusters -= clusters_of(known->second, account.cluster_size);
        f.bytes.erase(known);
    }
    struct stat st {};
    if (stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const auto size = static_cast<uint64_t>(st.st_size);
    f.bytes[name] = size;
    f.clusters += clusters_of(size, account.cluster_size);
}

void scan_folder(folder_account &f, const std::string &dir)
{
    f.bytes.clear();
    f.clusters = 0;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d))
        account_file(f, dir, e->d_name);  // "." and ".." are no regular files
    closedir(d);
}

void forget_folder(folder_account &f)
{
    if (f.watch >= 0) {
        inotify_rm_watch(account.notify, f.watch);
        account.folder_of_watch.erase(f.watch);
    }
    // Puts watch back to -1, which makes watched_folder try again at the next query.
    f = {};
}

void start_over(const std::string &root, uint32_t cluster_size)
{
    for (auto &entry : account.folders)
        forget_folder(entry.second);
    account.folders.clear();
    account.root = root;
    account.cluster_size = cluster_size;
    if (account.notify < 0)
        account.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

// Watch first, then look: a change while the folder is read is seen again
// from the queue, and accounting a file twice is harmless.
folder_account &watched_folder(const std::string &folder)
{
    folder_account &f = account.folders[folder];
    if (f.watch >= 0 || account.notify < 0)
        return f;
    const std::string dir = folder_dir(folder);
    // For a missing folder this fails, the total stays 0, and a later query tries again.
    f.watch = inotify_add_watch(account.notify, dir.c_str(), WATCHED);
    if (f.watch >= 0) {
        account.folder_of_watch[f.watch] = folder;
        scan_folder(f, dir);
    }
    return f;
}

void apply_event(const inotify_event &event)
{
    auto owner = account.folder_of_watch.find(event.wd);
    // Events of a removed watch, such as the IN_IGNORED that inotify_rm_watch itself causes, have
    // no owner any more and are dropped.
    if (owner == account.folder_of_watch.end())
        return;
    folder_account &f = account.folders[owner->second];
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        // This erases the entry owner points to, so owner must not be used afterwards.
        forget_folder(f);  // looked at afresh when it is there again
        return;
    }
    if (event.len > 0)
        account_file(f, folder_dir(owner->second), event.name);
}

void rescan_all()
{
    for (auto &entry : account.folders)
        if (entry.second.watch >= 0)
            scan_folder(entry.second, folder_dir(entry.first));
}

void drain_changes()
{
    // Room for 16 events with the longest names; a read fails when the buffer cannot hold the next
    // event.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t got = read(account.notify, buffer, sizeof buffer);
        // The descriptor does not block, so an empty queue ends the loop with an error result.
        if (got <= 0)
            return;
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // The kernel has dropped events here, so only a fresh look at the folders makes the
            // totals right again.
            if (event->mask & IN_Q_OVERFLOW)
                rescan_all();
            else
                apply_event(*event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace

uint64_t card_account_used(const char *folder, uint32_t cluster_size)
{
    std::lock_guard<std::mutex> hold(account.lock);
    const std::string root = sim_root();
    if (root != account.root || cluster_size != account.cluster_size || account.notify < 0)
        start_over(root, cluster_size);
    if (account.notify < 0) {
        // No change queue on this host: every query looks at every file.
        folder_account f;
        scan_folder(f, folder_dir(folder));
        return f.clusters;
    }
    // Drained before the lookup, so a folder that was removed and made again loses its old watch
    // and is scanned in this same query.
    drain_changes();
    return watched_folder(folder).clusters;
}
