/*
 * Hands clip paths from callers to one worker thread, which runs the player program for them, and
 * changes the mixer by running commands. The play and queue calls end in append, which puts a path
 * on a deque and signals the condition variable; threadMain wakes, takes paths with takeNext and
 * blocks in play until the child process ends, so clips do not overlap. The mutex guards the deque
 * and is free while a clip plays, whereas the saved level and the busy and quit flags are atomics
 * read without it.
 */
#include "device_one/sound.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>

#include "mms/mmstools.h"
#include "platform/platform.h"
#include "sysio/console.h"
#include "system/services/environment.h"

const char *const SOUND_CLICK = "share/sound/waterdrop.pcm";
const char *const SOUND_ALWAYS = "share/sound/011.pcm";

namespace {

constexpr const char *kObject = "Sound";
// The clip player and its options; the clip's path goes last.
constexpr const char *kPlayer[] = {"/usr/bin/aplay", "-Dplug:tcc", "-t",     "raw", "-r",
                                   "22050",          "-f",         "S16_LE", "-q",  "-M"};
constexpr int kTopLevel = 4;
constexpr int kIdleWaitSeconds = 5;
constexpr int kStopChecks = 100;
constexpr unsigned kStopCheckMs = 5;

// numid=17 is the speaker's volume, 28 and 29 its switches; indexed by level.
constexpr const char *kSpeakerVolume[] = {
    "/usr/bin/amixer -q cset numid=17  0", "/usr/bin/amixer -q cset numid=17 17",
    "/usr/bin/amixer -q cset numid=17 19", "/usr/bin/amixer -q cset numid=17 22",
    "/usr/bin/amixer -q cset numid=17 25",
};
constexpr const char *kSpeakerOff[] = {"/usr/bin/amixer -q cset numid=28  0",
                                       "/usr/bin/amixer -q cset numid=29  0"};
constexpr const char *kSpeakerOn[] = {"/usr/bin/amixer -q cset numid=28  1",
                                      "/usr/bin/amixer -q cset numid=29  1"};
// numid=59 and 66 are the microphone's capture switches.
constexpr const char *kMicOff[] = {"/usr/bin/amixer -q cset numid=59 0\n",
                                   "/usr/bin/amixer -q cset numid=66 0\n"};
constexpr const char *kMicOn[] = {"/usr/bin/amixer -q cset numid=59 1\n",
                                  "/usr/bin/amixer -q cset numid=66 1\n"};

bool speaker_silent() { return Environment::getSysEnv()->speakerVolume == 0; }
bool lcd_off_for_heat() { return Environment::getSysStatus()->lcdOff == 1; }

// Waits on the monotonic clock, so a clock set by GPS or the user cannot
// stretch or cut the idle wait.
void init_monotonic_cond(pthread_cond_t &cond)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&cond, &attributes);
    pthread_condattr_destroy(&attributes);
}

}  // namespace

Sound *Sound::getInstance()
{
    static Sound *instance = new Sound();
    return instance;
}

Sound::Sound() : MMSThread("MMSThread", 0, true)
{
    pthread_mutex_init(&mutex_, nullptr);
    init_monotonic_cond(wake_);
}

Sound::~Sound()
{
    stop();
    // stop gives up after 100 checks of 5 ms, but a clip can last longer. The thread still uses
    // the mutex and the condition, so they may be destroyed only once it has ended.
    while (isRunning())
        msleep(kStopCheckMs);
    pthread_cond_destroy(&wake_);
    pthread_mutex_destroy(&mutex_);
}

void Sound::setMixerVolume(int level)
{
    // The level indexes kSpeakerVolume, so the range test must come before the lookup.
    if (level < 0 || level > kTopLevel)
        return;
    plat_system(kSpeakerVolume[level]);
    // Both command arrays must keep the same length: the conditional yields an array for the loop
    // only when their types match.
    for (const char *command : level == 0 ? kSpeakerOff : kSpeakerOn)
        plat_system(command);
}

void Sound::setMicMute(int mute)
{
    if (mute != 0 && mute != 1)
        return;
    for (const char *command : mute ? kMicOff : kMicOn)
        plat_system(command);
}

// Caller holds the mutex.
int Sound::append(const char *path)
{
    busy_ = true;
    queue_.emplace_back(path);
    pthread_cond_signal(&wake_);
    return 1;
}

