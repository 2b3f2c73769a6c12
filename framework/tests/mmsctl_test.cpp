// mmsctl against a stand-in control socket: the line it sends, with a
// relative screenshot path made absolute in the caller's folder.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Runs mmsctl in folder with args, answers "OK" and returns the line it sent.
std::string sent_line(const std::string &folder, const std::string &args)
{
    const std::string socket_path = folder + "/ctl.sock";
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    // Each case uses the same socket path, and bind fails on a name that still exists.
    unlink(socket_path.c_str());
    // The socket listens before the fork, so the command cannot connect too early.
    if (server < 0 || bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(server, 1) != 0)
        return "no socket";
    const std::string command =
        "cd '" + folder + "' && " + MMSCTL_PATH + " '" + socket_path + "' " + args + " >/dev/null";
    // The command runs in a child because this process has to accept and answer while mmsctl
    // waits. _exit keeps the child from running the test program's exit handlers.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(std::system(command.c_str()) == 0 ? 0 : 1);
    std::string line;
    const int client = accept(server, nullptr, nullptr);
    char c = 0;
    // Read byte by byte up to the newline, which is not kept; a closed connection ends the line
    // too.
    while (client >= 0 && read(client, &c, 1) == 1 && c != '\n')
        line += c;
    if (client >= 0 && write(client, "OK\n", 3) != 3)
        line = "no reply sent";
    if (client >= 0)
        close(client);
    close(server);
    int status = 0;
    waitpid(pid, &status, 0);
    // A failed command puts a prefix before the line, so the comparison fails and still shows what
    // was sent.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? line : "mmsctl failed: " + line;
}

TEST(Mmsctl, ScreenshotPathIsTheCallersAndOtherWordsPassAsTheyAre)
{
    char pattern[] = "/tmp/mmsctl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // No folder named sub is created, so the path has to become absolute without the target
    // existing.
    struct {
        const char *args;
        std::string line;
    } cases[] = {
        {"png shot.png", "png " + folder + "/shot.png"},
        {"png sub/shot.png", "png " + folder + "/sub/shot.png"},
        {"png /elsewhere/shot.png", "png /elsewhere/shot.png"},
        {"tap 10 20", "tap 10 20"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sent_line(folder, c.args), c.line) << c.args;
    ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

}  // namespace
