// The mode controller's request queue: each code is emitted on the
// queue's thread, where the mode controller handles it.
#pragma once

#include "mms/mmssignal.h"
#include "system/services/queueing_thread.h"

class QueueingModeThread : public QueueingThread {
public:
    explicit QueueingModeThread(int32_t waitSeconds) : QueueingThread("QueueingModeThread", waitSeconds) {}
    ~QueueingModeThread() override { stop(); }

    MMSSignal<void, int32_t> output;

protected:
    void deliver(int32_t code) override { output.emit(code); }
};
