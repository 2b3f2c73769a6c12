// Mutex wrapper, millisecond clock and sleep, command runner.
#include "mms/mmstools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <sstream>
#include <vector>

// Wraps a pthread mutex, reads and sleeps on the monotonic clock, and starts commands as child
// processes.
MMSMutex::MMSMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Locking twice from one thread returns EDEADLK instead of hanging, and unlocking a mutex held
    // by another thread returns EPERM.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

MMSMutex::~MMSMutex() { pthread_mutex_destroy(&mutex_); }
int MMSMutex::lock() { return pthread_mutex_lock(&mutex_); }
int MMSMutex::unlock() { return pthread_mutex_unlock(&mutex_); }
int MMSMutex::trylock() { return pthread_mutex_trylock(&mutex_); }

unsigned int getMTimeStamp()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Runs from 0 to 999999 and wraps every 1000 seconds: 1234.567 s gives 234567. Code that
    // subtracts two stamps must allow for the wrap.
    return unsigned(ts.tv_sec % 1000) * 1000u + unsigned(ts.tv_nsec / 1000000);
}

void msleep(unsigned int milliSeconds)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += milliSeconds / 1000;
    ts.tv_nsec += long(milliSeconds % 1000) * 1000000L;
    // Carries into the seconds, since tv_nsec must stay below one billion: 0.9 s plus 250 ms
    // becomes 1 s and 150000000 ns.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so resuming after a signal does not lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

pid_t executeCmd(const std::string &cmd)
{
    std::istringstream in(cmd);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return -1;
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    // The pointers refer into words, which must not change before execv.
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // No shell and no PATH search: the first word must be a path, and quotes or redirections
        // are passed on as plain text.
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}
