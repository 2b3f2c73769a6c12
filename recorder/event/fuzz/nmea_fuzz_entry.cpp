// Fuzz entry for the NMEA parser. The input is cut into lines that are fed in
// order to both programs' sentence tables, each with its own state, so that
// sequences (dates, midnight, GSV parts) are explored too. Every line is
// followed by checks of what the parser must never produce.
#include "event/nmea/event.nmea.h"

#include <cmath>
#include <cstdlib>

namespace {

void check_state(const gps_parser_t &s)
{
    const bool sane = std::fabs(s.fix.latitude) <= 90 && std::fabs(s.fix.longitude) <= 180 &&
                      s.fix.mode >= GPS_MODE_NOT_SEEN && s.fix.mode <= GPS_MODE_3D &&
                      s.satellites_visible >= 0 && s.satellites_visible <= GPS_MAX_CHANNELS &&
                      s.satellites_used >= 0 && s.tag[sizeof s.tag - 1] == '\0' && s.sentence_length >= 0 &&
                      s.sentence_length <= NMEA_MAX_SENTENCE &&
                      (s.utc.tm_year == 0 || (s.utc.tm_mon >= 0 && s.utc.tm_mon <= 11));
    if (!sane)
        std::abort();
    // The helpers must take whatever the parser left behind.
    (void)nmea_geoid_separation(s.fix.latitude, s.fix.longitude);
    (void)nmea_mkgmtime(&s.utc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const nmea_table_t *tables[2] = {&nmea_phrases_vidrec, &nmea_phrases_dashui};
    gps_parser_t states[2] = {};
    char line[512];
    size_t pos = 0;
    while (pos < size) {
        size_t n = 0;
        while (pos < size && data[pos] != '\n' && n < sizeof line - 1)
            line[n++] = static_cast<char>(data[pos++]);
        if (pos < size && data[pos] == '\n')
            ++pos;
        line[n] = '\0';
        for (int i = 0; i < 2; ++i) {
            nmea_parse_with(*tables[i], line, &states[i]);
            check_state(states[i]);
        }
    }
    return 0;
}
