/*
 * Plays raw sound files one by one from a queue that addSound() fills and playPass(), looped by
 * the thread, empties from the front.
 */
#include "sound/audio_play_ctrl.h"

#include <chrono>

namespace {

constexpr const char *kPlayer = "/usr/bin/aplay -Dplug:tcc -t raw -r 22050 -f S16_LE  -q -M ";

}  // namespace

AudioPlayCtrl::AudioPlayCtrl(std::function<int(const char *)> run)
    : MMSThread("MMSThread", 0, true), run_(std::move(run))
{}

std::string AudioPlayCtrl::playerCommand(const std::string &path) { return kPlayer + path + "\n"; }

bool AudioPlayCtrl::addSound(const char *path)
{
    if (!path)
        return true;
    // The caller is never held up here, at the price of a lost sound when the lock is taken.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return true;
    queue_.emplace_back(path);
    wake_.notify_one();
    return true;
}

bool AudioPlayCtrl::playPass(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, wait, [this] { return !queue_.empty(); });
    if (queue_.empty())
        return false;
    // Queued paths play back to back; the queue is looked at again after
    // each sound, without waiting.
    while (!queue_.empty()) {
        // The path is moved out before unlocking, because addSound() may change the queue while
        // the player runs. Holding the lock through run_ would make addSound() drop sounds for
        // that whole time.
        std::string path = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        if (!path.empty())
            run_(playerCommand(path).c_str());
        lock.lock();
    }
    return true;
}

void AudioPlayCtrl::threadMain()
{
    for (;;)
        playPass(std::chrono::seconds(kIdleWaitSeconds));
}
