// Numbered log levels, trace lines and the shell-command wrapper.
#include "base/system.log.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

// Written at start-up, read by every thread.
std::atomic<int> levels[LOG_LEVEL_COUNT];

// Level 0 is left out because log_level_set uses it to address all levels at once; its entry is
// stored but does not make a line appear.
bool traced_level(int level) { return level >= 1 && level < LOG_LEVEL_COUNT; }

}  // namespace

int log_level_set(const char *on, const char *level)
{
    if (!on || !level)
        return 1;
    // Any nonzero number is stored as exactly 1, the value log_level_enabled compares with.
    const int value = atoi(on) != 0 ? 1 : 0;
    // Text that does not start with a number reads as 0 and so addresses all levels.
    const int index = atoi(level);
    if (index == 0) {
        for (auto &entry : levels)
            entry.store(value, std::memory_order_relaxed);
    } else if (traced_level(index)) {
        levels[index].store(value, std::memory_order_relaxed);
    }
    return 1;
}

int log_level_enabled(int level)
{
    return traced_level(level) && levels[level].load(std::memory_order_relaxed) == 1;
}

// Includes bit 0, which is set only by switching everything on: the mask is then 0x3FF.
unsigned int log_level_mask(void)
{
    unsigned int mask = 0;
    for (int i = 0; i < LOG_LEVEL_COUNT; i++)
        if (levels[i].load(std::memory_order_relaxed))
            mask |= 1u << i;
    return mask;
}

// Negative levels are the console levels and bypass the switches.
int log_shown(int level) { return level < 0 || log_level_enabled(level); }

void log_print(int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(level == LOG_ALERT ? stderr : stdout, format, args);
    va_end(args);
}

void log_thread_start(const char *module, const char *name)
{
    log_print(LOG_INFO, "[%s:%s] >>>>>>>>>>> thread id : %ld <<<<<<<<<<<<<<\n", module, name,
              static_cast<long>(gettid()));
}

void debug_log(int level, const char *format, ...)
{
    if (!log_level_enabled(level))
        return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void debug_log_at(const char *file, int line, int level, const char *format, ...)
{
    if (!log_level_enabled(level))
        return;
    va_list args;
    va_start(args, format);
    // One lock, so that another thread's line cannot split prefix and text.
    flockfile(stdout);
    // The stream lock is recursive, so printf and vprintf can take it again while this thread
    // holds it.
    printf("[%s:%d] ", file, line);
    vprintf(format, args);
    funlockfile(stdout);
    va_end(args);
}

int run_system_command(const char *command)
{
    // A null command is skipped and still gives 0, so the return value says nothing about whether
    // a command ran.
    if (command)
        plat_system(command);
    return 0;
}

int run_system_command_timeout(const char *command, int timeout_ms)
{
    (void)timeout_ms;
    return run_system_command(command);
}
