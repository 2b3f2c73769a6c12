/*
 * Two paths lead to the terminal. Info and error lines are formatted into a message, get source,
 * function and line in front and go through color_printf to stdio's standard output; trace lines
 * are written straight to the error descriptor, past stdio. Since standard output may be buffered,
 * the two kinds can appear in another order than they were made. Formatting works in fixed
 * buffers, and text that is too long is cut.
 */
#include "sysio/console.h"

#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace {

// Base 30 selects the foreground and 40 the background: red text is 31, while CC_DEFAULT or an
// unknown colour gives 39, the terminal's default.
int colour_code(int base, int colour) { return colour >= 0 && colour <= 7 ? base + colour : base + 9; }

// Appends at most what fits; the buffer always ends with a terminator.
size_t append(char *buffer, size_t used, const char *text)
{
    size_t room = CONSOLE_BUFFER_SIZE - 1 - used;
    size_t length = strnlen(text, room);
    memcpy(buffer + used, text, length);
    buffer[used + length] = '\0';
    return used + length;
}

// snprintf returns the length it needed, not what it stored: 3000 for a room of 2048 becomes 2047,
// and a failure counts as nothing. room must be at least 1.
size_t bounded(int written, size_t room)
{
    return written < 0 ? 0 : (size_t(written) < room ? size_t(written) : room - 1);
}

void write_all(int fd, const char *text, size_t length)
{
    // write() may take only part of the text, so the remainder is offered again.
    while (length > 0) {
        ssize_t done = write(fd, text, length);
        if (done <= 0)
            return;
        text += done;
        length -= size_t(done);
    }
}

void write_text(int fd, const char *text) { write_all(fd, text, strlen(text)); }

void print_line(int foreground, const char *kind, const char *file, const char *function, int line,
                const char *format, va_list args) __attribute__((format(printf, 6, 0)));

void print_line(int foreground, const char *kind, const char *file, const char *function, int line,
                const char *format, va_list args)
{
    char message[CONSOLE_BUFFER_SIZE];
    vsnprintf(message, sizeof message, format, args);
    // The message goes in as an argument, so percent signs in it are not interpreted a second
    // time.
    color_printf(true, foreground, CC_DEFAULT, "%s:%s:%d: %s: %s\n", console_source_name(file), function,
                 line, kind, message);
}

}  // namespace

int vcolor_printf(bool bold, int foreground, int background, const char *format, va_list args)
{
    char buffer[CONSOLE_BUFFER_SIZE];
    const size_t reset_length = strlen("\33[0m");
    size_t used = bounded(snprintf(buffer, sizeof buffer, "\33[%d;%02d;%02dm", bold ? 1 : 22,
                                   colour_code(30, foreground), colour_code(40, background)),
                          sizeof buffer);
    // The text may use the whole buffer except the room the reset needs.
    size_t room = sizeof buffer - used - reset_length;
    // A 10-byte colour prefix leaves a room of 2034, so at most 2033 characters of text; the reset
    // brings that to 2047 and the terminator takes the last byte.
    used += bounded(vsnprintf(buffer + used, room, format, args), room);
    used = append(buffer, used, "\33[0m");
    printf("%s", buffer);
    return int(used);
}

int color_printf(bool bold, int foreground, int background, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length = vcolor_printf(bold, foreground, background, format, args);
    va_end(args);
    return length;
}

unsigned int console_stamp()
{
    timespec now{};
    plat_clock_gettime(CLOCK_MONOTONIC, &now);
    // 1234.567 s gives 234567; the stamp starts again at 0 every 1000 seconds.
    return unsigned(now.tv_sec % 1000) * 1000u + unsigned(now.tv_nsec / 1000000);
}

// The result lies in a buffer of the calling thread and is overwritten by that thread's next call.
const char *console_source_name(const char *file)
{
    static thread_local char name[256];
    // Below a program's folder; the libraries both programs share keep
    // their own folder's name, so their lines say where they come from.
    struct Marker {
        const char *folder;
        bool kept;
    };
    const char *start = file;
    // The order decides, not the place in the path: the first marker found wins. A path ending in
    // /common/m3/m3_serial.cpp gives common/m3/m3_serial; without a marker the whole path is used.
    for (const Marker &marker :
         {Marker{"/gui/", false}, Marker{"/fwupdate/", false}, Marker{"/common/", true}}) {
        const char *found = strstr(file, marker.folder);
        if (found) {
            start = found + (marker.kept ? 1 : strlen(marker.folder));
            break;
        }
    }
    snprintf(name, sizeof name, "%s", start);
    char *dot = strrchr(name, '.');
    // A slash behind the last dot means the dot belongs to a folder name, not to an extension.
    if (dot && !strchr(dot, '/'))
        *dot = '\0';
    return name;
}

void console_trace_prefix(char *out, size_t out_len, unsigned int stamp, const char *object,
                          const char *function, int line)
{
    snprintf(out, out_len, "[<<%8u>> %s:%s:%d] ", stamp, object, function, line);
}

void console_trace(const char *object, const char *function, int line, const char *format, ...)
{
    char prefix[256];
    char message[CONSOLE_BUFFER_SIZE];
    console_trace_prefix(prefix, sizeof prefix, console_stamp(), object, function, line);
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // Five separate writes, as the line is defined; no lock is taken.
    write_text(STDERR_FILENO, "\33[22;35m");
    write_text(STDERR_FILENO, prefix);
    write_text(STDERR_FILENO, message);
    write_text(STDERR_FILENO, "\r\n");
    write_text(STDERR_FILENO, "\33[0m");
}

void console_info(const char *file, const char *function, int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_line(CC_GREEN, "info", file, function, line, format, args);
    va_end(args);
}

void console_error(const char *file, const char *function, int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_line(CC_RED, "error", file, function, line, format, args);
    va_end(args);
}
