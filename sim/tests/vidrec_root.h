// The recorder daemon started in a device root as the GUI starts it, with
// the test playing the GUI's side of the queue, and what the tests read of
// the card.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "encoder/encoder.fsh.h"
#include "platform/platform.h"
#include "system/core/system.msgq.h"

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// MSG_UI_REC_READY, then the driving notice last.
inline bool ready_then_driving(const std::vector<int32_t> &seen)
{
    auto ready = std::find(seen.begin(), seen.end(), MSG_UI_REC_READY);
    return ready != seen.end() && !seen.empty() && seen.back() == MSG_UI_SWITCH_NOR_CFM;
}

inline size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Every recording on the card.
inline std::vector<std::string> recordings(const std::string &root)
{
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root + "/mnt/SD0"))
        if (entry.is_regular_file() && entry.path().extension() == ".avi")
            found.push_back(entry.path().string());
    return found;
}

// A file still being written has '_' after its date, a finished one '-'.
inline bool temporary_name(const std::string &path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    return name.size() > 8 && name[8] == '_';
}

// Times (ms) of the oldest and the newest frame header in a recording's
// text stream; both 0 when there is none.
struct frame_span {
    int64_t first_ms = 0;
    int64_t last_ms = 0;
    int count = 0;
};

inline frame_span frames_of(const std::string &path)
{
    const std::string data = read_file(path);
    frame_span span;
    for (size_t at = data.find("tx"); at != std::string::npos; at = data.find("tx", at + 1)) {
        uint32_t size = 0;
        if (at < 2 || at + 6 + FSH_SIZE > data.size())
            continue;
        memcpy(&size, data.data() + at + 2, sizeof size);
        fsh_t f{};
        fsh_decode(reinterpret_cast<const uint8_t *>(data.data() + at + 6), &f);
        if (size != FSH_SIZE || f.startcode != FSH_STARTCODE)
            continue;
        const int64_t ms = int64_t{f.sec} * 1000 + f.msec;
        span.first_ms = span.first_ms ? std::min(span.first_ms, ms) : ms;
        span.last_ms = std::max(span.last_ms, ms);
        span.count++;
    }
    return span;
}

inline int32_t board_second()
{
    struct timespec now {};
    plat_clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int32_t>(now.tv_sec);
}

class VidrecInDeviceRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vidrec-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::string init = std::string(SIMDEV_PATH) + " init " + root + " >/dev/null";
        ASSERT_EQ(system(init.c_str()), 0);
        setenv("SIM_ROOT", root.c_str(), 1);
        offset = std::to_string(0x100000 + ((getpid() & 0x7fff) << 5));
        setenv("SIM_IPC_KEY_OFFSET", offset.c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
        ASSERT_EQ(msgq_init(), 1);
        msgq_flush(MSGQ_UI);
        msgq_flush(MSGQ_SYSTEM);
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::string out = read_file(root + "/vidrec.out");
            std::string err = read_file(root + "/vidrec.err");
            fprintf(stderr, "--- vidrec.out (end) ---\n%s\n--- vidrec.err (end) ---\n%s\n",
                    out.substr(out.size() > 3000 ? out.size() - 3000 : 0).c_str(),
                    err.substr(err.size() > 3000 ? err.size() - 3000 : 0).c_str());
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        int qid = plat_msgget(MSGQ_KEY, 0);
        if (qid >= 0)
            msgctl(qid, IPC_RMID, nullptr);
        unsetenv("SIM_IPC_KEY_OFFSET");
        std::string cleanup = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cleanup.c_str()), 0);
    }

    void send(int32_t id, int32_t value = 0) { ASSERT_EQ(msgq_send_value(MSGQ_SYSTEM, id, value, 0), 0); }

    // The GUI's start-up push opens with the stored zone (the default
    // one), which the GPS fix uses as the board's clock does.
    void queue_default_settings()
    {
        send(MSG_UI_SET_TIMEZONE, 81);
        send(MSG_UI_SET_ACC, 1);
        send(MSG_UI_SET_FRONT_FPS, 30);
        send(MSG_UI_SET_REAR_FPS, 30);
        send(MSG_UI_SET_CAMERA_COUNT, 2);
        send(MSG_UI_CFG_COMPLETE);
    }

    void start()
    {
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string app = root + "/app";
            int out = open((root + "/vidrec.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((root + "/vidrec.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (chdir(app.c_str()) != 0 || out < 0 || err < 0)
                _exit(99);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execl("./bin/vidrec", "./bin/vidrec", static_cast<char *>(nullptr));
            _exit(98);
        }
    }

    // Ids seen on the GUI's side until `id` arrives or the time runs out.
    std::vector<int32_t> wait_for(int32_t id, int timeout_ms = 10000)
    {
        std::vector<int32_t> seen;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            msgq_msg_t msg{};
            if (msgq_recv(&msg, MSGQ_UI, 1) > 0) {
                seen.push_back(msg.id);
                if (msg.id == id)
                    return seen;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "no id " << id << " within " << timeout_ms << " ms";
        return seen;
    }

    int wait_exit(int timeout_ms = 10000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "vidrec did not end";
        return -1;
    }

    // Waits until the open Drive recording holds `seconds` of frames on the
    // card, as many as the camera's 30 a second would give (a loaded machine
    // delivers fewer, and the recorder drops a file of under a second's
    // frames); returns its path.
    std::string wait_recorded(int seconds)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string &file : recordings(root)) {
                const frame_span span = frames_of(file);
                if (temporary_name(file) && span.last_ms - span.first_ms >= seconds * 1000 &&
                    span.count >= 30 * seconds)
                    return file;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "no " << seconds << " s of recording on the card";
        return "";
    }

    // Nothing for the GUI in the queue is `id`, and nothing waits there for
    // the warning-sound player.
    void expect_left_in_queue_none_of(int32_t id)
    {
        msgq_msg_t msg{};
        while (msgq_recv(&msg, MSGQ_UI, 1) > 0)
            EXPECT_NE(msg.id, id);
        EXPECT_LT(msgq_recv(&msg, MSGQ_VOICE_PLAY, 1), 0) << "a message for the warning-sound player";
    }

    std::string root;
    std::string offset;
    pid_t pid = -1;
};
