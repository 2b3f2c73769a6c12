// Small helpers of the framework: the error-checking mutex wrapper, the
// millisecond stamp and sleep, and the command runner.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <string>

// Error-checking mutex: relocking from the owner or unlocking from another
// thread fails with an error code instead of hanging.
class MMSMutex {
public:
    MMSMutex();
    ~MMSMutex();
    MMSMutex(const MMSMutex &) = delete;
    MMSMutex &operator=(const MMSMutex &) = delete;

    int lock();     // 0, or the pthread error (EDEADLK when already owned)
    int unlock();   // 0, or EPERM when not owned by the caller
    int trylock();  // 0, or EBUSY

private:
    pthread_mutex_t mutex_;
};

// Milliseconds: seconds modulo 1000 times 1000 plus milliseconds of the
// monotonic clock, so it wraps every 1000 s and never jumps when the
// wall clock is set.
unsigned int getMTimeStamp();

// Sleeps the given milliseconds (monotonic clock, restarts after signals).
void msleep(unsigned int milliSeconds);

// Splits the line at blanks, forks and executes the program without a
// shell, and returns the child's pid without waiting (-1 on failure).
pid_t executeCmd(const std::string &cmd);
