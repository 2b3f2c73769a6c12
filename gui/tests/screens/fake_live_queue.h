// A live request queue that only records what is pushed.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/live_queue.h"

class FakeLiveQueue : public LiveRequestQueue {
public:
    bool push(int32_t code) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.push_back(code);
        return true;
    }
    bool isBusy() const override { return false; }
    bool isQueued(int32_t code) const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
    }
    // The codes pushed since the last call.
    std::vector<int32_t> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int32_t> out;
        out.swap(codes_);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int32_t> codes_;
};
