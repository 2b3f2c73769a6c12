// Window lifetime tokens.
#include "runtime.h"

#include <algorithm>

bool WindowLife::enter()
{
    std::lock_guard<std::mutex> lk(mutex);
    if (!alive)
        return false;
    inside.push_back(std::this_thread::get_id());
    return true;
}

void WindowLife::leave()
{
    std::lock_guard<std::mutex> lk(mutex);
    auto it = std::find(inside.begin(), inside.end(), std::this_thread::get_id());
    if (it != inside.end())
        inside.erase(it);
    cv.notify_all();
}

void WindowLife::end()
{
    std::unique_lock<std::mutex> lk(mutex);
    alive = false;
    // Threads other than this one finish first; this thread's own
    // emissions (a slot deleting its window) check alive afterwards.
    cv.wait(lk, [&] {
        return std::all_of(inside.begin(), inside.end(),
                           [](std::thread::id id) { return id == std::this_thread::get_id(); });
    });
}
