// The SoC's JPEG unit as a still-picture encoder: one entry point that
// opens the unit's one encoder instance, writes the JPEG header (markers up
// to the frame header), programs and starts the unit and waits for the
// scan it writes 600 bytes into the output buffer.  Every call answers one
// of the result codes below; the library keeps no thread and takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>

enum jpu_op_t {
    JPU_ENC_INIT = 0,
    JPU_ENC_ENCODE = 0x12,
    JPU_ENC_CLOSE = 0x20,
};

enum jpu_result_t {
    JPU_RET_SUCCESS = 0,
    JPU_RET_FAILURE = 1,  // no free instance; also a wait the callback aborted
    JPU_RET_INVALID_HANDLE = 4,
    JPU_RET_INVALID_PARAM = 5,
    JPU_RET_INVALID_COMMAND = 6,
    JPU_RET_FRAME_NOT_COMPLETE = 9,  // the unit is busy with a frame
    JPU_RET_WRONG_CALL_SEQUENCE = 13,
    JPU_RET_ALREADY_PREPARED = 14,
    JPU_RET_TIMEOUT = 16,
};

enum jpu_format_t {
    JPU_FORMAT_420 = 0,
    JPU_FORMAT_422 = 1,
    JPU_FORMAT_422_V = 2,
    JPU_FORMAT_444 = 3,
    JPU_FORMAT_GREY = 4,
};

// The scan starts this far into the output buffer; the header goes in front.
constexpr uint32_t JPU_HEADER_SPACE = 600;

using jpu_copy_fn = void *(*)(void *dst, const void *src, size_t len);
using jpu_fill_fn = void *(*)(void *dst, int value, size_t len);
// Called while the unit works: JPU_RET_TIMEOUT gives up; called again when
// the output buffer is full, where any non-zero answer aborts.
using jpu_wait_fn = int (*)(void);

// Argument of JPU_ENC_INIT.
struct jpu_init_param_t {
    volatile void *reg_base;  // the mapped register window
    int32_t format;           // jpu_format_t
    int32_t width;
    int32_t height;
    int32_t restart_interval;  // in MCUs, 0 none
    int32_t unused;
    int32_t quant_selector;  // 0..3
    int32_t option;
    uint32_t out_phys;
    uint8_t *out_virt;
    uint32_t out_size;
    uint32_t reserved;
    jpu_copy_fn copy;
    jpu_fill_fn fill;
    jpu_wait_fn wait;
};

// Argument of JPU_ENC_ENCODE.
struct jpu_frame_param_t {
    uint32_t y_phys;
    uint32_t cb_phys;
    uint32_t cr_phys;
    uint32_t unused;
    uint8_t *header_buf;  // null for none
    uint32_t header_size;
};

// Result of JPU_ENC_ENCODE.
struct jpu_output_t {
    uint32_t out_phys;
    uint8_t *out_virt;
    uint32_t size;          // header space included
    uint32_t header_space;  // JPU_HEADER_SPACE
};

struct jpu_handle_t;

// op is a jpu_op_t; JPU_ENC_INIT stores the handle in *handle.
int QV_JPU_ENC(int op, jpu_handle_t **handle, void *param, void *output);
