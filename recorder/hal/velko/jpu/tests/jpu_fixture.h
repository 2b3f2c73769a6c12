// The encoder library on a register window of plain memory: the test's
// wait callback plays the unit by setting the status it asks for.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hal/velko/jpu/jpu_enc.h"
#include "hal/velko/jpu/jpu_state.h"

inline uint32_t &test_status_after_wait()
{
    static uint32_t status = JPU_STATUS_DONE;
    return status;
}

inline int &test_wait_answer()
{
    static int answer = 0;
    return answer;
}

struct JpuPlain : ::testing::Test {
    alignas(8) uint32_t window[JPU_REG_WINDOW / 4] = {};
    alignas(8) uint8_t out[4096] = {};
    jpu_handle_t *handle = nullptr;
    static constexpr uint32_t OUT_PHYS = 0x76100000u;

    static volatile uint32_t *&window_ptr()
    {
        static volatile uint32_t *w = nullptr;
        return w;
    }

    // Each round the unit has reached the status the test asked for.
    static int wait()
    {
        window_ptr()[JPU_REG_STATUS / 4] = test_status_after_wait();
        return test_wait_answer();
    }

    void SetUp() override
    {
        window_ptr() = window;
        test_status_after_wait() = JPU_STATUS_DONE;
        test_wait_answer() = 0;
    }

    uint32_t reg(uint32_t offset) const { return window[offset / 4]; }

    jpu_init_param_t params(int format = JPU_FORMAT_420, int width = 64, int height = 48) const
    {
        jpu_init_param_t p{};
        p.reg_base = const_cast<uint32_t *>(window);
        p.format = format;
        p.width = width;
        p.height = height;
        p.out_phys = OUT_PHYS;
        p.out_virt = const_cast<uint8_t *>(out);
        p.out_size = sizeof out;
        p.copy = memcpy;
        p.fill = memset;
        p.wait = wait;
        return p;
    }

    int init(jpu_init_param_t p) { return QV_JPU_ENC(JPU_ENC_INIT, &handle, &p, nullptr); }

    int encode(jpu_output_t *result, uint8_t *header = nullptr, uint32_t header_size = 0)
    {
        jpu_frame_param_t frame{0x76000000u, 0x76010000u, 0x76020000u, OUT_PHYS, header, header_size};
        return QV_JPU_ENC(JPU_ENC_ENCODE, &handle, &frame, result);
    }

    // The header an encode writes, as bytes.
    std::vector<uint8_t> header_of_encode()
    {
        jpu_output_t result{};
        EXPECT_EQ(encode(&result, out, sizeof out), 0);
        // The frame header ends it.
        for (size_t at = 0; at + 4 <= sizeof out; at++)
            if (out[at] == 0xFF && out[at + 1] == 0xC0)
                return {out, out + at + 2 + (out[at + 2] << 8 | out[at + 3])};
        return {};
    }
};
