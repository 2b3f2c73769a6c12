// The LCD picture the GUI shows under its colour key: the file's layout,
// the scaling, the pictures that must not be shown, and the sim backend's
// row that reads the published file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_lcd_picture.h"
#include "sim/lcd_picture_file.h"

namespace {

// Checks the reader of the published LCD picture at two levels: the conversion from file bytes to
// ARGB pixels, called directly on buffers in memory, and the platform service that finds the file
// under SIM_ROOT. Both use picture_file(), whose pixels each have a different colour, so a wrong
// offset, stride or channel order changes the expected values.
constexpr uint32_t kW = 4, kH = 2;

// Stores v low byte first. The caller makes sure that at + 4 lies within the file.
void put_u32(std::vector<uint8_t> &file, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        file[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A 4x2 picture whose pixel i is (i, 0x10 + i, 0x20 + i), in a file of size bytes.
std::vector<uint8_t> picture_file(size_t size)
{
    // The vector starts zeroed, so bytes past the pixels stay 0. The size must be at least 16 + 8
    // * 3 = 40.
    std::vector<uint8_t> file(size);
    std::memcpy(file.data(), "LCD1", 4);  // offset 0
    put_u32(file, 4, 6);                  // sequence, even: complete
    put_u32(file, 8, kW);                 // width
    put_u32(file, 12, kH);                // height
    for (uint32_t i = 0; i < kW * kH; ++i) {
        file[16 + i * 3] = uint8_t(i);
        file[16 + i * 3 + 1] = uint8_t(0x10 + i);
        file[16 + i * 3 + 2] = uint8_t(0x20 + i);
    }
    return file;
}

TEST(LcdPictureFile, HeaderOffsetsScalingAndRefusals)
{
    std::vector<uint8_t> file = picture_file(SIM_LCD_HEADER_SIZE + kW * kH * 3);
    // Half the picture's size each way: output columns 0 and 1 take source columns 0 and 2 of row
    // 0, with 0xFF as alpha.
    std::vector<uint32_t> argb(2 * 1);
    ASSERT_TRUE(sim_lcd_picture_to_argb(file.data(), file.size(), argb.data(), 2, 1));
    EXPECT_EQ(argb[0], 0xFF001020u) << "pixel (0,0)";
    EXPECT_EQ(argb[1], 0xFF021222u) << "pixel (2,0): every second column";

    // Each case spoils one header field of a good file. Sequence 7 is odd, so a write is under
    // way; height 3 would need 16 + 4 * 3 * 3 = 52 bytes where the file has 40.
    const struct {
        const char *name;
        size_t at;
        uint32_t value;
    } refusals[] = {{"being written", 4, 7},
                    {"no width", 8, 0},
                    {"larger than the file", 12, 3},
                    {"larger than the panel", 8, 801 * 480}};
    for (const auto &r : refusals) {
        std::vector<uint8_t> bad = file;
        put_u32(bad, r.at, r.value);
        EXPECT_FALSE(sim_lcd_picture_to_argb(bad.data(), bad.size(), argb.data(), 2, 1)) << r.name;
    }
    std::vector<uint8_t> foreign = file;
    foreign[0] = 'X';
    EXPECT_FALSE(sim_lcd_picture_to_argb(foreign.data(), foreign.size(), argb.data(), 2, 1));
    // One byte short of the 16-byte header; the length passed counts, not the buffer's real size.
    EXPECT_FALSE(sim_lcd_picture_to_argb(file.data(), 15, argb.data(), 2, 1)) << "truncated header";
}

TEST(LcdPictureService, SimRowReadsThePublishedFileAndTheDeviceHasNone)
{
    char pattern[] = "/tmp/lcd-picture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(mkdir((root + "/sim").c_str(), 0755), 0);
    {
        // Full file size this time, with the small picture at the front and zeros behind it.
        std::vector<uint8_t> file = picture_file(SIM_LCD_FILE_SIZE);
        // The inner block closes the stream, so the bytes are on disk before the service reads
        // them.
        std::ofstream out(root + SIM_LCD_PICTURE_PATH, std::ios::binary);
        out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    }
    setenv("SIM_ROOT", root.c_str(), 1);

    ASSERT_EQ(platform_select("device"), 0);
    EXPECT_EQ(plat_lcd_picture(), nullptr) << "the device's hardware composes the video itself";
    ASSERT_EQ(platform_select("sim"), 0);
    const platform_lcd_picture_ops *lcd = plat_lcd_picture();
    ASSERT_NE(lcd, nullptr);
    std::vector<uint32_t> argb(4 * 2);
    ASSERT_TRUE(lcd->read(argb.data(), 4, 2));
    EXPECT_EQ(argb[0], 0xFF001020u);
    // Index 7 is row 1, column 3: bytes 07 17 27 at offset 16 + 7 * 3 = 37, unscaled.
    EXPECT_EQ(argb[7], 0xFF071727u) << "last pixel of the second row";

    unsetenv("SIM_ROOT");
    ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
