// A private world for the event modules: a SysV queue under this process's
// own key offset (removed afterwards), a device root in a temporary folder,
// and a recording state the test chooses.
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
#include <vector>

#include "event/event.record_view.h"
#include "platform/platform.h"
#include "record/manager/record.manager.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "sim_world.h"
#include "system/core/system.msgq.h"

// Puts a controllable recorder in front of the event code, so a test decides what status, mode and
// hold state that code sees. One process-wide fake_recording holds the values, and the view handed
// to event_set_record_view() reads them at each call, so a change made in mid-test counts from the
// next read. EventWorld opens the simulated world, resets this state and installs the view in
// SetUp, then undoes it in TearDown. Tests follow the outcome by polling the queue with receive()
// for one message or collect() for a span of time.
struct fake_recording {
    uint32_t status = RECORD_STATUS_NORMAL;
    uint32_t mode = SYSTEM_MODE_NORMAL;
    int active = 1;
    int hold = 0;
    uint32_t changemode_ms = 60000;
};

// The static inside an inline function is one object for the whole program, so the view's readers
// and the test share it.
inline fake_recording &recording()
{
    static fake_recording state;
    return state;
}

// The lambdas capture nothing and so convert to plain function pointers; they call recording()
// each time rather than keeping a copy.
inline const event_record_view_t *fake_view()
{
    static const event_record_view_t view = {
        [] { return recording().status; },        [] { return recording().mode; },
        [] { return recording().active; },        [] { return recording().hold; },
        [] { return recording().changemode_ms; },
    };
    return &view;
}

class EventWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.open("event-root");
        // A fatal failure inside open() returns only from open(), so it has to be checked here
        // before root is used.
        if (HasFatalFailure())
            return;
        root = world.root;
        recording() = fake_recording{};
        event_set_record_view(fake_view());
        saved_channels = MAX_CAMERA_CHANNEL;
        MAX_CAMERA_CHANNEL = 1;
        sys_config_t *config = get_system_config();
        config->Sensor.nPostEventRecTime = 10;
        config->Camera[0].Motion.nPostEventRecTime = 10;
    }

    void TearDown() override
    {
        // The view is detached before the world closes.
        event_set_record_view(nullptr);
        MAX_CAMERA_CHANNEL = saved_channels;
        world.close();
    }

    // The next message for receiver within timeout_ms, if any.
    static std::optional<msgq_msg_t> receive(long receiver, int timeout_ms = 1500)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        // The test at the bottom makes this poll at least once, even with a timeout of 0.
        do {
            msgq_msg_t msg{};
            if (msgq_recv(&msg, receiver, 1) > 0)
                return msg;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < until);
        return std::nullopt;
    }

    // Every message for receiver arriving within window_ms.
    static std::vector<msgq_msg_t> collect(long receiver, int window_ms)
    {
        std::vector<msgq_msg_t> got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(window_ms);
        // It waits out the whole window even after messages arrive, so an empty result means the
        // window stayed quiet. It sleeps only when nothing was waiting, so a burst is drained at
        // full speed.
        while (std::chrono::steady_clock::now() < until) {
            msgq_msg_t msg{};
            if (msgq_recv(&msg, receiver, 1) > 0)
                got.push_back(msg);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return got;
    }

    sim_world_t world;
    std::string root;
    uint8_t saved_channels = 0;
};
