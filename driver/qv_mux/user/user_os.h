// Host services of the user-space build: locks, sleeps, "user" copies that
// can be told to fault, I/O mappings into the simulated memory, and a log.
#pragma once

#include "mux_core.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qv_mux {

class HostSoc;

struct LogLine {
    int level;
    std::string text;
};

class UserOs {
public:
    enum class Sleep { Real, Virtual };

    explicit UserOs(HostSoc &soc) : soc_(soc) {}
    static const mux_os_ops *ops();

    void sleep_mode(Sleep m) { sleep_mode_ = m; }
    uint64_t slept_ms() const { return slept_ms_.load(); }
    // Virtual sleeps call this instead of waiting (tests play another thread).
    std::function<void(unsigned)> on_sleep;

    // A user pointer for which this returns false faults on copy.
    std::function<bool(const void *, unsigned long)> accessible = [](const void *p, unsigned long) {
        return p != nullptr;
    };

    std::vector<LogLine> log() const;
    void clear_log();
    bool logged(const std::string &text) const;
    int count(const std::string &text) const;
    std::function<void(int, const std::string &)> sink;  // optional echo
    int maps() const { return maps_.load(); }
    // The capture queue's lock, for a simulated capture driver that must
    // know which of its buffers the queue still holds.
    std::mutex &queue_mutex() { return queue_lock_; }

private:
    friend struct OsTrampolines;
    HostSoc &soc_;
    Sleep sleep_mode_ = Sleep::Virtual;
    std::atomic<uint64_t> slept_ms_{0};
    std::mutex locks_[MUX_NLOCKS];
    std::mutex queue_lock_;
    mutable std::mutex log_lock_;
    std::vector<LogLine> log_;
    std::atomic<int> maps_{0};
};

}  // namespace qv_mux
