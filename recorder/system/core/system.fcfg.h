// Reader for the board's INI-style description files.
#pragma once

#include <cstddef>
#include <cstdio>

struct fcfg_t {
    FILE *file;
    long position;  // byte position of the next line
};

fcfg_t *fcfg_open(const char *path, const char *mode);
void fcfg_close(fcfg_t *reader);
// 1 when the section header exists, else 0.
int fcfg_has_section(const char *section, fcfg_t *reader);
// 1 found, 0 no such section, -1 no such key (or no value).  At most length
// bytes are copied; no terminator is added when the value fills length.
int fcfg_get_string(const char *section, const char *key, char *destination, size_t length, fcfg_t *reader);
int fcfg_get_number(const char *section, const char *key, long *out, fcfg_t *reader);
// The number, or 0 with an "is not exist" line when there is none.
long fcfg_get_int(const char *section, const char *key, fcfg_t *reader);
