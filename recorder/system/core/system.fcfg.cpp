/*
 * Looks up values in a sectioned text file by scanning it from the start for each request, so
 * nothing is cached and the order of lookups does not matter. A getter calls find_value, which
 * finds the section header and then walks the following lines with read_line until the key, the
 * next header or the end. The reader's position carries the scan from line to line. The getters
 * then turn the raw text after the "=" into a string or a number.
 */
#include "system/core/system.fcfg.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/system.log.h"
#include "platform/platform.h"

namespace {

// The longest usable line has 127 characters: with 128 the buffer fills before a line end is seen,
// and the line counts as too long.
constexpr size_t kLineBytes = 128;

enum class line_result { text, skipped, end };

void cut_at(char *line, const char *marker)
{
    if (char *found = strstr(line, marker))
        *found = '\0';
}

// Reads the next line at the reader's position.  A line longer than the
// buffer is skipped whole, so one bad line does not hide the rest of the file.
line_result read_line(fcfg_t *reader, char (&line)[kLineBytes + 1])
{
    bool too_long = false;
    for (;;) {
        // The seek is needed because fread also takes bytes of later lines; only position says
        // where the next line begins.
        if (fseek(reader->file, reader->position, SEEK_SET) != 0)
            return line_result::end;
        size_t got = fread(line, 1, kLineBytes, reader->file);
        if (got == 0)
            return line_result::end;
        line[got] = '\0';
        size_t n = strcspn(line, "\r\n");
        if (n == got && got == kLineBytes) {
            reader->position += static_cast<long>(got);
            too_long = true;
            continue;
        }
        // Steps over one end character. After "\r\n" the "\n" is read next as an empty line, which
        // matches no key or header.
        reader->position += static_cast<long>(n) + 1;
        line[n] = '\0';
        if (too_long)
            return line_result::skipped;
        cut_at(line, "#");
        cut_at(line, "//");
        return line_result::text;
    }
}

bool is_section_line(const char *line) { return strchr(line, '[') && strchr(line, ']'); }

bool find_section(const char *section, fcfg_t *reader)
{
    char line[kLineBytes + 1];
    reader->position = 0;
    for (;;) {
        line_result result = read_line(reader, line);
        if (result == line_result::end)
            return false;
        if (result == line_result::skipped)
            continue;
        char *open = strchr(line, '[');
        if (!open)
            continue;
        cut_at(open, "]");
        // The name must match exactly, spaces inside the brackets included.
        if (strcmp(open + 1, section) == 0)
            return true;
    }
}

bool is_key_end(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == '=';
}

// The key counts only as the line's first word, followed by a delimiter.
const char *match_key(const char *line, const char *key)
{
    while (*line == ' ' || *line == '\t')
        ++line;
    size_t len = strlen(key);
    // The delimiter test keeps the key "rear" from matching a line that starts with "rearCam".
    if (strncmp(line, key, len) != 0 || !is_key_end(line[len]))
        return nullptr;
    return line + len;
}

// Finds the key in the section; copies the text after its "=" into value.
int find_value(const char *section, const char *key, char (&value)[kLineBytes + 1], fcfg_t *reader)
{
    if (!find_section(section, reader))
        return 0;
    char line[kLineBytes + 1];
    for (;;) {
        line_result result = read_line(reader, line);
        if (result == line_result::end)
            return -1;
        if (result == line_result::skipped)
            continue;
        if (is_section_line(line))
            return -1;
        const char *after = match_key(line, key);
        if (!after)
            continue;
        const char *equals = strchr(after, '=');
        if (!equals)
            return -1;
        // This fits because value is as large as the line whose tail it takes.
        strcpy(value, equals + 1);
        return 1;
    }
}

}  // namespace

fcfg_t *fcfg_open(const char *path, const char *mode)
{
    auto *reader = static_cast<fcfg_t *>(calloc(1, sizeof(fcfg_t)));
    if (!reader) {
        vlog_fn(LOG_ERR, "%s:%d <alloc memory fail!>\n");
        return nullptr;
    }
    reader->file = plat_fopen(path, mode);
    if (!reader->file) {
        free(reader);
        return nullptr;
    }
    return reader;
}

void fcfg_close(fcfg_t *reader)
{
    if (!reader)
        return;
    fclose(reader->file);
    free(reader);
}

int fcfg_has_section(const char *section, fcfg_t *reader) { return find_section(section, reader) ? 1 : 0; }

int fcfg_get_string(const char *section, const char *key, char *destination, size_t length, fcfg_t *reader)
{
    char value[kLineBytes + 1];
    int found = find_value(section, key, value, reader);
    if (found != 1)
        return found;
    // Only leading spaces go; tabs and trailing blanks stay in the value.
    const char *start = value;
    while (*start == ' ')
        ++start;
    size_t len = strlen(start);
    if (len >= length) {
        memcpy(destination, start, length);
    } else {
        memcpy(destination, start, len + 1);
    }
    return 1;
}

int fcfg_get_number(const char *section, const char *key, long *out, fcfg_t *reader)
{
    char value[kLineBytes + 1];
    int found = find_value(section, key, value, reader);
    if (found != 1)
        return found;
    const char *digit = value;
    while (*digit && !isdigit(static_cast<unsigned char>(*digit)))
        ++digit;
    if (!*digit)
        return -1;
    // Base 0 lets the prefix choose: "0x1F" gives 31 and "010" gives 8.
    long number = strtol(digit, nullptr, 0);
    // A minus sign right before the digits (spaces allowed after "=") counts.
    const char *sign = digit;
    // For "= - 5" the scan steps back over the space, finds the "-" and the result is -5.
    while (sign > value && sign[-1] == ' ')
        --sign;
    if (sign > value && sign[-1] == '-')
        number = -number;
    *out = number;
    return 1;
}

long fcfg_get_int(const char *section, const char *key, fcfg_t *reader)
{
    long value = 0;
    int result = fcfg_get_number(section, key, &value, reader);
    // A result of 0 stands for both a stored 0 and a failed lookup; fcfg_get_number tells them
    // apart.
    if (result != 1) {
        vlog(LOG_ERR, "<\"%s:%s:%d\" is not exist!>\n", section, key, result);
        return 0;
    }
    return value;
}
