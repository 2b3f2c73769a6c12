// State of the still-picture path, shared by its units (capture requests,
// JPEG unit, file writer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "hal/velko/jpu/jpu_enc.h"
#include "qv_mux/qv_mux_abi.h"

struct snapshot_hal_t {
    int mem_fd = -1;
    volatile void *reg_base = nullptr;
    size_t reg_size = 0;
    uint8_t *work = nullptr;
    int clock_fd = -1;
    int opened = -1;
    time_t taken = 0;
    int enc_initialised = 0;
    jpu_handle_t *handle = nullptr;
    mux_jpeg_frames still{};
};

snapshot_hal_t &snapshot_hal(void);
// The capture time that names the next file: now, on the board's clock.
void snapshot_take_time(void);
