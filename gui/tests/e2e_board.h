// Pieces of the end-to-end tests in a device root: the control socket of a
// headless dashui, the card log, the board's processes and its tool.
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

// The first child of parent whose name is not skipName ("" skips none),
// or -1.
inline pid_t child_of(pid_t parent, const std::string &skipName = "")
{
    DIR *proc = opendir("/proc");
    pid_t found = -1;
    for (dirent *entry; proc && found < 0 && (entry = readdir(proc));) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const std::string stat = read_file(std::string("/proc/") + entry->d_name + "/stat");
        const size_t close = stat.rfind(')');
        int ppid = 0;
        if (close != std::string::npos && sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) == 1 &&
            ppid == parent && (skipName.empty() || stat.find("(" + skipName + ")") == std::string::npos))
            found = atoi(entry->d_name);
    }
    if (proc)
        closedir(proc);
    return found;
}

// The controller cut the power: the peer ended, with every program under it, in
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
