// Thread base.  The running flag lives in a block shared with the thread,
// so an object deleted by its own threadMain is never touched again.
#include "mms/mmsthread.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>

struct MMSThread::State {
    std::atomic<bool> running{false};
};

namespace {
struct StartArg {
    MMSThread *thread;
    std::shared_ptr<void> state;
    std::atomic<bool> *running;
};
}  // namespace

MMSThread::MMSThread(const std::string &identity, int priority, bool autodetach)
    : identity_(identity), priority_(priority), autodetach_(autodetach), state_(std::make_shared<State>())
{}

MMSThread::~MMSThread() = default;

void *MMSThread::trampoline(void *arg)
{
    auto *start = static_cast<StartArg *>(arg);
    std::atomic<bool> *running = start->running;
    std::shared_ptr<void> keep = std::move(start->state);
    MMSThread *self = start->thread;
    delete start;
    self->threadMain();
    running->store(false);
    return nullptr;
}

bool MMSThread::start()
{
    bool expected = false;
    if (!state_->running.compare_exchange_strong(expected, true))
        return false;
    auto *arg = new StartArg{this, state_, &state_->running};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Always detached: nothing joins these threads, isRunning tells the end.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, &MMSThread::trampoline, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        state_->running.store(false);
        std::fprintf(stderr, "%s: cannot start thread (%d)\n", identity_.c_str(), rc);
        return false;
    }
    (void)priority_;
    (void)autodetach_;
    return true;
}

bool MMSThread::isRunning() { return state_->running.load(); }
