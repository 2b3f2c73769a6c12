/*
 * Carries request codes from any calling thread to the slots of the output signal, which run on
 * the queue's thread. A single atomic pointer names the queue in use, and the built-in one is
 * started only if that pointer is still empty when a queue is first asked for.
 */
#include "base/live_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "mms/mmsthread.h"
#include "system/services/environment.h"

namespace {

// First in, first out, one code at a time; nothing is taken once the
// program shuts down.
class PlainLiveQueue : public LiveRequestQueue, public MMSThread {
public:
    // The thread starts in the constructor's body, when the mutex and the deque that its loop uses
    // are already built.
    PlainLiveQueue() : MMSThread("PlainLiveQueue") { MMSThread::start(); }

    bool push(int32_t code) override
    {
        if (Environment::getSysStatus()->shuttingDown)
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.push_back(code);
        wake_.notify_one();
        return true;
    }
    bool isBusy() const override { return busy_; }
    bool isQueued(int32_t code) const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
    }

    void threadMain() override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !codes_.empty(); });
            int32_t code = codes_.front();
            codes_.pop_front();
            busy_ = true;
            // The lock is released while the slots run, so they can call push() or isQueued()
            // without deadlock. From here the code counts as busy and no longer as queued.
            lock.unlock();
            output.emit(code);
            lock.lock();
            busy_ = false;
        }
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<int32_t> codes_;
    std::atomic<bool> busy_{false};
};

std::atomic<LiveRequestQueue *> &registered()
{
    static std::atomic<LiveRequestQueue *> queue{nullptr};
    return queue;
}

}  // namespace

LiveRequestQueue *live_queue()
{
    LiveRequestQueue *queue = registered();
    if (queue)
        return queue;
    static PlainLiveQueue *plain = new PlainLiveQueue();
    LiveRequestQueue *expected = nullptr;
    // Stores the plain queue only if the pointer is still null, so a queue registered in the
    // meantime is kept.
    registered().compare_exchange_strong(expected, plain);
    return registered();
}

void set_live_queue(LiveRequestQueue *queue) { registered() = queue; }
