/*
 * One mutex guards the code queue and one condition wakes the worker for new codes and state
 * changes. Callers push codes or set the state from their own threads, while threadMain takes
 * codes from the front and passes them to deliver with the mutex released. Codes queued during a
 * pause stay until the state is Run again, and those left at Quit are not delivered.
 */
#include "system/services/queueing_thread.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>

QueueingThread::QueueingThread(const std::string &name, int32_t waitSeconds)
    : MMSThread("MMSThread", 0, true), name_(name), waitSeconds_(waitSeconds)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // The deadline in threadMain is read from the same monotonic clock, so setting the wall clock
    // neither stretches nor cuts a wait.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&condition_, &attributes);
    pthread_condattr_destroy(&attributes);
    pthread_mutex_init(&mutex_, nullptr);
}

QueueingThread::~QueueingThread()
{
    stop();
    pthread_cond_destroy(&condition_);
    pthread_mutex_destroy(&mutex_);
}

void QueueingThread::setState(State state)
{
    pthread_mutex_lock(&mutex_);
    state_ = state;
    pthread_cond_signal(&condition_);
    pthread_mutex_unlock(&mutex_);
}

bool QueueingThread::start()
{
    if (isRunning()) {
        setState(Run);
        return true;
    }
    // Set before the thread begins, because a Quit left by an earlier run would end threadMain at
    // its first test.
    state_ = Run;
    return MMSThread::start();
}

void QueueingThread::pause()
{
    if (isRunning())
        setState(Pause);
}

void QueueingThread::resume() { setState(Run); }

void QueueingThread::quit() { setState(Quit); }

void QueueingThread::stop()
{
    quit();
    while (isRunning())
        usleep(1000);
}

void QueueingThread::enqueue(int32_t code)
{
    pthread_mutex_lock(&mutex_);
    queue_.push_back(code);
    pthread_cond_signal(&condition_);
    pthread_mutex_unlock(&mutex_);
}

bool QueueingThread::enqueueIf(int32_t code, const std::function<bool(bool idle)> &accept)
{
    pthread_mutex_lock(&mutex_);
    // A code in deliver has already left the queue, so an empty queue alone does not mean idle.
    // The callback runs with the mutex held and must not call this object's locking methods, or it
    // would deadlock.
    bool accepted = accept(queue_.empty() && !handing_);
    if (accepted) {
        queue_.push_back(code);
        pthread_cond_signal(&condition_);
    }
    pthread_mutex_unlock(&mutex_);
    return accepted;
}

bool QueueingThread::isQueued(int32_t code) const
{
    pthread_mutex_lock(&mutex_);
    bool found = std::find(queue_.begin(), queue_.end(), code) != queue_.end();
    pthread_mutex_unlock(&mutex_);
    return found;
}

bool QueueingThread::isEmpty() const
{
    pthread_mutex_lock(&mutex_);
    bool empty = queue_.empty();
    pthread_mutex_unlock(&mutex_);
    return empty;
}

void QueueingThread::clear()
{
    pthread_mutex_lock(&mutex_);
    queue_.clear();
    pthread_mutex_unlock(&mutex_);
}

void QueueingThread::threadMain()
{
    pthread_mutex_lock(&mutex_);
    while (state_ != Quit) {
        // The queue is looked at under the mutex whatever ended the wait,
        // so a code pushed as a timed wait runs out is handled, not left
        // behind for the next wake-up.
        if (queue_.empty()) {
            timespec limit{};
            clock_gettime(CLOCK_MONOTONIC, &limit);
            limit.tv_sec += waitSeconds_;
            pthread_cond_timedwait(&condition_, &mutex_, &limit);
        }
        while (!queue_.empty() && state_ == Run) {
            int32_t code = queue_.front();
            queue_.pop_front();
            handing_ = true;
            // Released so that deliver may enqueue codes itself; the state is read again
            // afterwards, so a pause or quit takes effect between two codes.
            pthread_mutex_unlock(&mutex_);
            deliver(code);
            pthread_mutex_lock(&mutex_);
            handing_ = false;
        }
        // An enqueue also signals the condition, so the state is tested again after each wake-up.
        while (state_ == Pause)
            pthread_cond_wait(&condition_, &mutex_);
    }
    pthread_mutex_unlock(&mutex_);
}
