// simdev gps: feeds the simulated GPS line.
//   play FILE [--interval-ms N]   the log's sentences, one receiver cycle
//                                 (a new fix time) every N ms (1000)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "sim/gps_device.h"
#include "sim/sim_board.h"
#include "simdev.h"

namespace {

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
        if (n < 0 && errno == EINTR)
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
    std::string line;
    std::string last_time;
    long sentences = 0;
    while (std::getline(log, line)) {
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

int run(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "play") == 0)
        return play(argc - 1, argv + 1);
    fprintf(stderr, "usage: simdev gps play FILE [--interval-ms N]\n");
    return 2;
}

}  // namespace

SIMDEV_COMMAND(gps, "gps", "play FILE [--interval-ms N]", run);
