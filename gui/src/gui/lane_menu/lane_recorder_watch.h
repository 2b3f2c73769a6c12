// What the lane departure menu does with the recorder's statuses while it
// is loaded: it stands in for the live view, which may have given them up
// for a calibration.  It confirms the recorder's mode switches, keeps the
// recorder-on flag and the mode, and remembers the last recording word so
// that a closing by time-out can hand it back to the live view.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class LaneRecorderWatch {
public:
    // At the menu's loading: nothing seen yet.
    void reset();
    // One recorder status, on the thread that delivers them.
    void onStatus(const std::string &status, const std::string &value);
    // The menu closes by time-out while recording runs: the mode from what
    // was seen, and the last recording word replayed into the program's
    // own queue, where the live view receives it as from the recorder.
    void handBack();

    int32_t lastRecordingId() const { return lastRecId; }

private:
    std::atomic<bool> driveSeen{false};
    std::atomic<bool> parkingSeen{false};
    std::atomic<int32_t> lastRecId{0};  // MSGQ_UI id of the word, 0: none
};
