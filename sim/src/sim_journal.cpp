/*
 * Appends time-stamped lines with the process id to a log under the simulator root, and does
 * nothing when there is no root. Both entry points hand their arguments to one formatter; the
 * detail variant first checks the environment, afresh on each call.
 */
#include "sim/sim_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sim/sim_root.h"

namespace {

void write_line(const char *format, va_list args)
{
    std::string root = sim_root();
    if (root.empty())
        return;
    char line[1024];
    struct timespec now {};
    // Stamps are in host time, without the board's clock offset.
    clock_gettime(CLOCK_REALTIME, &now);
    int used = snprintf(line, sizeof line, "%ld.%03ld [%d] ", static_cast<long>(now.tv_sec),
                        now.tv_nsec / 1000000, static_cast<int>(getpid()));
    used += vsnprintf(line + used, sizeof line - static_cast<size_t>(used) - 1, format, args);
    // vsnprintf returns the length it wanted, not what it wrote. For a long message the clamp to
    // 1022 puts the newline at index 1022, and 1023 bytes are written.
    if (used > static_cast<int>(sizeof line) - 2)
        used = sizeof line - 2;
    line[used++] = '\n';
    // One O_APPEND write per line keeps the lines of several processes whole.
    int fd = open((root + "/sim/journal.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, line, static_cast<size_t>(used));
    (void)ignored;
    close(fd);
}

}  // namespace

bool sim_journal_verbose()
{
    const char *mode = getenv("SIM_JOURNAL");
    return mode && strcmp(mode, "verbose") == 0;
}

void sim_journal(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_line(format, args);
    va_end(args);
}

void sim_journal_detail(const char *format, ...)
{
    if (!sim_journal_verbose())
        return;
    va_list args;
    va_start(args, format);
    write_line(format, args);
    va_end(args);
}
