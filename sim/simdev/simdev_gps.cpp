// simdev gps: feeds the simulated GPS line.
//   play FILE [--interval-ms N]   the log's sentences, one receiver cycle
//                                 (a new fix time) every N ms (1000)
// While either feeds the line, the receiver is plugged in: the board's
// report driver says so (gps-on) at the start and gps-off at the end, also
// when the feed is stopped with Ctrl-C or SIGTERM.
//   drive KMH SECONDS             a fix moving north at KMH: RMC and GGA at
//                                 the board's time (in UTC, as the zone
//                                 stored on the board has it), once a second
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "proto/report_bits.h"
#include "sim/gps_device.h"
#include "sim/report_device.h"
#include "sim/sim_board.h"
#include "sim/sim_clock.h"
#include "sim/sim_root.h"
#include "simdev.h"
#include "simdev_zone.h"

namespace {

volatile sig_atomic_t stop_requested = 0;

void on_stop(int) { stop_requested = 1; }

// The receiver plugged in for the life of a feed.  Without a reader of the
// report device (no dashui) the reports go nowhere, as on the board.
class PluggedReceiver {
public:
    PluggedReceiver()
    {
        struct sigaction stop {};
        stop.sa_handler = on_stop;
        sigaction(SIGINT, &stop, nullptr);
        sigaction(SIGTERM, &stop, nullptr);
        sim_report_send(REPORT_GPSCONN);
    }
    ~PluggedReceiver() { sim_report_send(REPORT_GPSDISCONN); }
    PluggedReceiver(const PluggedReceiver &) = delete;
    PluggedReceiver &operator=(const PluggedReceiver &) = delete;
};

// The fix time of a sentence that carries one in its first field.
std::string fix_time(const std::string &line)
{
    if (line.size() < 7 || line[0] != '$')
        return {};
    const std::string kind = line.substr(3, 3);
    if (kind != "RMC" && kind != "GGA")
        return {};
    const size_t start = line.find(',');
    const size_t end = line.find(',', start + 1);
    return start == std::string::npos || end == std::string::npos ? std::string{}
                                                                  : line.substr(start + 1, end - start - 1);
}

int open_line()
{
    sim_board_attach();
    const int fd = open(sim_gps_fifo_path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "simdev: no GPS line in this device root (%s): %s\n", sim_gps_fifo_path().c_str(),
                strerror(errno));
        return -1;
    }
    fcntl(fd, F_SETFL, 0);
    return fd;
}

bool write_all(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR && !stop_requested)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int play(int argc, char **argv)
{
    long interval_ms = 1000;
    if (argc == 4 && strcmp(argv[2], "--interval-ms") == 0)
        interval_ms = strtol(argv[3], nullptr, 10);
    else if (argc != 2) {
        fprintf(stderr, "usage: simdev gps play FILE [--interval-ms N]\n");
        return 2;
    }
    std::ifstream log(argv[1]);
    if (!log) {
        fprintf(stderr, "simdev: cannot read %s\n", argv[1]);
        return 1;
    }
    const int fd = open_line();
    if (fd < 0)
        return 1;
    const PluggedReceiver receiver;
    std::string line;
    std::string last_time;
    long sentences = 0;
    while (!stop_requested && std::getline(log, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        const std::string time = fix_time(line);
        if (!time.empty() && !last_time.empty() && time != last_time && interval_ms > 0)
            usleep(static_cast<useconds_t>(interval_ms * 1000));
        if (!time.empty())
            last_time = time;
        if (!write_all(fd, line + "\r\n")) {
            fprintf(stderr, "simdev: GPS line closed: %s\n", strerror(errno));
            close(fd);
            return 1;
        }
        ++sentences;
    }
    close(fd);
    printf("gps: %ld lines played\n", sentences);
    return 0;
}

constexpr double KNOTS_PER_KMH = 1 / 1.852;
constexpr double KM_PER_DEGREE = 111.32;

// "$" + body + "*" + the XOR of the body's bytes, as two hex digits.
std::string sentence(const std::string &body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// Degrees as NMEA's (d)ddmm.mmmm with the given number of degree digits.
std::string nmea_angle(double degrees, int degree_digits)
{
    const int whole = static_cast<int>(degrees);
    char text[24];
    snprintf(text, sizeof text, "%0*d%07.4f", degree_digits, whole, (degrees - whole) * 60);
    return text;
}

// One second of a receiver with a 3D fix at (lat, lon), heading north.
std::string fix_sentences(const struct tm &utc, double lat, double lon, double kmh)
{
    char clock_text[16], date_text[8], speed[16];
    strftime(clock_text, sizeof clock_text, "%H%M%S.000", &utc);
    strftime(date_text, sizeof date_text, "%d%m%y", &utc);
    snprintf(speed, sizeof speed, "%.2f", kmh * KNOTS_PER_KMH);
    const std::string where = nmea_angle(lat, 2) + ",N," + nmea_angle(lon, 3) + ",E";
    return sentence(std::string("GPRMC,") + clock_text + ",A," + where + "," + speed + ",0.0," + date_text +
                    ",,,A") +
           sentence(std::string("GPGGA,") + clock_text + "," + where + ",1,08,0.9,38.0,M,20.0,M,,");
}

int drive(int argc, char **argv)
{
    char *end_kmh = nullptr, *end_seconds = nullptr;
    const double kmh = argc == 3 ? strtod(argv[1], &end_kmh) : -1;
    const long seconds = argc == 3 ? strtol(argv[2], &end_seconds, 10) : -1;
    if (argc != 3 || *end_kmh != '\0' || *end_seconds != '\0' || !(kmh >= 0 && kmh < 1000) || seconds < 0) {
        fprintf(stderr, "usage: simdev gps drive KMH SECONDS (0 <= KMH < 1000)\n");
        return 2;
    }
    const int fd = open_line();
    if (fd < 0)
        return 1;
    // The board's clock holds local time; the receiver speaks UTC.
    const long zone_offset = simdev_stored_zone_offset(sim_root());
    double lat = 37.5665, lon = 126.9780;
    const PluggedReceiver receiver;
    for (long i = 0; i < seconds && !stop_requested; i++) {
        struct timespec now {};
        sim_clock_gettime(CLOCK_REALTIME, &now);
        const time_t utc_now = now.tv_sec - zone_offset;
        struct tm utc {};
        gmtime_r(&utc_now, &utc);
        if (!write_all(fd, fix_sentences(utc, lat, lon, kmh))) {
            fprintf(stderr, "simdev: GPS line closed: %s\n", strerror(errno));
            close(fd);
            return 1;
        }
        lat += kmh / 3600 / KM_PER_DEGREE;
        sleep(1);
    }
    close(fd);
    printf("gps: %ld seconds at %.1f km/h\n", seconds, kmh);
    return 0;
}

constexpr const char *USAGE = "play FILE [--interval-ms N] | drive KMH SECONDS";

int run(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "play") == 0)
        return play(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "drive") == 0)
        return drive(argc - 1, argv + 1);
    fprintf(stderr, "usage: simdev gps %s\n", USAGE);
    return 2;
}

}  // namespace

SIMDEV_COMMAND(gps, "gps", USAGE, run);
