// The GPS receiver: reads NMEA sentences from the receiver's serial line,
// decides when there is a fix, publishes speed and fix state in p_config,
// hands the fix summary to the capture layer for every frame header, and
// once per run sets the clock from a valid fix.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "event/nmea/event.gps_line.h"
#include "event/nmea/event.nmea.h"

constexpr char GPS_DEVICE_PATH[] = "/dev/ttyTCC1";
constexpr char GPS_REPORT_PATH[] = "/sys/devices/platform/report/gps";
constexpr char GPS_DETECT_PATH[] = "/sys/devices/platform/report/gpsdec";
constexpr uint32_t GPS_FIX_HOLD_MS = 2000;
// Fixes outside these years are not used to set the clock.
constexpr int GPS_CLOCK_YEAR_MIN = 2016;
constexpr int GPS_CLOCK_YEAR_MAX = 2099;

// The fix summary the capture layer stamps into every frame header.
struct gps_info_t {
    uint8_t hour;  // UTC of the last time-bearing sentence
    uint8_t min;
    uint8_t sec;
    uint8_t reserved;  // always 0
    float latitude;    // degrees, negative south
    uint8_t lat_dir;   // 1 when latitude >= 0
    float longitude;   // degrees, negative west
    uint8_t lon_dir;   // 1 when longitude >= 0
    float speed;       // km/h
    uint8_t day;       // 1..31
    uint8_t month;     // 0..11
    uint8_t year;      // year - 2000
};

int init_gps(void);
int gps_stop(void);
int gps_open(const char *path, int unused);
void gps_close(void);
int gps_read_sentence(uint32_t *flags);
int gps_set_system_time(void);
void gps_request_reopen(void);
gps_parser_t *gps_get_parser(void);
int gps_is_detected(void);

// After a parse: p_config speed, gps_info_t groups by the mask, and the
// hand-over to the capture layer unless the record hold flag is set.
void gps_publish(uint32_t flags);
// The fix decision after a sentence (flags) or a time-out (flags 1), on
// the monotonic millisecond clock.
void gps_fix_step(uint32_t flags, uint32_t now_ms);
// Parser, gps_info_t, fix state and the clock-set flag back to start.
void gps_restart(uint32_t now_ms);
const gps_info_t *gps_get_info(void);
// Offset of the time zone in seconds; indexes outside 0..96 give 0.
int32_t gps_timezone_offset(int index);
