// A thread that hands queued int codes, one at a time and in order, to a
// handler on its own thread.  The mode and live request queues are two of
// these.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "mms/mmsthread.h"

class QueueingThread : public MMSThread {
public:
    enum State : int32_t { Created = 0, Run = 1, Pause = 2, Quit = 3 };

    QueueingThread(const std::string &name, int32_t waitSeconds);
    // Stops the thread (see stop).
    ~QueueingThread() override;

    // Starts the thread, or resumes it when it already runs.
    bool start() override;
    void pause();
    void resume();
    // Ends the thread once the code in hand is done.
    void quit();
    // Quits and waits for the thread to end.  A derived queue calls it
    // first in its destructor, so no code is handed to a part of it that
    // is already gone; never called from the queue's own thread.
    void stop();

    void enqueue(int32_t code);
    // Under the queue's lock: asks accept (with whether the queue is empty
    // and no code is in hand) and queues the code when it says so.
    bool enqueueIf(int32_t code, const std::function<bool(bool idle)> &accept);
    bool isQueued(int32_t code) const;
    bool isEmpty() const;
    // A code is being handed over.
    bool isHanding() const { return handing_; }
    void clear();
    const std::string &getName() const { return name_; }

protected:
    virtual void deliver(int32_t code) = 0;

private:
    void threadMain() override;
    void setState(State state);

    std::string name_;
    std::deque<int32_t> queue_;
    int32_t waitSeconds_;
    pthread_cond_t condition_;
    mutable pthread_mutex_t mutex_;
    std::atomic<int32_t> state_{Created};
    std::atomic<bool> handing_{false};
};
