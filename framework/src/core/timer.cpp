// Timers.  Each armed timer has a detached thread that owns a reference to
// the timer's state block, so stop() and the destructor only flag the
// block and never wait, and a slot may delete its own timer.
#include "mms/mmstimer.h"
#include "runtime.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;  // monotonic: the programs set the wall clock

// Runs a timer as a loop that sleeps on a condition variable until the due time and emits the
// signal with the mutex released. start(), stop() and the destructor change the State under its
// mutex and wake the loop, and generation tells it that its wait was overtaken. The loop clears
// threadAlive under the lock that covered its last check, so start() either reaches a live loop or
// makes a new thread.
struct MMSTimer::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool singleShot = false;
    bool armed = false;
    bool dead = false;
    bool threadAlive = false;
    bool counted = false;  // holds one count in busy().timers
    unsigned int interval = 0;
    unsigned int first = 0;
    unsigned long generation = 0;
    Clock::time_point due;
    MMSSignal<void> signal;

    // Counts the timer as busy while a single-shot is armed or a slot runs.
    void setBusy(bool on)
    {
        // Acts only on a change, so repeated calls hold a single count. The caller must hold the
        // mutex.
        if (on != counted) {
            counted = on;
            busy().timers += on ? 1 : -1;
        }
    }
};

namespace {

void timerLoop(std::shared_ptr<MMSTimer::State> st)
{
    std::unique_lock<std::mutex> lk(st->mutex);
    while (st->armed && !st->dead) {
        unsigned long gen = st->generation;
        st->cv.wait_until(lk, st->due, [&] { return !st->armed || st->dead || st->generation != gen; });
        if (!st->armed || st->dead)
            break;
        // A restart during the wait goes round again with the new due time. After start(500), a
        // start(1000) 200 ms later fires at 1200 ms, not at 500.
        if (st->generation != gen || Clock::now() < st->due)
            continue;
        // A single-shot is disarmed before its slot runs, so a start() from the slot arms it again
        // and the loop goes on. A periodic timer steps from the old due time, not from now: at 100
        // ms with a 30 ms slot it still fires at 100, 200 and 300.
        if (st->singleShot)
            st->armed = false;
        else
            st->due += std::chrono::milliseconds(st->interval ? st->interval : 1);
        st->setBusy(true);
        lk.unlock();
        st->signal.emit();
        lk.lock();
        // Drops the count after the slot unless the slot has armed a single-shot again.
        st->setBusy(st->singleShot && st->armed);
    }
    st->setBusy(false);
    st->threadAlive = false;
}

}  // namespace

MMSTimer::MMSTimer(bool singleShot)
    : MMSThread("MMSTimer"), state_(std::make_shared<State>()), timeOut(state_->signal)
{
    state_->singleShot = singleShot;
}

MMSTimer::~MMSTimer()
{
    std::lock_guard<std::mutex> lk(state_->mutex);
    state_->dead = true;
    state_->armed = false;
    // With a live thread the loop releases the count itself, because a slot may still be running.
    if (!state_->threadAlive)
        state_->setBusy(false);
    state_->cv.notify_all();
}

bool MMSTimer::start(unsigned int milliSeconds, unsigned int firstMilliSeconds)
{
    std::lock_guard<std::mutex> lk(state_->mutex);
    state_->interval = milliSeconds;
    state_->first = firstMilliSeconds;
    state_->armed = true;
    state_->generation++;
    // The first delay applies once: start(1000, 50) fires at 50, 1050 and 2050 ms. Zero means the
    // normal interval.
    state_->due =
        Clock::now() + std::chrono::milliseconds(firstMilliSeconds ? firstMilliSeconds : milliSeconds);
    if (state_->singleShot)
        state_->setBusy(true);
    state_->cv.notify_all();
    if (state_->threadAlive)
        return true;
    try {
        // The new thread blocks on the mutex held here, so it cannot clear threadAlive before it
        // is set below.
        std::thread(timerLoop, state_).detach();
    } catch (const std::system_error &e) {
        state_->armed = false;
        state_->setBusy(false);
        std::fprintf(stderr, "MMSTimer: cannot start thread: %s\n", e.what());
        return false;
    }
    state_->threadAlive = true;
    return true;
}

bool MMSTimer::restart()
{
    unsigned int interval, first;
    {
        // The lock ends with this block, because start() takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lk(state_->mutex);
        interval = state_->interval;
        first = state_->first;
    }
    return start(interval, first);
}

bool MMSTimer::stop()
{
    std::lock_guard<std::mutex> lk(state_->mutex);
    state_->armed = false;
    state_->generation++;
    if (!state_->threadAlive)
        state_->setBusy(false);
    state_->cv.notify_all();
    return true;
}

bool MMSTimer::isRunning()
{
    std::lock_guard<std::mutex> lk(state_->mutex);
    // Reports the thread, not the armed state, so it can stay true for a while after stop().
    return state_->threadAlive;
}
