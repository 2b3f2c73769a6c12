// Console lines of the program: trace lines (millisecond stamp, object,
// function, line) on the error stream, info and error lines (source,
// function, line) on standard output.  Every line is always written.
#pragma once

#include <cstdarg>
#include <cstddef>

// Colours in ANSI order; anything outside 0..7 is the terminal's default.
enum ConsoleColour {
    CC_BLACK,
    CC_RED,
    CC_GREEN,
    CC_YELLOW,
    CC_BLUE,
    CC_MAGENTA,
    CC_CYAN,
    CC_WHITE,
    CC_DEFAULT = 9
};

constexpr int CONSOLE_BUFFER_SIZE = 2048;

// Formats the coloured line in one bounded buffer and prints it with one
// call; returns the length printed, escape sequences included.
int color_printf(bool bold, int foreground, int background, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int vcolor_printf(bool bold, int foreground, int background, const char *format, va_list args)
    __attribute__((format(printf, 4, 0)));

// The millisecond stamp of the trace lines: seconds modulo 1000 times 1000
// plus milliseconds of the monotonic clock.
unsigned int console_stamp();

// The source name printed in info and error lines: the path below the
// program's folder without its extension ("src/popup/msgbox"; a shared
// library's keeps its folder: "common/m3/m3_serial").
const char *console_source_name(const char *file);

// "[<<%8d>> object:function:line] " into out.
void console_trace_prefix(char *out, size_t out_len, unsigned int stamp, const char *object,
                          const char *function, int line);
void console_trace(const char *object, const char *function, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void console_info(const char *file, const char *function, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void console_error(const char *file, const char *function, int line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

#define TRACE(object, ...) console_trace((object), __func__, __LINE__, __VA_ARGS__)
#define INFO(...) console_info(__FILE__, __func__, __LINE__, __VA_ARGS__)
#define ERROR_LINE(...) console_error(__FILE__, __func__, __LINE__, __VA_ARGS__)
