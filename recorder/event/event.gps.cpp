// GPS receiver: serial line, sentence assembly, fix decision, publication
// and the clock setting.
#include "event/event.gps.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qva_time.h"
#include "base/system.log.h"
#include "event/event.capture_link.h"
#include "event/event.record_view.h"
#include "platform/platform.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"

#define LOG_MODULE "event/event.gps.c"

namespace {

struct gps_module {
    int fd = -1;
    bool is_tty = false;
    // Settings found when the line was opened; gps_close() puts them back.
    struct termios saved {};
    struct termios working {};
    gps_line_t line{};
    gps_parser_t parser{};
    gps_info_t info{};
    bool time_set = false;
    bool waiting = false;
    // Has two uses: while waiting, the time of the first fix report; once fixed, the time the fix
    // was last confirmed.
    uint32_t t0 = 0;
};

gps_module gps;
volatile int reopen_flag = 0;
volatile int run_flag = 1;
pthread_t thread{};
bool thread_created = false;

constexpr int WAIT_MS = 1000;
constexpr int LINE_ERROR_PAUSE_MS = 1000;

// The count wraps after about 49.7 days. Unsigned subtraction still gives the right interval
// across the wrap: a start 500 ms before it and an end 500 ms after it differ by 1000.
uint32_t mono_ms(void)
{
    struct timespec ts {};
    plat_clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

// Leaves time_set alone, so losing a fix does not cause the clock to be set a second time.
void clear_fix_records(void)
{
    gps.parser = {};
    gps.info = {};
}

void lose_fix(void)
{
    sys_config_t *config = get_system_config();
    clear_fix_records();
    config->gps_fixed = 0;
    config->gps_speed = 0;
    config->gps_signal_avg = 0;
    sysfs_write_string(GPS_REPORT_PATH, "1");
    vlog(LOG_INFO, "\033[1;32mGPS : NO-FIXED\33[0m\n");
}

void declare_fix(uint32_t flags, uint32_t now_ms)
{
    gps.t0 = now_ms;
    sysfs_write_string(GPS_REPORT_PATH, "0");
    // Must come before gps_set_system_time(), which refuses to act unless gps_fixed is 1.
    get_system_config()->gps_fixed = 1;
    gps.waiting = false;
    vlog(LOG_INFO, "\033[1;32mGPS : FIXED\33[0m\n");
    if (flags & NMEA_TIME)
        gps_set_system_time();
}

// A sentence that was decoded and reports a fix keeps the fix alive.
bool reports_fix(uint32_t flags)
{
    return flags != 0 && !(flags & (NMEA_ONLINE | NMEA_REJECTED)) && gps.parser.fix_status > 0;
}

// Guards the clock against a sentence that decodes but carries an impossible date. Second 60 is
// let through as a leap second.
bool sane_clock_fix(const struct tm &utc)
{
    const int year = utc.tm_year + 1900;
    return year >= GPS_CLOCK_YEAR_MIN && year <= GPS_CLOCK_YEAR_MAX && utc.tm_mon >= 0 && utc.tm_mon <= 11 &&
           utc.tm_mday >= 1 && utc.tm_mday <= 31 && utc.tm_hour >= 0 && utc.tm_hour <= 23 &&
           utc.tm_min >= 0 && utc.tm_min <= 59 && utc.tm_sec >= 0 && utc.tm_sec <= 60;
}

// Averages the signal of the satellites used in the fix, matching them by number to those in view.
// Two used satellites at 40 and 30 give 35; if the second is not in view it adds nothing and the
// result is 20. With none used, the previous average stays.
void signal_average(void)
{
    const gps_parser_t &p = gps.parser;
    if (p.satellites_used <= 0)
        return;
    double sum = 0;
    for (int u = 0; u < GPS_MAX_CHANNELS && u < p.satellites_used; ++u)
        for (int v = 0; v < GPS_MAX_CHANNELS && v < p.satellites_visible; ++v)
            if (p.prn[v] == p.used[u])
                sum += p.snr[v];
    get_system_config()->gps_signal_avg = sum / p.satellites_used;
}

void set_line(struct termios *tio, speed_t speed)
{
    cfsetispeed(tio, speed);
    cfsetospeed(tio, speed);
    plat_ioctl(gps.fd, TCSETS, tio);
}

// -1: the line reported an error (told here with its reason) or its end
// (a line without a writer reads 0 bytes: nothing to tell); the caller
// pauses.
int read_line(uint32_t *flags)
{
    char c = 0;
    ssize_t got = 0;
    // Reads one byte at a time to stop right after a complete sentence, leaving later ones for the
    // next call. An unfinished sentence stays in gps.line and is continued then.
    while ((got = plat_read(gps.fd, &c, 1)) == 1) {
        if (!gps_line_feed(&gps.line, c))
            continue;
        *flags = nmea_parse_sentence(gps.line.text, &gps.parser);
        gps_line_clear(&gps.line);
        gps_publish(*flags);
        return 1;
    }
    if (got == 0)
        return -1;
    // The descriptor is non-blocking, so this only means that no more bytes are there yet.
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    vlog_fn(LOG_ERR, "[%s:%d] GPS line error: %s\n", strerror(errno));
    return -1;
}

void *gps_thread(void *)
{
    vlog_thread_start("gps_thread");
    gps_open(GPS_DEVICE_PATH, 0);
    gps_restart(mono_ms());
    sys_config_t *config = get_system_config();
    while (run_flag) {
        // The reopen is done here, between reads, so that the descriptor is not replaced while
        // this thread is waiting on it. Half a sentence from the old line is dropped as well.
        if (reopen_flag) {
            gps_close();
            gps_open(GPS_DEVICE_PATH, 0);
            clear_fix_records();
            gps_line_clear(&gps.line);
            reopen_flag = 0;
        }
        config->gps_detected = gps_is_detected();
        if (!config->gps_detected) {
            if (config->gps_fixed)
                lose_fix();
            msleep_select(WAIT_MS);
            continue;
        }
        fd_set readable;
        FD_ZERO(&readable);
        // If the open failed, the set stays empty and select() gets a count of 0, which makes it a
        // plain one-second wait.
        if (gps.fd >= 0)
            FD_SET(gps.fd, &readable);
        struct timeval timeout = {WAIT_MS / 1000, 0};
        const int ready = select(gps.fd + 1, &readable, nullptr, nullptr, &timeout);
        // This value survives only a time-out; gps_fix_step() then checks the age of the fix
        // without taking it for a sentence.
        uint32_t flags = NMEA_ONLINE;
        if (ready > 0) {
            const int got = read_line(&flags);
            if (got < 0)
                msleep_select(LINE_ERROR_PAUSE_MS);
            if (got <= 0)
                continue;
        } else if (ready < 0) {
            continue;
        }
        gps_fix_step(flags, mono_ms());
    }
    vlog_fn(LOG_INFO, "[%s:%d] gps_thread() close\n");
    return nullptr;
}

// {last index of the run, offset in seconds}.
struct zone_run {
    int last;
    int32_t offset;
};

// Sorted by last index, which the search in gps_timezone_offset() depends on. Each run starts just
// after the one before it ends: {4, -28800} covers indexes 3 and 4.
constexpr zone_run zone_runs[] = {
    {0, -39600},  {1, -36000},  {2, -32400},  {4, -28800},  {7, -25200}, {11, -21600}, {14, -18000},
    {15, -16200}, {20, -14400}, {21, -12600}, {27, -10800}, {28, -7200}, {30, -3600},  {34, 0},
    {40, 3600},   {50, 7200},   {55, 10800},  {56, 12600},  {62, 14400}, {63, 16200},  {65, 18000},
    {67, 19800},  {68, 20700},  {71, 21600},  {72, 23400},  {74, 25200}, {80, 28800},  {83, 32400},
    {85, 34200},  {90, 36000},  {92, 39600},  {96, 43200},
};

}  // namespace

int gps_open(const char *path, int)
{
    vlog(LOG_INFO, "opening GPS data source at %s\n", "gps_open");
    gps.fd = plat_open(path, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (gps.fd < 0) {
        vlog_fn(LOG_ERR, "[%s:%d] %s: %s\n", path, strerror(errno));
        return -1;
    }
    // A source that does not answer TCGETS, such as a file or pipe, is used as it is, without line
    // settings.
    gps.is_tty = plat_ioctl(gps.fd, TCGETS, &gps.saved) == 0;
    if (!gps.is_tty)
        return gps.fd;
    vlog(LOG_INFO, "setting speed B9600, 8 bits, no parity");
    gps.working = gps.saved;
    gps.working.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | PARENB | CSIZE);
    gps.working.c_cflag |= CS8 | CREAD | CLOCAL;
    gps.working.c_iflag = IGNPAR | ICRNL;
    gps.working.c_oflag = 0;
    // In canonical mode the kernel delivers input by whole lines, so select() wakes for a finished
    // line rather than for single characters.
    gps.working.c_lflag = ICANON;
    gps.working.c_cc[VMIN] = 1;
    gps.working.c_cc[VTIME] = 0;
    cfsetispeed(&gps.working, B9600);
    cfsetospeed(&gps.working, B9600);
    // Drops input that arrived before the new settings, which may have been received at another
    // speed.
    if (plat_ioctl(gps.fd, TCFLSH, reinterpret_cast<void *>(static_cast<uintptr_t>(TCIFLUSH))) != 0 ||
        plat_ioctl(gps.fd, TCSETS, &gps.working) != 0) {
        vlog_fn(LOG_ERR, "[%s:%d] %s: line set-up failed: %s\n", path, strerror(errno));
        plat_close(gps.fd);
        // Marks the line as closed, so that gps_close() does not close the same descriptor again.
        gps.fd = -1;
        return -1;
    }
    return gps.fd;
}

void gps_close(void)
{
    if (gps.fd < 0)
        return;
    if (gps.is_tty) {
        struct termios hangup = gps.working;
        // Speed B0 drops the modem control lines. It has to come before the saved settings are
        // restored, as those bring back the old speed.
        set_line(&hangup, B0);
        gps.saved.c_cflag |= HUPCL;
        plat_ioctl(gps.fd, TCSETS, &gps.saved);
    }
    plat_close(gps.fd);
    gps.fd = -1;
}

int gps_read_sentence(uint32_t *flags) { return gps.fd >= 0 && read_line(flags) == 1 ? 1 : 0; }

void gps_publish(uint32_t flags)
{
    sys_config_t *config = get_system_config();
    const gps_parser_t &p = gps.parser;
    // Only the groups named in the mask are refreshed; the others keep their values from earlier
    // sentences.
    if (flags & NMEA_SPEED) {
        config->gps_speed = p.fix.speed;
        gps.info.speed = static_cast<float>(p.fix.speed);
    }
    if (flags & NMEA_LATLON) {
        gps.info.latitude = static_cast<float>(p.fix.latitude);
        gps.info.longitude = static_cast<float>(p.fix.longitude);
        gps.info.lat_dir = p.fix.latitude >= 0 ? 1 : 0;
        gps.info.lon_dir = p.fix.longitude >= 0 ? 1 : 0;
    }
    if (flags & NMEA_TIME) {
        gps.info.hour = static_cast<uint8_t>(p.utc.tm_hour);
        gps.info.min = static_cast<uint8_t>(p.utc.tm_min);
        gps.info.sec = static_cast<uint8_t>(p.utc.tm_sec);
        gps.info.day = static_cast<uint8_t>(p.utc.tm_mday);
        gps.info.month = static_cast<uint8_t>(p.utc.tm_mon);
        // tm_year counts from 1900, so 2024 is 124 and is stored as 24.
        gps.info.year = static_cast<uint8_t>(p.utc.tm_year - 100);
    }
    if (flags & NMEA_SATELLITE)
        signal_average();
    // During a hold gps.info is still updated, but the capture layer keeps the last summary it was
    // given.
    if (!event_record_view()->is_hold())
        gps_hand_to_capture(&gps.info);
}

void gps_fix_step(uint32_t flags, uint32_t now_ms)
{
    sys_config_t *config = get_system_config();
    if (config->gps_fixed) {
        uint32_t elapsed = now_ms - gps.t0;
        // Tries again with each time-bearing sentence until the clock has been set. Success also
        // renews the hold, so this step cannot lose the fix.
        if (!gps.time_set && (flags & NMEA_TIME) && gps_set_system_time()) {
            gps.t0 = now_ms;
            elapsed = 0;
        }
        // The age is checked before the new sentence counts, so a report arriving after more than
        // 2000 ms does not save the fix. lose_fix() clears the parser, which makes the test below
        // fail too.
        if (elapsed > GPS_FIX_HOLD_MS)
            lose_fix();
        if (reports_fix(flags))
            gps.t0 = now_ms;
        return;
    }
    // A time-out does not end the wait; only a sentence without a fix does.
    if (flags == NMEA_ONLINE)
        return;
    if (!reports_fix(flags)) {
        gps.waiting = false;
        return;
    }
    if (!gps.waiting) {
        gps.t0 = now_ms;
        gps.waiting = true;
        return;
    }
    // With reports at 1000, 2000, 3000 and 4000 ms, the wait starts at 1000. At 3000 exactly 2000
    // ms have passed, which is not enough, so the fix is declared at 4000.
    if (now_ms - gps.t0 > GPS_FIX_HOLD_MS)
        declare_fix(flags, now_ms);
}

void gps_restart(uint32_t now_ms)
{
    sys_config_t *config = get_system_config();
    clear_fix_records();
    gps_line_clear(&gps.line);
    gps.time_set = false;
    gps.waiting = false;
    gps.t0 = now_ms;
    config->gps_fixed = 0;
    config->gps_detected = gps_is_detected();
}

int gps_set_system_time(void)
{
    if (gps.time_set || get_system_config()->gps_fixed != 1 || gps.parser.fix_status <= 0)
        return 0;
    if (!sane_clock_fix(gps.parser.utc)) {
        vlog_fn(LOG_INFO, "[%s:%d] GPS time not used: %04d-%02d-%02d %02d:%02d:%02d\n",
                gps.parser.utc.tm_year + 1900, gps.parser.utc.tm_mon + 1, gps.parser.utc.tm_mday,
                gps.parser.utc.tm_hour, gps.parser.utc.tm_min, gps.parser.utc.tm_sec);
        return 0;
    }
    // The clock is set to local time, not UTC: with zone index 80, 04:00 UTC becomes 12:00.
    const int64_t t =
        nmea_mkgmtime(&gps.parser.utc) + gps_timezone_offset(get_system_config()->timezone_index);
    const struct timespec ts = {static_cast<time_t>(t), 0};
    if (plat_set_wall_clock(&ts) != 0) {
        vlog_fn(LOG_ERR, "[%s:%d] setting the clock failed: %s\n", strerror(errno));
        return 0;
    }
    // Copies the system time to the hardware clock without another zone shift, so that clock holds
    // the shifted time too.
    run_system_command("/sbin/hwclock -wu\n");
    gps.time_set = true;
    vlog(LOG_INFO, "\033[1;32mTime Changing\33[0m\n");
    return 1;
}

// Only leaves a request, which the GPS thread carries out at the start of its next pass. Several
// requests before then lead to one reopen.
void gps_request_reopen(void) { reopen_flag = 1; }

gps_parser_t *gps_get_parser(void) { return &gps.parser; }

int gps_is_detected(void)
{
    char text[8] = {};
    return sysfs_read_string(GPS_DETECT_PATH, text, sizeof text) == 0 && atoi(text) == 1 ? 1 : 0;
}

const gps_info_t *gps_get_info(void) { return &gps.info; }

int32_t gps_timezone_offset(int index)
{
    if (index < 0)
        return 0;
    // Finds the first run that ends at or after the index. Index 66 passes {65, 18000} and stops
    // at {67, 19800}; index 97 is past the last run and gives 0.
    const auto *run = std::find_if(std::begin(zone_runs), std::end(zone_runs),
                                   [index](const zone_run &r) { return index <= r.last; });
    return run == std::end(zone_runs) ? 0 : run->offset;
}

int init_gps(void)
{
    if (thread_created)
        return 0;
    // A previous gps_stop() leaves this at 0, and a new thread would end at once.
    run_flag = 1;
    if (pthread_create(&thread, nullptr, gps_thread, nullptr) != 0) {
        vlog(LOG_ERR, "Error. Create GPS Check Thread~!!\n");
        return -1;
    }
    thread_created = true;
    vlog(LOG_INFO, "=========================================\n");
    vlog(LOG_INFO, "|        Create GPS Check Thread.       |\n");
    vlog(LOG_INFO, "=========================================\n");
    return 0;
}

int gps_stop(void)
{
    // The thread sees the flag only between passes, so the join may last about as long as one
    // wait. The line is closed after the join, when the thread can no longer be using it.
    run_flag = 0;
    if (thread_created) {
        pthread_join(thread, nullptr);
        thread_created = false;
    }
    gps_close();
    return 0;
}
