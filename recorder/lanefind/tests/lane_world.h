// A private board for the lane thread and the warning-sound player: its
// speaker writes sim/speaker.raw in the device root; waits with generous
// limits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hal/velko/audio/audio.output.h"
#include "sim_world.h"
#include "system/core/system.msgq.h"

class LaneWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.open("lane-root", 0x40);
        if (HasFatalFailure())
            return;
        root = world.root;
        ASSERT_EQ(audio_output_open(), 1);
    }

    void TearDown() override { world.close(); }

    std::vector<uint8_t> speaker_bytes() const
    {
        std::ifstream in(root + "/sim/speaker.raw", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The next message for receiver within timeout_ms, if any.
    static std::optional<msgq_msg_t> receive(long receiver, int timeout_ms)
    {
        msgq_msg_t msg{};
        if (sim_wait_until([&] { return msgq_recv(&msg, receiver, 1) > 0; }, timeout_ms))
            return msg;
        return std::nullopt;
    }

    sim_world_t world;
    std::string root;
};
