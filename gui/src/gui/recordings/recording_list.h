// The browser's list of finished recordings: which folders are scanned,
// which names are admitted, the order, the pages of four and the index of
// the file handed to the player.  The list is read and changed by the
// input thread, the browser's action thread and the thread stepping the
// player, so every access goes through one lock.
#pragma once

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "gui/recordings/recording_name.h"

extern const char *const DRIVE_DIR;
extern const char *const EVENT_DIR;
extern const char *const MOTION_DIR;
extern const char *const KEEP_DIR;
extern const char *const TIMELAPSE_DIR;
extern const char *const CAMCORDER_DIR;

class RecordingList {
public:
    static constexpr int kPageItems = 4;

    // One page as shown: its first list index and the paths on it.
    struct Page {
        int start = 0;
        int number = 0;  // 1-based, 0 for an empty list
        int count = 0;   // pages in the list
        std::vector<std::string> paths;
    };

    // Each load replaces the list and shows its last page (the newest).
    // All six folders, sorted by recording time.
    void loadAll();
    // Motion and Timelapse, sorted.
    void loadPark();
    // One folder with the mode filter set before (then back to both).
    void loadDir(const std::string &dir);
    // One folder, recordings with a name time in [from, to].
    void loadDirEvt(const std::string &dir, time_t from, time_t to);
    void clear();
    void setModeFilter(ModeFilter filter);

    // One page toward the newer or the older end, wrapping; false (nothing
    // changes) for an empty list.
    bool nextPage();
    bool prevPage();
    Page page() const;
    size_t size() const;

    // The path at index, which becomes the play index; false when the
    // index is not in the list.
    bool select(int index, std::string &path);
    // The next or previous path from the play index (the previous of the
    // first is the first again); false when there is none.
    bool step(bool next, std::string &path);
    int playIndex() const;

private:
    // Appends the admitted regular files of one folder in name order;
    // false when the folder cannot be read.
    static bool scanFolder(const std::string &dir, const char *pattern, const time_t *window,
                           std::vector<std::string> &out);
    void replace(std::vector<std::string> paths);

    mutable std::mutex mutex;
    std::vector<std::string> fileLists;
    int curPage = 0;
    int pageStart = 0;
    int playIndexValue = 0;
    ModeFilter evtFilter = ModeFilter::Both;
};
