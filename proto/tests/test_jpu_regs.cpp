// The JPEG unit's place on the board and its register offsets.
#include <gtest/gtest.h>

#include "proto/jpu_regs.h"

TEST(JpuBoard, MemoryAndClock)
{
    EXPECT_EQ(JPU_REG_PHYS, 0x75300000u);
    EXPECT_EQ(JPU_REG_WINDOW, 8192u);
    EXPECT_EQ(JPU_WORK_PHYS, 0x76000000u);
    EXPECT_EQ(JPU_WORK_SOURCE_SIZE, 0x300000u);
    // Room for one 1920 x 1088 picture at one and a half bytes per pixel: 3,133,440 bytes against
    // 3,145,728, leaving 12,288 spare. A larger picture size would need this area checked again.
    EXPECT_GE(JPU_WORK_SOURCE_SIZE, 1920u * 1088u * 3u / 2u);
    EXPECT_EQ(JPU_WORK_SIZE, 0x800000u);
    // The two clock values differ in bit 0 alone.
    EXPECT_EQ(JPU_CLOCK_OFF, 0x70u);
    EXPECT_EQ(JPU_CLOCK_ON, 0x71u);
}

TEST(JpuBoard, RegisterOffsets)
{
    // Rows labelled with a bare offset have no other name in this table. Every offset is a
    // multiple of 4, and the list has gaps, such as 0x024 and 0x028, which nothing here checks.
    struct {
        const char *name;
        uint32_t offset, expected;
    } regs[] = {
        {"start", JPU_REG_START, 0x000},
        {"status", JPU_REG_STATUS, 0x004},
        {"0x010", JPU_REG_R010, 0x010},
        {"size", JPU_REG_SIZE, 0x014},
        {"blocks", JPU_REG_BLOCKS, 0x018},
        {"orientation", JPU_REG_ORIENT, 0x01C},
        {"0x020", JPU_REG_R020, 0x020},
        {"format", JPU_REG_FORMAT, 0x02C},
        {"option", JPU_REG_OPTION, 0x030},
        {"Y", JPU_REG_Y, 0x034},
        {"Cb", JPU_REG_CB, 0x038},
        {"Cr", JPU_REG_CR, 0x03C},
        {"Y stride", JPU_REG_Y_STRIDE, 0x064},
        {"C stride", JPU_REG_C_STRIDE, 0x068},
        {"Huffman ctrl", JPU_REG_HUFF_CTRL, 0x080},
        {"Huffman data", JPU_REG_HUFF_DATA, 0x088},
        {"quant ctrl", JPU_REG_QMAT_CTRL, 0x090},
        {"quant data", JPU_REG_QMAT_DATA, 0x098},
        {"restart", JPU_REG_RESTART, 0x0B0},
        {"0x110", JPU_REG_R110, 0x110},
        {"0x114", JPU_REG_R114, 0x114},
        {"0x140", JPU_REG_R140, 0x140},
        {"0x144", JPU_REG_R144, 0x144},
        {"0x148", JPU_REG_R148, 0x148},
        {"0x14C", JPU_REG_R14C, 0x14C},
        {"buffer end", JPU_REG_BUF_END, 0x208},
        {"write position", JPU_REG_BUF_WRITE, 0x20C},
        {"0x210", JPU_REG_R210, 0x210},
        {"0x214", JPU_REG_R214, 0x214},
        {"0x218", JPU_REG_R218, 0x218},
        {"0x21C", JPU_REG_R21C, 0x21C},
        {"0x228", JPU_REG_R228, 0x228},
        {"0x22C", JPU_REG_R22C, 0x22C},
        {"scan start", JPU_REG_SCAN_START, 0x230},
        {"0x238", JPU_REG_R238, 0x238},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names each wrong register.
    for (const auto &r : regs)
        EXPECT_EQ(r.offset, r.expected) << r.name;
    // Separate bits, so one status word can report several of them at once: done with full would
    // read 5.
    EXPECT_EQ(JPU_STATUS_DONE, 1u);
    EXPECT_EQ(JPU_STATUS_ERROR, 2u);
    EXPECT_EQ(JPU_STATUS_FULL, 4u);
}
