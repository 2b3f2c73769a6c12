// A private simulated board for a recorder test: the message queue under
// this process's own key offset (removed afterwards) and a device root in a
// temporary folder, both undone by close().
#pragma once

#include <gtest/gtest.h>
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "system/core/system.msgq.h"
#include "testsupport/eventually.h"

struct sim_world_t {
    std::string root;
    std::optional<std::string> saved_offset;

    // key_salt keeps suites of one process apart; prefix names the root.
    void open(const char *prefix, long key_salt = 0)
    {
        if (const char *previous = getenv("SIM_IPC_KEY_OFFSET"))
            saved_offset = previous;
        setenv("SIM_IPC_KEY_OFFSET", std::to_string((static_cast<long>(getpid()) << 8) + key_salt).c_str(),
               1);
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        setenv("SIM_ROOT", root.c_str(), 1);
        std::filesystem::create_directories(root + "/sim");
        ASSERT_EQ(platform_select("sim"), 0);
        ASSERT_EQ(msgq_init(), 1);
    }

    void close()
    {
        const int qid = plat_msgget(MSGQ_KEY, 0);
        if (qid >= 0)
            msgctl(qid, IPC_RMID, nullptr);
        if (saved_offset)
            setenv("SIM_IPC_KEY_OFFSET", saved_offset->c_str(), 1);
        else
            unsetenv("SIM_IPC_KEY_OFFSET");
        if (!root.empty())
            std::filesystem::remove_all(root);
        unsetenv("SIM_ROOT");
    }
};

// Polls until done() holds; false when timeout_ms ran out first.
template <class Done>
bool sim_wait_until(Done done, int timeout_ms)
{
    return testsupport::eventually(done, std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(5));
}
