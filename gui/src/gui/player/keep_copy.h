// The keep copy: the played recording copied into the Keep folder under
// its name with "_KEP" as tag, making room there first when the folder is
// full (everything kept, after a confirm; else the oldest keeps one by
// one).  Only regular files named like keeps are ever removed.  The copy
// goes to a temporary name and is renamed once it is whole on the card.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class KeepAnswer { Confirm, Cancel, TimeOut };

enum class KeepOutcome {
    Refused,      // a keep itself
    NoRoom,       // larger than the whole keep area, or no room could be made
    AlreadyKept,  // a keep of the same start time exists
    NotAnswered,  // the full-folder question timed out: nothing removed
    Failed,       // the copy failed; nothing is left behind
    Copied,
    CopiedAfterEmptying,
    CopiedAfterRemoving,
};

// What the user is asked and shown while the copy runs.
struct KeepUi {
    std::function<KeepAnswer()> askFull;  // the folder is full: empty it?
    std::function<void()> emptying;       // confirmed: before the folder is emptied
    std::function<void()> removing;       // declined: before the oldest are removed
};

class KeepCopy {
public:
    KeepCopy(std::string folder, uint64_t capacityBytes, KeepUi ui);

    KeepOutcome run(const std::string &playedPath);

    // The name of the keep of a recording: every tag replaced by "_KEP".
    static std::string keepName(const std::string &recordingName);

private:
    struct Scan {
        uint64_t usedBytes = 0;
        std::string firstKeep;
        bool sameTime = false;
    };
    Scan scan(time_t playedTime) const;
    uint64_t freeBytes(const Scan &scan) const;
    bool removeKeep(const std::string &name) const;
    bool emptyFolder() const;
    bool removeOldest(time_t playedTime, uint64_t size);
    bool copy(const std::string &source, const std::string &target) const;

    std::string folder;
    uint64_t capacity;
    KeepUi ui;
};
