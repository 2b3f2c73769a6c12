// Pieces of the end-to-end tests in a device root: the control socket of a
// headless dashui, the card log and the simulated board's tool.
#pragma once

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool wait_for(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// One control-socket command; its reply line ("" when unreachable).
inline std::string control(const std::string &socketPath, const std::string &line)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    std::string reply;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        write(fd, (line + "\n").c_str(), line.size() + 1) == ssize_t(line.size() + 1)) {
        char buffer[4096];
        for (ssize_t n; reply.find('\n') == std::string::npos && (n = read(fd, buffer, sizeof buffer)) > 0;)
            reply.append(buffer, size_t(n));
    }
    if (fd >= 0)
        close(fd);
    return reply;
}

// Every file of the card log under the root, oldest first.
inline std::string card_log(const std::string &root)
{
    std::vector<std::string> names;
    DIR *dir = opendir((root + "/mnt/SD0/log").c_str());
    for (dirent *entry; dir && (entry = readdir(dir));)
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    if (dir)
        closedir(dir);
    std::sort(names.begin(), names.end());
    std::string lines;
    for (const std::string &name : names)
        lines += read_file(root + "/mnt/SD0/log/" + name);
    return lines;
}

// dashui under the simulated micro controller, as the board starts it,
// headless, in a process group of its own: its standard output in outPath,
// its errors in errPath, its control socket at socketPath (none when
// empty).  The controller's pid, or -1.
inline pid_t start_board(const std::string &root, const std::string &outPath, const std::string &errPath,
                         const std::string &socketPath = "")
{
    pid_t peer = fork();
    if (peer == 0) {
        setpgid(0, 0);
        FILE *out = freopen(outPath.c_str(), "w", stdout);
        bool err = outPath == errPath ? dup2(STDOUT_FILENO, STDERR_FILENO) >= 0
                                      : freopen(errPath.c_str(), "w", stderr) != nullptr;
        if (!out || !err || chdir((root + "/app").c_str()) != 0)
            _exit(99);
        setenv("MMS_BACKEND", "headless", 1);
        if (!socketPath.empty())
            setenv("MMS_CONTROL_SOCKET", socketPath.c_str(), 1);
        execl(SIMDEV_PATH, "simdev", "mcu", "run", "./bin/dashui", static_cast<char *>(nullptr));
        _exit(98);
    }
    if (peer > 0)
        setpgid(peer, peer);
    return peer;
}

// The controller cut the power: the peer ended, with dashui's group, in
// good order; peer is then -1.
inline bool powered_down(pid_t &peer, std::chrono::milliseconds limit)
{
    return wait_for(
        [&] {
            int status = 0;
            if (waitpid(peer, &status, WNOHANG) != peer)
                return false;
            peer = -1;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        },
        limit);
}

// simdev with the words, in the environment's device root; its status.
inline int simdev(const std::string &words)
{
    std::string command = std::string(SIMDEV_PATH) + " " + words;
    return system(command.c_str());
}

}  // namespace e2e
