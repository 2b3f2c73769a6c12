// The live view end to end in a device root: dashui (headless, with its
// control socket) under the simulated micro controller starts the real
// recorder; after start-up the live view shows the recorder's statuses, a
// tap on a button reaches its action, the notice it opens closes by
// itself, the picture can be saved and recordings appear on the card.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "board_ipc.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LiveInDeviceRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/dashui-live-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(system((std::string(SIMDEV_PATH) + " init " + root + " >/dev/null").c_str()), 0);
        setenv("SIM_ROOT", root.c_str(), 1);
        setenv("SIM_IPC_KEY_OFFSET", std::to_string(0x500000 + ((getpid() & 0x7fff) << 5)).c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
        socketPath = root + "/sim/gui.sock";
    }

    void TearDown() override
    {
        stopBoard();
        remove_board_ipc();
        unsetenv("SIM_IPC_KEY_OFFSET");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void startBoard()
    {
        board = fork();
        ASSERT_GE(board, 0);
        if (board == 0) {
            setpgid(0, 0);
            if (!freopen((root + "/dashui.log").c_str(), "w", stdout) || dup2(1, 2) < 0 ||
                chdir((root + "/app").c_str()) != 0)
                _exit(99);
            setenv("MMS_BACKEND", "headless", 1);
            setenv("MMS_CONTROL_SOCKET", socketPath.c_str(), 1);
            execl(SIMDEV_PATH, "simdev", "mcu", "run", "./bin/dashui", static_cast<char *>(nullptr));
            _exit(98);
        }
    }

    // SIGTERM to the board's whole group ends the controller; it takes
    // dashui and the recorder with it.
    void stopBoard()
    {
        if (board <= 0)
            return;
        kill(-board, SIGTERM);
        waitpid(board, nullptr, 0);
        board = -1;
    }

    // One control-socket command; its reply line ("" when unreachable).
    std::string control(const std::string &line)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        std::string reply;
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            write(fd, (line + "\n").c_str(), line.size() + 1) == ssize_t(line.size() + 1)) {
            char buffer[4096];
            for (ssize_t n;
                 reply.find('\n') == std::string::npos && (n = read(fd, buffer, sizeof buffer)) > 0;)
                reply.append(buffer, size_t(n));
        }
        if (fd >= 0)
            close(fd);
        return reply;
    }

    bool waitFor(const std::function<bool()> &done, std::chrono::seconds limit)
    {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (done())
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::string log()
    {
        std::ifstream in(root + "/dashui.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The widget's JSON in the scene, up to its children.
    std::string widget(const std::string &scene, const std::string &name)
    {
        size_t at = scene.find("{\"name\":\"" + name + "\"");
        return at == std::string::npos ? "" : scene.substr(at, scene.find("\"children\"", at) - at);
    }

    std::string root, socketPath;
    pid_t board = -1;
};

TEST_F(LiveInDeviceRoot, LiveViewFollowsTheRecorderAndATapReachesItsAction)
{
    startBoard();
    ASSERT_TRUE(waitFor([&] { return log().find("status \"drive\"") != std::string::npos; }, 120s)) << log();
    ASSERT_TRUE(waitFor(
        [&] { return widget(control("scene"), "bottom_mic").find("\"visible\":true") != std::string::npos; },
        30s))
        << "the live view's bar shows after the drive status";
    std::string scene = control("scene");
    EXPECT_NE(widget(scene, "top_widget").find("\"visible\":true"), std::string::npos);
    EXPECT_NE(widget(scene, "top_datetime").find("\"text\":\"20"), std::string::npos)
        << "the clock is filled";
    // The booting notice closes by itself before taps count.
    ASSERT_TRUE(
        waitFor([&] { return control("scene").find("\"name\":\"msgbox\"") == std::string::npos; }, 20s));

    // A tap while a queued action runs is dropped by design, as on the
    // device: tap again as a user would.
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
        ASSERT_EQ(control("tap 240 440").rfind("OK", 0), 0u);
        opened = waitFor(
            [&] {
                return control("scene").find("share/images/msgbox/disable_voice.png") != std::string::npos;
            },
            3s);
    }
    ASSERT_TRUE(opened) << "the microphone notice opens\n" << log();
    EXPECT_NE(widget(control("scene"), "bottom_mic").find("mic_01_n.png"), std::string::npos);
    ASSERT_TRUE(waitFor([&] { return control("scene").find("disable_voice.png") == std::string::npos; }, 10s))
        << "the notice closes after its time";

    ASSERT_EQ(control("png " + root + "/live.png").rfind("OK", 0), 0u);
    EXPECT_GT(fs::file_size(root + "/live.png"), 1000u);
    ASSERT_TRUE(waitFor(
        [&] {
            std::error_code ec;
            return fs::exists(root + "/mnt/SD0/Drive", ec) && !fs::is_empty(root + "/mnt/SD0/Drive", ec);
        },
        30s))
        << "a recording on the card";
}

}  // namespace
