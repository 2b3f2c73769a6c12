// The whole system in a device root of its own: the simulated micro
// controller starts dashui (with its control socket), which starts the
// real recorder; the test drives it through the socket as a person would
// tap, and reads dashui's console log.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "board_ipc.h"
#include "board_power.h"
#include "e2e_board.h"
#include "platform/platform.h"

class BoardSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/dashui-board-XXXXXX";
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
        std::filesystem::remove_all(root, ignored);
    }

    // backend: the framework's "headless" or "sdl" (a desktop window).
    void startBoard(const char *backend = "headless")
    {
        board = fork();
        ASSERT_GE(board, 0);
        if (board == 0) {
            setpgid(0, 0);
            if (!freopen((root + "/dashui.log").c_str(), "w", stdout) || dup2(1, 2) < 0 ||
                chdir((root + "/app").c_str()) != 0)
                _exit(99);
            setenv("MMS_BACKEND", backend, 1);
            setenv("MMS_CONTROL_SOCKET", socketPath.c_str(), 1);
            execl(SIMDEV_PATH, "simdev", "mcu", "run", "./bin/dashui", static_cast<char *>(nullptr));
            _exit(98);
        }
        setpgid(board, board);  // the group exists before a stop signals it
    }

    // The board's power cut: dashui, the recorder and whatever they
    // started end at once.
    void stopBoard() { cut_board_power(SIMDEV_PATH, root, board); }

    // The board's tool with the words, in this device root, its output
    // dropped; its status.
    static int simdev(const std::string &words) { return e2e::simdev(words + " >/dev/null"); }

    // One control-socket command; its reply line ("" when unreachable).
    std::string control(const std::string &line) { return e2e::control(socketPath, line); }

    bool waitFor(const std::function<bool()> &done, std::chrono::seconds limit,
                 std::chrono::milliseconds step = std::chrono::milliseconds(100))
    {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (done())
                return true;
            std::this_thread::sleep_for(step);
        }
        return false;
    }

    static std::string readFile(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string log() { return readFile(root + "/dashui.log"); }
    std::string journal() { return readFile(root + "/sim/journal.log"); }
    static size_t count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // Taps until the scene shows what the tap opens (a tap while a queued
    // action runs is dropped by design, as on the device).
    bool tapUntil(const std::string &tap, const std::string &shown)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (control(tap).rfind("OK", 0) != 0)
                return false;
            if (waitFor([&] { return control("scene").find(shown) != std::string::npos; },
                        std::chrono::seconds(3)))
                return true;
        }
        return false;
    }

    // Taps until done() holds, waiting for it after each tap taken.
    bool tapUntilDone(const std::string &tap, const std::function<bool()> &done,
                      std::chrono::seconds each = std::chrono::seconds(5))
    {
        for (int attempt = 0; attempt < 5 && !done(); ++attempt)
            if (control(tap).rfind("OK", 0) == 0)
                waitFor(done, each);
        return done();
    }

    // Bytes the board's speaker has played.
    size_t speakerBytes()
    {
        std::error_code ec;
        auto size = std::filesystem::file_size(root + "/sim/speaker.raw", ec);
        return ec ? 0 : size_t(size);
    }

    // The newest recording of the card folder ("" when none).
    std::string newestRecording(const std::string &folder = "Drive")
    {
        std::string newest;
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(root + "/mnt/SD0/" + folder, ec))
            newest = std::max(newest, entry.path().string());
        return newest;
    }

    // The loudest sample in the last second of the recording's audio.
    static int lastSecondPeak(const std::string &file)
    {
        std::string command = "ffmpeg -v error -sseof -1 -i '" + file + "' -map 0:a:0 -f s16le -";
        FILE *in = popen(command.c_str(), "r");
        int peak = -1;
        int16_t sample = 0;
        while (in && fread(&sample, sizeof sample, 1, in) == 1)
            peak = std::max(peak, std::abs(int(sample)));
        if (in)
            pclose(in);
        return peak;
    }

    // The widget's (or window's) JSON in the scene, up to its children.
    static std::string widget(const std::string &scene, const std::string &name)
    {
        size_t at = scene.find("{\"name\":\"" + name + "\"");
        return at == std::string::npos ? "" : scene.substr(at, scene.find("\"children\"", at) - at);
    }

    // Start-up over: drive mode, the bar shown, the booting notice gone.
    void waitForLiveView()
    {
        ASSERT_TRUE(waitFor([&] { return log().find("status \"drive\"") != std::string::npos; },
                            std::chrono::seconds(120)))
            << log();
        ASSERT_TRUE(waitFor(
            [&] {
                return widget(control("scene"), "bottom_mic").find("\"visible\":true") != std::string::npos;
            },
            std::chrono::seconds(30)))
            << "the live view's bar shows after the drive status";
        ASSERT_TRUE(waitFor([&] { return control("scene").find("\"name\":\"msgbox\"") == std::string::npos; },
                            std::chrono::seconds(20)));
    }

    std::string root, socketPath;
    pid_t board = -1;
};
