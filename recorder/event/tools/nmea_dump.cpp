// nmea-dump FILE: runs the recorder's NMEA parser over a receiver log, read
// through the receiver's own line assembly, and prints one CSV line per
// accepted RMC or GGA fix.
#include <cstdio>
#include <cstring>

#include "event/event.gps_line.h"
#include "event/event.nmea.h"

namespace {

bool is_fix_sentence(const gps_parser_t &state)
{
    return strcmp(state.tag, "RMC") == 0 || strcmp(state.tag, "GGA") == 0;
}

void print_fix(const gps_parser_t &state, uint32_t mask)
{
    char time[32] = "";
    if (mask & NMEA_TIME)
        snprintf(time, sizeof time, "%.3f", state.fix.time);
    printf("%s,%.6f,%.6f,%.3f,%d\n", time, state.fix.latitude, state.fix.longitude, state.fix.speed,
           static_cast<int>(state.fix_status));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: nmea-dump FILE\n");
        return 2;
    }
    FILE *log = fopen(argv[1], "r");
    if (!log) {
        perror(argv[1]);
        return 1;
    }
    gps_parser_t state{};
    gps_line_t line{};
    printf("time,lat,lon,speed_kmh,fix\n");
    for (int c = fgetc(log); c != EOF; c = fgetc(log)) {
        if (!gps_line_feed(&line, static_cast<char>(c)))
            continue;
        state.tag[0] = '\0';
        const uint32_t mask = nmea_parse_sentence(line.text, &state);
        gps_line_clear(&line);
        // A fix is accepted when its sentence was decoded with a position.
        if ((mask & NMEA_LATLON) && !(mask & NMEA_ONLINE) && is_fix_sentence(state) && state.fix_status > 0)
            print_fix(state, mask);
    }
    const bool failed = ferror(log) != 0;
    fclose(log);
    return failed ? 1 : 0;
}
