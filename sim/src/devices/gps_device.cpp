/*
 * Plays a GPS receiver on a serial line: bytes written to a fifo under the simulation root come
 * out of a pseudo terminal at the pace of 9600 baud. Attaching takes a lock, opens the fifo and
 * the terminal, links the terminal into the root's /dev and starts the feeding thread last. That
 * thread gets the descriptors by value, and they stay open after the attach returns.
 */
#include "sim/gps_device.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "sim/sim_journal.h"
#include "sim/sim_root.h"

namespace {

// 9600 baud, 10 bits a character.
constexpr long MICROSECONDS_PER_CHAR = 1042;

struct gps_line {
    int master = -1;
    int slave = -1;  // held open so the line keeps its buffer between opens
    int fifo = -1;
};

void feed(gps_line line)
{
    char chunk[256];
    for (;;) {
        const ssize_t got = read(line.fifo, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        // A full input buffer drops bytes, as a UART overrun would.
        if (write(line.master, chunk, static_cast<size_t>(got)) < 0 && errno != EAGAIN)
            return;
        // Waits as long as the chunk would take on the wire: a full 256 bytes is 256 * 1042
        // microseconds, about 0.27 s.
        usleep(static_cast<useconds_t>(got * MICROSECONDS_PER_CHAR));
    }
}

// Lets one process serve a given root; another is turned away at once, not queued. Closing the
// descriptor after success would drop the lock, so it is left open on purpose.
bool take_line_lock(const std::string &root)
{
    const int lock = open((root + "/sim/gps.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0)
        return false;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        return false;
    }
    return true;  // held for the life of the process
}

bool open_pty(gps_line &line)
{
    // Non-blocking, so that feed gets EAGAIN and drops bytes when nobody reads the line, instead
    // of hanging in write.
    line.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0)
        return false;
    const char *name = ptsname(line.master);
    line.slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (line.slave < 0)
        return false;
    struct termios raw {};
    tcgetattr(line.slave, &raw);
    // Raw mode keeps the terminal from echoing bytes, changing line ends or acting on control
    // characters.
    cfmakeraw(&raw);
    tcsetattr(line.slave, TCSANOW, &raw);
    return true;
}

void publish_paths(const std::string &root, const gps_line &line)
{
    std::error_code ignored;
    const std::string link = root + "/dev/ttyTCC1";
    // The old link has to go first: creating a link fails on an existing name, and the terminal's
    // name can differ from run to run.
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(ptsname(line.master), link, ignored);
    const std::string report = root + "/sys/devices/platform/report";
    std::filesystem::create_directories(report, ignored);
    if (!std::filesystem::exists(report + "/gpsdec"))
        if (FILE *file = fopen((report + "/gpsdec").c_str(), "w")) {
            fputs("1\n", file);
            fclose(file);
        }
}

}  // namespace

std::string sim_gps_fifo_path() { return sim_root() + "/sim/gps.fifo"; }

void sim_gps_attach()
{
    const std::string root = sim_root();
    if (root.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(root + "/sim", ignored);
    std::filesystem::create_directories(root + "/dev", ignored);
    if (!take_line_lock(root))
        return;
    gps_line line;
    const std::string fifo = sim_gps_fifo_path();
    if (mkfifo(fifo.c_str(), 0644) != 0 && errno != EEXIST)
        return;
    line.fifo = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // never sees end of file
    if (line.fifo < 0 || !open_pty(line)) {
        sim_journal("gps: line not served: %s", strerror(errno));
        return;
    }
    publish_paths(root, line);
    sim_journal("gps: line at %s", ptsname(line.master));
    std::thread(feed, line).detach();
}
