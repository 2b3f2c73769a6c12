// The updater's sound player: a thread that plays queued sound files one
// after the other through the command-line player, looking at its queue
// at least every 5 s.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "mms/mmsthread.h"

class AudioPlayCtrl : public MMSThread {
public:
    static constexpr unsigned kIdleWaitSeconds = 5;

    // run carries out each player command line (the board's shell).
    explicit AudioPlayCtrl(std::function<int(const char *)> run);

    // Queues the path unless the queue is busy this very moment (then the
    // sound is dropped); true either way.
    bool addSound(const char *path);

    void threadMain() override;
    // One pass of the thread: waits up to the idle time, then plays every
    // queued path; false when the wait ended with nothing queued.
    bool playPass(std::chrono::milliseconds wait);

    // "/usr/bin/aplay ... -M PATH\n".
    static std::string playerCommand(const std::string &path);

private:
    std::function<int(const char *)> run_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
};
