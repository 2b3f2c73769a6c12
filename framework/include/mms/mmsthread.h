// Thread base class: derive, implement threadMain, call start().  Threads
// run detached with the default priority.
#pragma once

#include <memory>
#include <string>

class MMSThread {
public:
    explicit MMSThread(const std::string &identity = "MMSThread", int priority = 0, bool autodetach = true);
    virtual ~MMSThread();
    MMSThread(const MMSThread &) = delete;
    MMSThread &operator=(const MMSThread &) = delete;

    virtual void threadMain() = 0;
    // Starts threadMain on a new thread; false while it is still running
    // or when no thread could be created.
    virtual bool start();
    // True from start() until threadMain has returned.
    virtual bool isRunning();

    const std::string &getIdentity() const { return identity_; }

private:
    struct State;
    static void *trampoline(void *arg);

    std::string identity_;
    int priority_;
    bool autodetach_;
    std::shared_ptr<State> state_;
};
