// Result codes of the entry point: refused parameters, the one instance,
// a frame that keeps the unit busy, time-out, a full output buffer and an
// error end.
#include "jpu_fixture.h"

// Checks the code that each call answers, through QV_JPU_ENC and through the inner operations
// behind it, with plain memory in place of the registers. In an encode the library starts a frame,
// calls the wait callback, which plays the unit, and judges the frame by the callback's answer and
// the status in the window. Inner calls made directly skip that wait, so a test can hold a frame
// in the running state. The pool's one instance is global, and an init takes it over even when an
// earlier case left it open.
TEST_F(JpuPlain, InitRefusesWhatTheUnitCannotTake)
{
    // Each case departs from an accepted parameter set only in what its name says, so the answer
    // belongs to that change. The output sizes show step and limit: 2,000 is no multiple of 1,024,
    // 0xFFFC00 is 16,383 times 1,024 and passes, and one step more, 0x1000000, is refused.
    struct {
        const char *name;
        void (*change)(jpu_init_param_t &);
        int result;
    } cases[] = {
        {"width 8193", [](jpu_init_param_t &p) { p.width = 8193; }, JPU_RET_INVALID_PARAM},
        {"height 15", [](jpu_init_param_t &p) { p.height = 15; }, JPU_RET_INVALID_PARAM},
        {"width 16, height 8192", [](jpu_init_param_t &p) { p.width = 16, p.height = 8192; }, 0},
        {"output of 1,023 bytes", [](jpu_init_param_t &p) { p.out_size = 1023; }, JPU_RET_INVALID_PARAM},
        {"output of 2,000 bytes", [](jpu_init_param_t &p) { p.out_size = 2000; }, JPU_RET_INVALID_PARAM},
        {"output of 0xFFFC00 bytes", [](jpu_init_param_t &p) { p.out_size = 0xFFFC00; }, 0},
        {"output of 0x1000000 bytes", [](jpu_init_param_t &p) { p.out_size = 0x1000000; },
         JPU_RET_INVALID_PARAM},
        {"output at an odd address", [](jpu_init_param_t &p) { p.out_phys += 4; }, JPU_RET_INVALID_PARAM},
        {"output mapped at an odd address", [](jpu_init_param_t &p) { p.out_virt += 4; },
         JPU_RET_INVALID_PARAM},
        {"no wait callback", [](jpu_init_param_t &p) { p.wait = nullptr; }, JPU_RET_INVALID_PARAM},
        {"format 5", [](jpu_init_param_t &p) { p.format = 5; }, JPU_RET_INVALID_PARAM},
        {"selector 4", [](jpu_init_param_t &p) { p.quant_selector = 4; }, JPU_RET_INVALID_PARAM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        jpu_init_param_t p = params();
        c.change(p);
        // Cleared for each case, since a handle left by an earlier accepted case would look like
        // one set by a refused init.
        handle = nullptr;
        EXPECT_EQ(init(p), c.result);
        EXPECT_EQ(handle != nullptr, c.result == 0);
    }
}

TEST_F(JpuPlain, OneInstanceAndNoSecondFrameWhileOneRuns)
{
    ASSERT_EQ(init(params()), 0);
    jpu_inst_t *second = nullptr;
    EXPECT_EQ(jpu_open_encoder(&second, &handle->inst->open), JPU_RET_FAILURE);
    EXPECT_EQ(jpu_set_option(handle->inst, 99, nullptr), JPU_RET_INVALID_COMMAND);

    // Zero plane addresses do here, as no real unit reads them. The inner start returns without
    // waiting, so the frame counts as running until the finish below.
    jpu_frame_param_t planes{};
    ASSERT_EQ(jpu_start_encoding(handle->inst, &planes), 0);
    EXPECT_EQ(jpu_start_encoding(handle->inst, &planes), JPU_RET_FRAME_NOT_COMPLETE);
    // With the mark cleared, the refusal that follows can only stem from the running frame, not
    // from the instance being prepared already.
    handle->inst->prepared = 0;
    EXPECT_EQ(jpu_prepare_encoder(handle->inst, &planes), JPU_RET_FRAME_NOT_COMPLETE);
    EXPECT_EQ(jpu_close_encoder(handle->inst), JPU_RET_FRAME_NOT_COMPLETE);

    jpu_output_t result{};
    // Set by hand because the inner finish does not call the wait callback that would otherwise
    // set it.
    window[JPU_REG_STATUS / 4] = JPU_STATUS_DONE;
    ASSERT_EQ(jpu_finish_encoding(handle->inst, &result), 0);
    EXPECT_EQ(jpu_finish_encoding(handle->inst, &result), JPU_RET_WRONG_CALL_SEQUENCE) << "no frame runs";
    EXPECT_EQ(jpu_close_encoder(handle->inst), 0);
}

TEST_F(JpuPlain, HandlesOtherThanThePoolsAreInvalid)
{
    // A zeroed instance outside the pool: it is refused for its address, before its contents could
    // matter.
    jpu_inst_t stranger{};
    EXPECT_EQ(jpu_prepare_encoder(&stranger, &stranger), JPU_RET_INVALID_HANDLE);
    EXPECT_EQ(jpu_close_encoder(nullptr), JPU_RET_INVALID_HANDLE);
    jpu_output_t result{};
    EXPECT_EQ(encode(&result), JPU_RET_INVALID_HANDLE) << "before init";
    ASSERT_EQ(init(params()), 0);
    EXPECT_EQ(QV_JPU_ENC(JPU_ENC_CLOSE, &handle, nullptr, nullptr), 0);
    EXPECT_EQ(QV_JPU_ENC(JPU_ENC_CLOSE, &handle, nullptr, nullptr), JPU_RET_INVALID_HANDLE);
    EXPECT_EQ(encode(&result), JPU_RET_INVALID_HANDLE) << "after close";
    EXPECT_EQ(QV_JPU_ENC(0x7F, &handle, nullptr, nullptr), 0) << "unknown operation";
}

TEST_F(JpuPlain, HowAFrameEnds)
{
    struct {
        const char *name;
        uint32_t status;  // what the unit shows
        int answer;       // of the wait callback
        int result;
        int close;  // JPU_ENC_CLOSE's inner close afterwards
    } cases[] = {
        {"done", JPU_STATUS_DONE, 0, 0, 0},
        {"time-out", 0, JPU_RET_TIMEOUT, JPU_RET_TIMEOUT, 0},
        {"output full, wait aborts", JPU_STATUS_FULL, 1, 1, JPU_RET_FRAME_NOT_COMPLETE},
        {"error end", JPU_STATUS_ERROR, 0, JPU_RET_WRONG_CALL_SEQUENCE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(init(params()), 0);
        test_status_after_wait() = c.status;
        test_wait_answer() = c.answer;
        // Cleared so that a status seen after the start comes from this case's callback and not
        // from the case before.
        window[JPU_REG_STATUS / 4] = 0;
        jpu_output_t result{};
        EXPECT_EQ(encode(&result), c.result);
        if (c.result == 0) {
            EXPECT_EQ(result.out_phys, OUT_PHYS);
            EXPECT_EQ(result.out_virt, out);
            EXPECT_EQ(result.size, JPU_HEADER_SPACE) << "the unit wrote nothing";
            EXPECT_EQ(result.header_space, JPU_HEADER_SPACE);
        }
        // A time-out or error end releases the frame, so the close succeeds. After an aborted wait
        // on a full buffer the frame still counts as running and the close is refused; the init
        // below must then recover the busy instance.
        EXPECT_EQ(jpu_close_encoder(handle->inst), c.close);
        // A fresh init after any end is not busy.
        test_status_after_wait() = JPU_STATUS_DONE;
        test_wait_answer() = 0;
        ASSERT_EQ(init(params()), 0);
        window[JPU_REG_STATUS / 4] = 0;
        EXPECT_EQ(encode(&result), 0);
        EXPECT_EQ(QV_JPU_ENC(JPU_ENC_CLOSE, &handle, nullptr, nullptr), 0);
    }
}

TEST_F(JpuPlain, SizeCountsTheScanTheUnitWroteAfterTheHeaderSpace)
{
    jpu_output_t result{};
    struct unit {
        static int wait()
        {
            volatile uint32_t *w = window_ptr();
            // Moves the write pointer on from where the library set it, as a scan of 1,234 bytes
            // would. The reported size is that distance plus the header space in front.
            w[JPU_REG_BUF_WRITE / 4] = w[JPU_REG_BUF_WRITE / 4] + 1234;
            w[JPU_REG_STATUS / 4] = JPU_STATUS_DONE;
            return 0;
        }
    };
    jpu_init_param_t p = params();
    p.wait = unit::wait;
    ASSERT_EQ(init(p), 0);
    ASSERT_EQ(encode(&result), 0);
    EXPECT_EQ(result.size, 1234 + JPU_HEADER_SPACE);
    EXPECT_EQ(reg(JPU_REG_SCAN_START), OUT_PHYS + JPU_HEADER_SPACE);
}
