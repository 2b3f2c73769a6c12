// Waiting on a condition instead of a fixed sleep, so a test holds on a
// loaded machine: polls until done() holds or the limit runs out.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// True once done() holds; false when the limit ran out first.
template <class Done>
bool eventually(Done &&done, std::chrono::milliseconds limit,
                std::chrono::milliseconds pace = std::chrono::milliseconds(2))
{
    for (const auto until = std::chrono::steady_clock::now() + limit; !done();) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(pace);
    }
    return true;
}

}  // namespace testsupport
