// The SoC's JPEG unit as the board lays it out: where its register window
// and its work memory sit, its clock requests, and the registers the
// recorder's encoder library programs.  Shared with the simulated board.
#pragma once

#include <cstdint>

// Physical memory reached through /dev/mem.
constexpr uint32_t JPU_REG_PHYS = 0x75300000u;
constexpr uint32_t JPU_REG_WINDOW = 8192;
// Work memory of the snapshot path: the source picture, then the output
// buffer.
constexpr uint32_t JPU_WORK_PHYS = 0x76000000u;
constexpr uint32_t JPU_WORK_SOURCE_SIZE = 0x300000u;  // 1920x1088 4:2:0 fits
constexpr uint32_t JPU_WORK_SIZE = 0x800000u;

// Requests on /dev/clockctrl.
constexpr unsigned long JPU_CLOCK_OFF = 0x70;
constexpr unsigned long JPU_CLOCK_ON = 0x71;

// Register offsets in the window; those named by number are set as the
// unit's programming order asks, their meaning is the unit's own.
enum jpu_reg_t : uint32_t {
    JPU_REG_START = 0x000,
    JPU_REG_STATUS = 0x004,
    JPU_REG_R010 = 0x010,
    JPU_REG_SIZE = 0x014,
    JPU_REG_BLOCKS = 0x018,
    JPU_REG_ORIENT = 0x01C,
    JPU_REG_R020 = 0x020,
    JPU_REG_FORMAT = 0x02C,
    JPU_REG_OPTION = 0x030,
    JPU_REG_Y = 0x034,
    JPU_REG_CB = 0x038,
    JPU_REG_CR = 0x03C,
    JPU_REG_Y_STRIDE = 0x064,
    JPU_REG_C_STRIDE = 0x068,
    JPU_REG_HUFF_CTRL = 0x080,
    JPU_REG_HUFF_DATA = 0x088,
    JPU_REG_QMAT_CTRL = 0x090,
    JPU_REG_QMAT_DATA = 0x098,
    JPU_REG_RESTART = 0x0B0,
    JPU_REG_R110 = 0x110,
    JPU_REG_R114 = 0x114,
    JPU_REG_R140 = 0x140,
    JPU_REG_R144 = 0x144,
    JPU_REG_R148 = 0x148,
    JPU_REG_R14C = 0x14C,
    JPU_REG_BUF_END = 0x208,
    JPU_REG_BUF_WRITE = 0x20C,
    JPU_REG_R210 = 0x210,
    JPU_REG_R214 = 0x214,
    JPU_REG_R218 = 0x218,
    JPU_REG_R21C = 0x21C,
    JPU_REG_R228 = 0x228,
    JPU_REG_R22C = 0x22C,
    JPU_REG_SCAN_START = 0x230,
    JPU_REG_R238 = 0x238,
};

// Status bits: the frame ended, it ended with an error, the output buffer
// is full.
constexpr uint32_t JPU_STATUS_DONE = 1u << 0;
constexpr uint32_t JPU_STATUS_ERROR = 1u << 1;
constexpr uint32_t JPU_STATUS_FULL = 1u << 2;
