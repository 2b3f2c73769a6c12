// Host services of the user-space build.
#include "user_os.h"

#include "host_soc.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace qv_mux {

// Implements the table of OS services that the mux core calls, on top of standard C++ mutexes,
// sleeps and memory copies. Each entry receives the UserOs as an untyped context pointer and works
// on that object's state. Messages from the core collect in a log that has its own lock, so
// reading it never waits for the queue lock or the numbered locks.
std::vector<LogLine> UserOs::log() const
{
    std::lock_guard<std::mutex> g(log_lock_);
    return log_;
}

void UserOs::clear_log()
{
    std::lock_guard<std::mutex> g(log_lock_);
    log_.clear();
}

int UserOs::count(const std::string &text) const
{
    std::lock_guard<std::mutex> g(log_lock_);
    // Only whole lines match; a line that merely contains the text isn't counted.
    return static_cast<int>(
        std::count_if(log_.begin(), log_.end(), [&](const LogLine &l) { return l.text == text; }));
}

bool UserOs::logged(const std::string &text) const { return count(text) > 0; }

struct OsTrampolines {
    static UserOs *O(void *c) { return static_cast<UserOs *>(c); }
    static void vlog(void *c, int level, const char *fmt, mux_va_list ap)
    {
        char buf[512];
        std::vsnprintf(buf, sizeof(buf), fmt, ap);
        // The sink runs before log_lock_ is taken, so it may itself call log() or count() without
        // deadlock.
        if (O(c)->sink)
            O(c)->sink(level, buf);
        std::lock_guard<std::mutex> g(O(c)->log_lock_);
        // Once the log holds 100000 lines, further messages reach only the sink.
        if (O(c)->log_.size() < 100000)
            O(c)->log_.push_back({level, buf});
    }
    static void msleep(void *c, unsigned ms)
    {
        // Requested time is added up in both modes, so virtual sleeps show in slept_ms() too.
        O(c)->slept_ms_ += ms;
        if (O(c)->sleep_mode_ == UserOs::Sleep::Real)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        else if (O(c)->on_sleep)
            O(c)->on_sleep(ms);
    }
    static unsigned long copy(void *c, void *dst, const void *src, unsigned long n, const void *user)
    {
        // Returns the number of bytes not copied: all n on a simulated fault, otherwise 0. There
        // are no partial copies.
        if (!O(c)->accessible(user, n))
            return n;
        std::memcpy(dst, src, n);
        return 0;
    }
    static unsigned long from_user(void *c, void *dst, const void *usrc, unsigned long n)
    {
        return copy(c, dst, usrc, n, usrc);
    }
    static unsigned long to_user(void *c, void *udst, const void *src, unsigned long n)
    {
        return copy(c, udst, src, n, udst);
    }
    static unsigned long queue_lock(void *c)
    {
        O(c)->queue_lock_.lock();
        // The value is a placeholder for saved state; queue_unlock ignores it.
        return 0;
    }
    static void queue_unlock(void *c, unsigned long) { O(c)->queue_lock_.unlock(); }
    static void lock(void *c, int which) { O(c)->locks_[which].lock(); }
    static int trylock(void *c, int which) { return O(c)->locks_[which].try_lock() ? 1 : 0; }
    static void unlock(void *c, int which) { O(c)->locks_[which].unlock(); }
    static void *io_map(void *c, uint32_t phys, uint32_t len)
    {
        // Counts mappings still open, so each io_map needs its io_unmap to bring maps() back to 0.
        O(c)->maps_++;
        return O(c)->soc_.virt(phys, len);
    }
    static void io_unmap(void *c, void *) { O(c)->maps_--; }
    static void io_fill(void *, void *virt, int byte, uint32_t len) { std::memset(virt, byte, len); }
};

const mux_os_ops *UserOs::ops()
{
    using T = OsTrampolines;
    // Entries are matched by position and must follow the member order of mux_os_ops.
    static const mux_os_ops table = {
        T::vlog, T::msleep,  T::from_user, T::to_user, T::queue_lock, T::queue_unlock,
        T::lock, T::trylock, T::unlock,    T::io_map,  T::io_unmap,   T::io_fill,
    };
    return &table;
}

}  // namespace qv_mux
