// NMEA 0183 sentence parser and the geodesy and time helpers it uses.
//
// Plain C++ and the C library only: one library that the recorder and the
// GUI's factory test both link, each parsing with its own sentence table.
// The caller owns the parser state, clears it to zero at start and whenever
// the receiver is reopened or loses its fix.
#pragma once

#include <cstdint>
#include <ctime>

// Result mask of nmea_parse_sentence(): the OR of what the sentence set.
enum : uint32_t {
    NMEA_ONLINE = 0x1,  // known but not decoded (or refused as garbled)
    NMEA_TIME = 0x2,    // fix time computed
    NMEA_TIMERR = 0x4,
    NMEA_LATLON = 0x8,
    NMEA_ALTITUDE = 0x10,
    NMEA_SPEED = 0x20,
    NMEA_TRACK = 0x40,
    NMEA_CLIMB = 0x80,
    NMEA_FIXSTATUS = 0x100,  // fix status changed or set
    NMEA_MODE = 0x200,       // fix mode changed or set
    NMEA_DOP = 0x1C00,
    NMEA_HERR = 0x8000,
    NMEA_VERR = 0x10000,
    NMEA_SATELLITE = 0x40000,  // in-view lists complete and plausible
    NMEA_USEDLIST = 0x100000,
    NMEA_SPEEDERR = 0x200000,
    NMEA_TRACKERR = 0x400000,
    NMEA_CLIMBERR = 0x800000,
    NMEA_REJECTED = 0x8000000,
    NMEA_CYCLE = 0x10000000,  // fix time differs from the previous one
};

// Longest sentence accepted, CR/LF included.
constexpr int NMEA_MAX_SENTENCE = 164;
// Every field but the first needs a comma, so this bounds the field count.
constexpr int NMEA_MAX_FIELDS = NMEA_MAX_SENTENCE;
constexpr int GPS_MAX_CHANNELS = 20;

enum : int32_t { GPS_MODE_NOT_SEEN = 0, GPS_MODE_NO_FIX = 1, GPS_MODE_2D = 2, GPS_MODE_3D = 3 };
enum : int32_t { GPS_STATUS_NO_FIX = 0, GPS_STATUS_FIX = 1, GPS_STATUS_DGPS_FIX = 2 };

struct gps_fix_t {
    double time;   // seconds since 1970 UTC, with fraction
    int32_t mode;  // GPS_MODE_*
    double timerr;
    double latitude;   // degrees, south negative
    double longitude;  // degrees, west negative
    double herr;
    double altitude;  // metres
    double verr;
    double track;  // degrees
    double trackerr;
    double speed;  // km/h in the recorder, m/s in the GUI
    double speederr;
    double climb;  // metres per second
    double climberr;
};

struct gps_parser_t {
    int32_t gsv_part;
    int32_t gsv_count;
    struct tm utc;  // tm_mon 0..11, tm_year since 1900 (0: year unknown)
    double subseconds;
    gps_fix_t fix;
    double separation;   // geoid separation, metres
    int32_t fix_status;  // GPS_STATUS_*; GGA stores its fix quality as sent
    int32_t satellites_used;
    int32_t used[GPS_MAX_CHANNELS];
    double pdop, hdop, vdop, tdop, gdop;
    int32_t satellites_visible;
    int32_t prn[GPS_MAX_CHANNELS];
    int32_t elevation[GPS_MAX_CHANNELS];
    int32_t azimuth[GPS_MAX_CHANNELS];
    int32_t snr[GPS_MAX_CHANNELS];
    char tag[8];  // table name of the last decoded sentence
    int32_t sentence_length;
    double last_fix_time;
};

// A decoder reads field[1..count-1] (field[0] is the address); slots up to
// NMEA_MAX_FIELDS beyond the count hold empty strings. It returns the mask,
// or NMEA_MALFORMED when a field is garbled; the caller then keeps the state.
constexpr int32_t NMEA_MALFORMED = -1;
using nmea_decoder_t = int32_t (*)(int count, const char *const field[], gps_parser_t *state);

struct nmea_phrase_t {
    const char *name;        // 3 letters: any talker; longer: the whole address
    int min_fields;          // the address counts as one
    nmea_decoder_t decoder;  // null: known, not decoded
};

constexpr int NMEA_PHRASE_COUNT = 11;
using nmea_table_t = nmea_phrase_t[NMEA_PHRASE_COUNT];

// The recorder and the GUI parse with the same code and differ only in these
// tables: the recorder's decodes no satellite sentences and stores the speed
// in km/h, the GUI's decodes GSA/GSV and stores m/s.
extern const nmea_table_t nmea_phrases_vidrec;
extern const nmea_table_t nmea_phrases_dashui;

// Parses one NUL-terminated sentence beginning with '$' (a trailing CR/LF is
// allowed) with the given table. Returns the mask: 0 for a sentence not in
// the table, NMEA_ONLINE for one known but not decoded, too long, or with a
// checksum that does not match.
uint32_t nmea_parse_with(const nmea_table_t &table, const char *sentence, gps_parser_t *state);
// The same with the recorder's table.
uint32_t nmea_parse_sentence(const char *sentence, gps_parser_t *state);

// Geoid separation in metres from a 10-degree grid, bilinear interpolation.
double nmea_geoid_separation(double latitude, double longitude);

// Broken-down UTC time to seconds since 1970 (64-bit: no overflow in 2038).
int64_t nmea_mkgmtime(const struct tm *t);
