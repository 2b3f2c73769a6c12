// Control socket: one command line in, one reply line out, so scripts can
// drive a running program (see mmsctl).
#include "mms/mmstest.h"
#include "runtime.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Listens on a Unix socket and passes each received line to mmstest::command(), whose result goes
// back as the reply. An accept thread starts one detached thread per client, so a slow command on
// one connection does not hold up the others. This limit applies to the bytes buffered for a
// client, checked after each read.
constexpr size_t kMaxLine = 4096;

// Owns fd and closes it on the way out. An unterminated last line is dropped when the client hangs
// up.
void serveClient(int fd)
{
    std::string buf;
    char chunk[512];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        buf.append(chunk, size_t(n));
        if (buf.size() > kMaxLine) {
            static const char msg[] = "ERR line too long\n";
            (void)!write(fd, msg, sizeof msg - 1);
            break;
        }
        size_t nl;
        // One read may bring several lines, or only part of one. Complete lines are answered in
        // order, and the rest waits in buf for more bytes.
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string reply = mmstest::command(buf.substr(0, nl)) + "\n";
            buf.erase(0, nl + 1);
            // write() may take only part of a long reply, so go on from where it stopped.
            for (size_t off = 0; off < reply.size();) {
                ssize_t w = write(fd, reply.data() + off, reply.size() - off);
                if (w <= 0)
                    goto done;
                off += size_t(w);
            }
        }
    }
done:
    close(fd);
}

void acceptLoop(int sfd)
{
    for (;;) {
        int fd = accept(sfd, nullptr, nullptr);
        if (fd < 0) {
            // A signal only interrupted the wait; other errors end the accept loop.
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "mms: control socket: %s\n", std::strerror(errno));
            return;
        }
        std::thread(serveClient, fd).detach();
    }
}

bool startServer(const std::string &path, std::string &error)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating zero has to fit too, hence >= here and size + 1 in the copy.
    if (path.size() >= sizeof addr.sun_path) {
        error = path + ": control socket path too long";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int sfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sfd < 0) {
        error = std::string("control socket: ") + std::strerror(errno);
        return false;
    }
    // A socket file left by an earlier run would make bind() fail.
    unlink(path.c_str());
    if (bind(sfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || listen(sfd, 4) < 0) {
        error = path + ": " + std::strerror(errno);
        close(sfd);
        return false;
    }
    chmod(path.c_str(), 0600);  // only this user may drive the GUI
    std::thread(acceptLoop, sfd).detach();
    return true;
}

// The environment's socket wins over the run configuration's, so a test
// can drive a program whose configuration it does not write.
bool startFromConfig(RunConfig &cfg, std::string &error)
{
    // An empty variable counts as unset and leaves the configured path alone.
    if (const char *s = std::getenv("MMS_CONTROL_SOCKET"); s && *s)
        cfg.controlSocket = s;
    // No path means no server, which is a success.
    return cfg.controlSocket.empty() || startServer(cfg.controlSocket, error);
}

// Initialising this constant registers startFromConfig; the comma expression only supplies a value
// for it.
[[maybe_unused]] const bool registered = (registerControlServer(startFromConfig), true);

}  // namespace
