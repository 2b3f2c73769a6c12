// mmsctl SOCKET COMMAND [ARGS...]: sends one command to a running GUI's
// control socket and prints the reply; exit status 0 on OK.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The GUI runs in a folder of its own: a relative screenshot path is made
// absolute here, so it names the file in the caller's folder.
std::string argument(int argc, char **argv, int i)
{
    std::string word = argv[i];
    if (i != 3 || argc < 4 || std::strcmp(argv[2], "png") != 0 || word.empty() || word[0] == '/')
        return word;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + word : word;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: mmsctl SOCKET COMMAND [ARGS...]\n"
                     "commands: tap X Y | press X Y | release X Y | move X Y | key CODE |\n"
                     "          event HEADING [KEY=VALUE...] | idle [MS] | scene | png PATH | ping\n");
        return 2;
    }
    std::string line;
    for (int i = 2; i < argc; ++i) {
        if (i > 2)
            line += ' ';
        line += argument(argc, argv, i);
    }
    line += "\n";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof addr.sun_path) {
        std::fprintf(stderr, "mmsctl: socket path too long\n");
        return 2;
    }
    std::strcpy(addr.sun_path, argv[1]);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        std::fprintf(stderr, "mmsctl: %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    if (write(fd, line.data(), line.size()) != ssize_t(line.size())) {
        std::fprintf(stderr, "mmsctl: write failed\n");
        return 2;
    }
    std::string reply;
    char buf[4096];
    while (reply.find('\n') == std::string::npos) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        reply.append(buf, size_t(n));
    }
    close(fd);
    if (reply.empty()) {
        std::fprintf(stderr, "mmsctl: no reply\n");
        return 2;
    }
    reply.resize(reply.find('\n'));
    bool ok = reply.rfind("OK", 0) == 0;
    std::string payload = reply.size() > 3 ? reply.substr(3) : "";
    std::fprintf(ok ? stdout : stderr, "%s\n", ok ? payload.c_str() : reply.c_str());
    return ok ? 0 : 1;
}
