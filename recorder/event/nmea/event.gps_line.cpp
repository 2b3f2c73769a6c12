#include "event/nmea/event.gps_line.h"

#include <cstring>

int gps_line_feed(gps_line_t *line, char c)
{
    if (c == '\r' || c == '\n') {
        // Receivers that interleave binary frames (NUL bytes included), and
        // line noise, leave bytes in front of a sentence; its checksum
        // tells a cut one.
        const void *sentence = memrchr(line->text, '$', line->length);
        if (sentence) {
            const size_t start = static_cast<size_t>(static_cast<const char *>(sentence) - line->text);
            line->length -= start;
            memmove(line->text, line->text + start, line->length);
            line->text[line->length] = '\0';
            return 1;
        }
        gps_line_clear(line);
        return 0;
    }
    if (line->length >= GPS_LINE_SIZE - 1) {
        gps_line_clear(line);  // over-long: dropped, its tail ends as a line of its own
        return 0;
    }
    line->text[line->length++] = c;
    return 0;
}

void gps_line_clear(gps_line_t *line)
{
    line->length = 0;
    line->text[0] = '\0';
}