int Sound::playFile(const char *path)
{
    if (quit_ || !path)
        return 0;
    // Only tried: a click must never block the GUI behind a producer.
    int rc = pthread_mutex_trylock(&mutex_);
    if (rc != 0) {
        ERROR_LINE("Drop Sound: rc: %d", rc);
        return 0;
    }
    // takeNext removes a clip before it plays, so the queue is empty during playback and one click
    // can still line up behind the current clip; a second one is dropped.
    int taken = queue_.empty() ? append(path) : 0;
    pthread_mutex_unlock(&mutex_);
    return taken;
}

int Sound::queueFileAlways(const char *path)
{
    if (!path)
        return 1;
    pthread_mutex_lock(&mutex_);
    int taken = append(path);
    pthread_mutex_unlock(&mutex_);
    return taken;
}

int Sound::queueFile(const char *path) { return quit_ ? 0 : queueFileAlways(path); }

int Sound::playSound(const std::string &path)
{
    // The conditional binds last: the clip plays if the speaker is on or the LCD is off for heat.
    // At level 0 with lcdOff 1 it is still played.
    return !speaker_silent() || lcd_off_for_heat() ? playFile(path.c_str()) : 0;
}

// A string literal picks this overload rather than the std::string one, and so is silent at level
// 0 whatever the LCD does.
int Sound::playSound(const char *path) { return speaker_silent() ? 0 : playFile(path); }

int Sound::queueSound(const std::string &path)
{
    return !speaker_silent() || lcd_off_for_heat() ? queueFile(path.c_str()) : 0;
}

void Sound::playClick()
{
    if (speaker_silent())
        console_trace(kObject, "click", __LINE__, "Off");
    else
        playFile(SOUND_CLICK);
}

void Sound::stop()
{
    if (isRunning()) {
        quit_ = true;
        // threadMain holds the mutex from its test of quit_ until it waits. Signalling under the
        // mutex therefore cannot fall between the two and be lost.
        pthread_mutex_lock(&mutex_);
        pthread_cond_signal(&wake_);
        pthread_mutex_unlock(&mutex_);
        for (int check = 0; check < kStopChecks && isRunning(); check++)
            msleep(kStopCheckMs);
    }
    setMixerVolume(0);
}

bool Sound::takeNext(std::string &path)
{
    pthread_mutex_lock(&mutex_);
    bool taken = !queue_.empty();
    if (taken) {
        path = std::move(queue_.front());
        queue_.pop_front();
    }
    pthread_mutex_unlock(&mutex_);
    return taken;
}

void Sound::play(const std::string &path)
{
    const bool always = path.find(SOUND_ALWAYS) != std::string::npos;
    if (always)
        setMixerVolume(kTopLevel);
    // argv borrows the characters of path, which outlives the spawn call, and needs the closing
    // null as its end mark.
    std::vector<const char *> argv(std::begin(kPlayer), std::end(kPlayer));
    argv.push_back(path.c_str());
    argv.push_back(nullptr);
    pid_t pid = plat_spawn(argv.data());
    if (pid <= 0) {
        // errno is copied first, because the logging calls may change it.
        int error = errno;
        ERROR_LINE("ERROR : pid: %d err: %d, %s\n", int(pid), error, strerror(error));
    } else {
        // A signal can interrupt the wait; without the retry the next clip could start over this
        // one and the child would be left unreaped.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (always)
        setMixerVolume(savedLevel_);
}

void Sound::threadMain()
{
    pthread_mutex_lock(&mutex_);
    while (!quit_) {
        if (queue_.empty()) {
            // Cleared under the mutex with the queue seen empty, so it cannot overwrite the true
            // that append sets for a new clip.
            busy_ = false;
            timespec deadline{};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += kIdleWaitSeconds;
            pthread_cond_timedwait(&wake_, &mutex_, &deadline);
            // A signal, a timeout and a spurious wake-up all lead back to the tests of quit_ and
            // the queue.
            continue;
        }
        pthread_mutex_unlock(&mutex_);
        busy_ = true;
        // This loop does not look at quit_, so clips already queued when stop is called during
        // playback are still played before the thread ends.
        for (std::string path; takeNext(path);)
            if (!path.empty())
                play(path);
        pthread_mutex_lock(&mutex_);
    }
    pthread_mutex_unlock(&mutex_);
}
