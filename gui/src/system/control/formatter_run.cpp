#include "system/control/formatter_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sysio/console.h"

namespace {

constexpr int kPollMs = 100;

// The formatter's output, printed in pieces of a line (as a line reader
// with a 255-byte buffer hands them out); any piece saying "busy" marks
// the format as failed.
class OutputLines {
public:
    void take(const char *bytes, size_t count)
    {
        for (size_t i = 0; i < count; i++) {
            piece_ += bytes[i];
            if (bytes[i] == '\n' || piece_.size() == FORMATTER_PIECE_CHARS)
                flush();
        }
    }
    void flush()
    {
        if (piece_.empty())
            return;
        fputs(piece_.c_str(), stdout);
        fflush(stdout);
        busy_ = busy_ || piece_.find("busy") != std::string::npos;
        piece_.clear();
    }
    bool busy() const { return busy_; }

private:
    std::string piece_;
    bool busy_ = false;
};

// What is in the pipe now; false at its end or on a read error.
bool drain(int fd, OutputLines &lines)
{
    char block[256];
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got > 0) {
            lines.take(block, size_t(got));
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

pid_t start(const char *command, int out_fd)
{
    std::vector<std::string> words;
    std::istringstream line(command);
    for (std::string word; line >> word;)
        words.push_back(word);
    std::vector<const char *> argv;
    for (const std::string &word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    return plat_spawn(argv.data(), out_fd);
}

// Reads the output until the formatter has ended (a child the board
// started meanwhile may hold the pipe open, so the pipe's end alone is not
// waited for); its wait status, or -1 when its end is unknown or it
// overran the bound and was stopped.
int read_until_ended(pid_t pid, int fd, OutputLines &lines, unsigned limitMs)
{
    const auto started = std::chrono::steady_clock::now();
    bool open = true;
    for (;;) {
        int wstatus = 0;
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) {
            if (open)
                drain(fd, lines);
            return wstatus;
        }
        if (done < 0 && errno != EINTR) {
            ERROR_LINE("the formatter's end is unknown: %s", strerror(errno));
            return -1;
        }
        if (std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(limitMs)) {
            ERROR_LINE("the formatter did not end within %u ms: stopped", limitMs);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        // A pipe at its end stays ready: only the clock is waited on then.
        pollfd ready = {open ? fd : -1, POLLIN, 0};
        if (poll(&ready, 1, kPollMs) > 0)
            open = drain(fd, lines);
    }
}

}  // namespace

bool run_formatter(const char *command, unsigned limitMs)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ERROR_LINE("no pipe for the formatter's output: %s", strerror(errno));
        return false;
    }
    pid_t pid = start(command, pipeEnds[1]);
    close(pipeEnds[1]);
    if (pid < 0) {
        ERROR_LINE("Failed to run command");
        ERROR_LINE("the formatter did not start: %s", strerror(errno));
        close(pipeEnds[0]);
        return false;
    }
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    OutputLines lines;
    int wstatus = read_until_ended(pid, pipeEnds[0], lines, limitMs);
    close(pipeEnds[0]);
    lines.flush();
    if (wstatus < 0)
        return false;
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
        ERROR_LINE("the formatter failed (status 0x%x)", unsigned(wstatus));
        return false;
    }
    if (lines.busy()) {
        ERROR_LINE("the formatter said the card is busy");
        return false;
    }
    return true;
}
