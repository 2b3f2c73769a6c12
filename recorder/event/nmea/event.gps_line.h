// Line assembly of the GPS line: bytes in, one NMEA sentence out.  The
// receiver thread and nmea-dump both read through it.
#pragma once

#include <cstddef>

constexpr size_t GPS_LINE_SIZE = 256;

struct gps_line_t {
    char text[GPS_LINE_SIZE];
    size_t length;
};

// 1 when c ended a line that holds a '$' (text then holds the sentence from
// the line's last '$', NUL terminated); the caller parses it and calls
// gps_line_clear.  0 otherwise; lines without a '$' and over-long lines
// are dropped.
int gps_line_feed(gps_line_t *line, char c);
void gps_line_clear(gps_line_t *line);
