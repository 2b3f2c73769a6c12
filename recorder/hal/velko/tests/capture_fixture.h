// A device root with the simulated capture and display devices and a
// recording stand-in for /dev/qv_mux, so tests see every mux request with
// its argument bytes.
#pragma once

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hal/velko/hal_capture.h"
#include "hal/velko/hal_capture_state.h"
#include "platform/platform.h"
#include "sim/capture_device.h"
#include "sim/sim_board.h"
#include "sim/sim_device.h"

// The argument is held as a copy of the bytes seen during the ioctl, so a test can read it after
// the caller's own struct is gone.
struct mux_call {
    unsigned int request;
    std::vector<uint8_t> arg;
};

inline std::mutex &mux_calls_lock()
{
    static std::mutex lock;
    return lock;
}

// Whoever touches this list holds mux_calls_lock. As a static local of an inline function it is
// one object for all source files that include the fixture.
inline std::vector<mux_call> &mux_calls()
{
    static std::vector<mux_call> calls;
    return calls;
}

// While set, the stand-in mux refuses to map its still-image area.
inline bool &mux_map_refused()
{
    static bool refused = false;
    return refused;
}

inline size_t mux_arg_size(unsigned int request)
{
    switch (request) {
    case IOCTL_SET_MUX_LIVE:
    case IOCTL_SET_MUX_DEC: return 0;
    case IOCTL_SET_MUX_DISP: return sizeof(struct mux_disp);
    case IOCTL_SET_MUX_ZOOM: return sizeof(struct mux_rect_pair);
    case IOCTL_SET_MUX_LCD_RES:
    case IOCTL_SET_MUX_CVBS_RES: return sizeof(mux_rect_t);
    default: return 4;
    }
}

inline const sim_device_ops &recording_mux_ops()
{
    static const sim_device_ops ops = {
        [](const char *, int) -> void * { return reinterpret_cast<void *>(1); },
        [](void *) { return 0; },
        nullptr,
        nullptr,
        [](void *, unsigned long request, void *arg) {
            const unsigned int cmd = static_cast<unsigned int>(request);
            const uint8_t *bytes = static_cast<const uint8_t *>(arg);
            std::lock_guard<std::mutex> hold(mux_calls_lock());
            // A null argument is recorded as an empty vector and is not read.
            mux_calls().push_back({cmd, bytes ? std::vector<uint8_t>(bytes, bytes + mux_arg_size(cmd))
                                              : std::vector<uint8_t>()});
            return 0;
        },
        [](void *, size_t len, int, int, off_t) -> void * {
            // One static buffer backs each mapping and the unmap does nothing, so a pointer kept
            // by the capture layer stays valid from one test to the next.
            static std::vector<uint8_t> area(QV_MUX_MAP_SIZE);
            return len <= area.size() && !mux_map_refused() ? area.data() : MAP_FAILED;
        },
        [](void *, void *, size_t) { return 0; },
    };
    return ops;
}

class CaptureRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/capture-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("SIM_ROOT", root.c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
        // The registration is made once per process; tests in the same binary share it.
        static std::once_flag fake;
        std::call_once(fake, [] { sim_device_register(QV_MUX_DEV_PATH, &recording_mux_ops()); });
        sim_board_attach();
        hal_capture_close_all();
        capture_layer_reset();
        clear();
    }

    void TearDown() override
    {
        // The flag outlives the test, and left set it would make the next test's first init fail
        // at the mmap.
        mux_map_refused() = false;
        hal_capture_close_all();
        capture_layer_reset();
        std::string cleanup = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cleanup.c_str()), 0);
    }

    static void clear()
    {
        sim_capture_clear_requests();
        std::lock_guard<std::mutex> hold(mux_calls_lock());
        mux_calls().clear();
    }

    // Returns a copy made under the lock, so a test can walk it while more requests arrive.
    static std::vector<mux_call> calls()
    {
        std::lock_guard<std::mutex> hold(mux_calls_lock());
        return mux_calls();
    }

    // Rows 0 and 1 are 1280x720, row 2 is 800x480 and row 3 is 640x480; the other fields stay
    // zero.
    static void table_720p(encoder_param_t table[ENCODER_PARAM_ROWS])
    {
        memset(table, 0, sizeof(encoder_param_t) * ENCODER_PARAM_ROWS);
        const uint16_t sizes[ENCODER_PARAM_ROWS][2] = {{1280, 720}, {1280, 720}, {800, 480}, {640, 480}};
        for (int row = 0; row < ENCODER_PARAM_ROWS; row++) {
            table[row].width = sizes[row][0];
            table[row].height = sizes[row][1];
        }
    }

    // The requests of the init itself are cleared, so a test that starts here compares just what
    // it caused.
    void init_720p()
    {
        encoder_param_t table[ENCODER_PARAM_ROWS];
        table_720p(table);
        hal_capture_init(2, table);
        clear();
    }

    std::string root;
};
