// simdev clock: the board's wall clock, which every program of the board
// reads through the platform seam (the host's clock is never touched).
//   now                        prints the board's time (UTC) and its offset
//   set TIME                   puts the board's clock to TIME: epoch
//                              seconds, "YYYY-MM-DD HH:MM:SS" (UTC), or
//                              "host" for the host's own time
//   advance SECONDS            moves it on, as if that much time had passed
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sim/sim_clock.h"
#include "sim/sim_root.h"
#include "simdev.h"

namespace {

bool parse_time(const char *text, struct timespec *out)
{
    if (strcmp(text, "host") == 0)
        return clock_gettime(CLOCK_REALTIME, out) == 0;
    struct tm utc {};
    const char *end = strptime(text, "%Y-%m-%d %H:%M:%S", &utc);
    if (end && *end == '\0') {
        *out = {timegm(&utc), 0};
        return true;
    }
    char *rest = nullptr;
    const long long seconds = strtoll(text, &rest, 10);
    if (*text == '\0' || *rest != '\0' || seconds < 0)
        return false;
    *out = {static_cast<time_t>(seconds), 0};
    return true;
}

// TIME of "set", or the board's time SECONDS on for "advance".
bool wanted_time(const char *verb, const char *text, struct timespec *out)
{
    if (strcmp(verb, "set") == 0)
        return parse_time(text, out);
    char *end = nullptr;
    const long seconds = strtol(text, &end, 10);
    if (strcmp(verb, "advance") != 0 || end == text || *end != '\0' || seconds < 0)
        return false;
    sim_clock_gettime(CLOCK_REALTIME, out);
    out->tv_sec += seconds;
    return true;
}

int show_now()
{
    struct timespec board {};
    struct timespec host {};
    if (sim_clock_gettime(CLOCK_REALTIME, &board) != 0 || clock_gettime(CLOCK_REALTIME, &host) != 0)
        return 1;
    struct tm utc {};
    gmtime_r(&board.tv_sec, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    printf("%s UTC (%+lld s from the host)\n", text, static_cast<long long>(board.tv_sec - host.tv_sec));
    return 0;
}

int usage()
{
    fprintf(stderr, "usage: simdev clock now | set TIME|\"YYYY-MM-DD HH:MM:SS\"|host | advance SECONDS\n");
    return 2;
}

int run(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "now") == 0)
        return sim_root().empty() ? usage() : show_now();
    struct timespec wanted {};
    if (argc != 3 || !wanted_time(argv[1], argv[2], &wanted))
        return usage();
    if (sim_clock_set_wall(&wanted) != 0) {
        fprintf(stderr, "simdev: cannot set the board's clock (is SIM_ROOT set and initialised?)\n");
        return 1;
    }
    return strcmp(argv[1], "set") == 0 ? show_now() : 0;
}

}  // namespace

SIMDEV_COMMAND(clock, "clock", "now | set TIME|\"YYYY-MM-DD HH:MM:SS\"|host | advance SECONDS", run);
