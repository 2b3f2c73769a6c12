// The GUI's sound player: raw 16-bit clips under share/sound played one
// after another by the board's player program on a thread of its own, and
// the speaker level and microphone switches through the board's mixer.
#pragma once

#include <pthread.h>

#include <atomic>
#include <deque>
#include <string>

#include "mms/mmsthread.h"

extern const char *const SOUND_CLICK;   // "share/sound/waterdrop.pcm"
extern const char *const SOUND_ALWAYS;  // "share/sound/011.pcm", always at the top level

class Sound : public MMSThread {
public:
    // The process-wide player, created on first use.
    static Sound *getInstance();
    Sound();
    ~Sound() override;

    // Speaker level 0..4 (other levels do nothing).
    static void setMixerVolume(int level);
    // 1 mutes the microphone, 0 switches it on (other values do nothing).
    static void setMicMute(int mute);
    // The level restored after SOUND_ALWAYS.
    void setVolumeLevel(int level) { savedLevel_ = level; }
    // A sound is queued or playing.
    bool isPlaying() const { return busy_; }

    // Plays the file when nothing is queued; dropped otherwise (and when the
    // queue is busy this instant).  1 when taken.
    int playFile(const char *path);
    // Appends the file behind whatever is queued; 1 when taken (and for no
    // path), 0 once stopped.
    int queueFile(const char *path);
    // As queueFile, also after stop (the shutdown sounds).
    int queueFileAlways(const char *path);

    // The gated forms: nothing at speaker level 0, except that the string
    // forms still sound while the LCD is off for heat.
    int playSound(const std::string &path);
    int playSound(const char *path);
    int queueSound(const std::string &path);
    void playClick();

    // Ends the thread (waiting at most 500 ms for it) and mutes the speaker;
    // a file still playing plays to its end.
    void stop();

    void threadMain() override;

private:
    int append(const char *path);
    bool takeNext(std::string &path);
    void play(const std::string &path);

    pthread_mutex_t mutex_;
    pthread_cond_t wake_;
    std::deque<std::string> queue_;
    std::atomic<int> savedLevel_{0};
    std::atomic<bool> busy_{false};
    std::atomic<bool> quit_{false};
};
