#include "board_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr useconds_t kPassPauseUs = 1000;
// A process stuck in the kernel may not stop; after these passes it is
// killed with the others all the same.
constexpr int kStopPasses = 1000;

struct Process {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';
};

bool read_process(pid_t pid, Process &out)
{
    // Read with the plain calls: a process that ends while it is read fails
    // the read, which a stream would throw for.
    char path[32];
    snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    ssize_t count = read(fd, text, sizeof text - 1);
    close(fd);
    if (count <= 0)
        return false;
    std::string stat(text, size_t(count));
    // "PID (NAME) STATE PPID ...": the name may hold spaces and brackets.
    size_t name_end = stat.rfind(')');
    int parent = 0;
    char state = '?';
    if (name_end == std::string::npos || sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &parent) != 2)
        return false;
    out = {pid, pid_t(parent), state};
    return true;
}

std::vector<Process> all_processes()
{
    std::vector<Process> list;
    DIR *proc = opendir("/proc");
    for (dirent *entry; proc && (entry = readdir(proc));) {
        char *end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        Process process;
        if (pid > 0 && *end == '\0' && read_process(pid_t(pid), process))
            list.push_back(process);
    }
    if (proc)
        closedir(proc);
    return list;
}

std::vector<Process> below(pid_t top)
{
    std::vector<Process> all = all_processes();
    std::vector<Process> found;
    std::vector<pid_t> parents{top};
    for (size_t next = 0; next < parents.size(); ++next)
        for (const Process &process : all)
            if (process.parent == parents[next]) {
                found.push_back(process);
                parents.push_back(process.pid);
            }
    return found;
}

bool ended(char state) { return state == 'Z' || state == 'X'; }
bool stopped(char state) { return state == 'T' || state == 't'; }

// Sends the signal to every process below that is in none of the states
// the test accepts; whether any was signalled.
template <typename Settled>
bool signal_below(int signal, Settled settled)
{
    bool sent = false;
    for (const Process &process : below(getpid()))
        if (!settled(process.state)) {
            kill(process.pid, signal);
            sent = true;
        }
    return sent;
}

}  // namespace

void board_tree_adopt_orphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

void board_tree_end()
{
    for (int pass = 0; pass < kStopPasses; ++pass) {
        if (!signal_below(SIGSTOP, [](char state) { return ended(state) || stopped(state); }))
            break;
        usleep(kPassPauseUs);
    }
    while (signal_below(SIGKILL, ended))
        usleep(kPassPauseUs);
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

bool board_process_alive(pid_t pid)
{
    Process process;
    return pid > 0 && read_process(pid, process) && !ended(process.state);
}
