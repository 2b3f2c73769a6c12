// Runs a piece of test code in a forked child and collects what it wrote
// to stdout and stderr and how it ended.  For code that aborts, crashes or
// changes process-wide state.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

struct child_result {
    int status;          // as from waitpid
    std::string output;  // stdout and stderr, interleaved

    bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool killed_by(int signum) const { return WIFSIGNALED(status) && WTERMSIG(status) == signum; }
    std::string describe() const
    {
        if (WIFEXITED(status))
            return "exit status " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status))
            return "killed by signal " + std::to_string(WTERMSIG(status));
        return "status " + std::to_string(status);
    }
};

// body runs in the child; returning from it ends the child with status 0.
template <class Body>
child_result run_in_child(Body body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, "pipe failed"};
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    }
    close(fds[1]);
    child_result result{-1, {}};
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            result.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, &result.status, 0);
    return result;
}
