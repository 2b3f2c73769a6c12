// The recorder's console lines, its numbered log levels and its
// shell-command wrapper.
//
// Every line goes through vlog(): the level is tested before anything is
// formatted (the arguments of a line that is not shown are not evaluated),
// and the text is the line's own fixed format.  A source file names its
// module once, as the path its lines show:
//     #define LOG_MODULE "system/system.device.c"
// vlog_at(), vlog_fn() and vlog_as() fill the first two conversions of the
// format ("[%s:%d] ", "%s::%d >> " ...) with a site and the line.
#pragma once

// Console levels, always shown.  LOG_ALERT goes to standard error: failed
// message sends, the queue, the watchdog and the board's sysfs writes.
// LOG_ERR (an error of a module) and LOG_INFO (progress, settings) go to
// standard output.
constexpr int LOG_ALERT = -3;
constexpr int LOG_ERR = -2;
constexpr int LOG_INFO = -1;
// Levels 1..9 are the numbered trace levels below, shown when switched on.
constexpr int LOG_LEVEL_COUNT = 10;

// Colours of the lines that matter: errors, stops and mode changes; start
// and close progress; settings.
#define COLOR_RED "\033[1;31m"
#define COLOR_GREEN "\033[1;32m"
#define COLOR_CYAN "\033[1;36m"
#define COLOR_END "\33[0m"

#define vlog(level, ...) \
    do { \
        if (log_shown(level)) \
            log_print(level, __VA_ARGS__); \
    } while (0)
// The site is the name the line shows: the module, the function, or the
// name a line's documents give it (the thread, the state machine).
#define vlog_as(level, site, format, ...) vlog(level, format, site, __LINE__, ##__VA_ARGS__)
#define vlog_at(level, format, ...) vlog_as(level, LOG_MODULE, format, ##__VA_ARGS__)
#define vlog_fn(level, format, ...) vlog_as(level, __func__, format, ##__VA_ARGS__)
// A module thread's start line, with the module and the thread's name.
#define vlog_thread_start(name) log_thread_start(LOG_MODULE, name)

// 1 when a line of this level is printed.
int log_shown(int level);
// Prints the line whatever its level; use vlog().
void log_print(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void log_thread_start(const char *module, const char *name);

// Both texts go through atoi.  Level 0 switches all ten levels on (on
// nonzero) or off; levels 1..9 switch one; other levels are ignored.
// Returns 1.
int log_level_set(const char *on, const char *level);
// 1 when level is 1..9 and switched on.
int log_level_enabled(int level);
// Bit i set for each level i that is on.
unsigned int log_level_mask(void);

// Print to stdout when the level is on; debug_log_at prefixes "[file:line] ".
void debug_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void debug_log_at(const char *file, int line, int level, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Runs a shell command through the platform; its result is not reported.
// Returns 0.  The time-out of the second form is accepted and ignored.
int run_system_command(const char *command);
int run_system_command_timeout(const char *command, int timeout_ms);
