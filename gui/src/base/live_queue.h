// The live screen's request codes and the queue that hands them, one at
// a time and in order, to the live screen on the queue's own thread.  The
// system side's queue thread registers itself; until one does, a plain
// first-in first-out thread does the handing over.
#pragma once

#include <cstdint>

#include "mms/mmssignal.h"

enum LiveQueueCode : int32_t {
    LIVE_MANUAL_EVENT = 1,
    LIVE_OPEN_MENU = 2,
    LIVE_TOGGLE_MIC = 3,
    LIVE_TOGGLE_PARKING = 4,
    LIVE_TOGGLE_TVOUT = 5,
    LIVE_OPEN_EVENT_FILES = 6,
    LIVE_SHOW = 7,
    LIVE_REFRESH = 8,
    LIVE_REC_BLINK = 9,
    LIVE_DRIVE_MODE = 10,
    LIVE_PARKING_MODE = 11,
    LIVE_CHANGE_VIEW = 12,
    LIVE_CLOCK_VIEW = 13,
    LIVE_RCAM_IN = 14,
    LIVE_RCAM_OUT = 15,
    LIVE_TVOUT_DETECT = 16,
    LIVE_LCD_OFF = 17,
    LIVE_LCD_ON = 18,
    LIVE_WAKE = 19,
    LIVE_PARKING_ALERT = 21,
};

class LiveRequestQueue {
public:
    virtual ~LiveRequestQueue() = default;
    // Queues the code; false when it is dropped.
    virtual bool push(int32_t code) = 0;
    // A code is being handed over.
    virtual bool isBusy() const = 0;
    // The code waits in the queue.
    virtual bool isQueued(int32_t code) const = 0;

    // Emitted with each code on the queue's thread.
    MMSSignal<void, int32_t> output;
};

// The registered queue, or the plain one (created on first use).
LiveRequestQueue *live_queue();
void set_live_queue(LiveRequestQueue *queue);
