// Timer with its own thread.  timeOut is emitted on that thread, never on
// the caller's.  stop() and the destructor never wait for a running slot,
// and a slot may stop, restart or delete its own timer.
#pragma once

#include "mms/mmssignal.h"
#include "mms/mmsthread.h"

#include <memory>

class MMSTimer : public MMSThread {
public:
    explicit MMSTimer(bool singleShot = false);
    ~MMSTimer() override;

    // Arms the timer: the first expiry after firstMilliSeconds (0: the
    // interval), then every milliSeconds unless single-shot.  Restarts an
    // armed timer from now.
    bool start(unsigned int milliSeconds, unsigned int firstMilliSeconds = 0);
    // Arms again with the last interval, counted from now.
    bool restart();
    // Disarms; a slot already running finishes on its own.
    bool stop();
    // True while the timer's thread exists: armed, or still in its slot.
    bool isRunning() override;

    struct State;

private:
    void threadMain() override {}
    using MMSThread::start;

    std::shared_ptr<State> state_;

public:
    MMSSignal<void> &timeOut;
};
