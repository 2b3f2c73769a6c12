// Numbered log levels, the recorder's "[file:line] " trace lines and its
// shell-command wrapper.
#pragma once

constexpr int LOG_LEVEL_COUNT = 10;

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
