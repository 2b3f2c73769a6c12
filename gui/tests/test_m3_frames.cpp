// The micro controller's frames: byte layouts, sums, conversions and the
// cutting of status frames out of the received bytes.
#include <gtest/gtest.h>

#include <vector>

#include "m3/m3_frames.h"
#include "m3/m3_rx_buffer.h"
#include "sysio/tools.h"

namespace {

// Checks the controller protocol stage by stage, with fixed bytes and no device. Received bytes go
// into M3RxBuffer, which cuts out seven-byte frames; m3_decode_status() splits a frame into bits
// and words, and the conversion functions turn the words into degrees and volts. Commands go the
// other way through m3_encode_command(). The status() helper builds frames with a correct sum, and
// tests that need a broken frame damage it afterwards.
TEST(M3CommandFrame, EveryByteOfEveryCommand)
{
    struct Case {
        const char *name;
        M3CmdFrame frame;
        // The last byte is the low byte of the sum of the first three: 0x32 + 0x04 + 0x1E is 0x54,
        // and 0x32 + 0xF0 + 0x20 is 0x142, sent as 0x42.
        uint8_t expected[4];
    } cases[] = {
        {"poll", {M3_CMD_POLL, 0}, {0x32, 0x01, 0x00, 0x33}},
        {"reset", {M3_CMD_RESET, 0}, {0x32, 0x02, 0x00, 0x34}},
        {"poweroff", {M3_CMD_POWEROFF, 0}, {0x32, 0x03, 0x00, 0x35}},
        {"start", {M3_CMD_START, M3_START_ARGUMENT}, {0x32, 0x04, 0x1E, 0x54}},
        {"heat off", {M3_CMD_HEAT_OFF, 0}, {0x32, 0x05, 0x00, 0x37}},
        {"version", {M3_CMD_VERSION, 0}, {0x32, 0x08, 0x00, 0x3A}},
        {"sum wraps", {0xF0, 0x20}, {0x32, 0xF0, 0x20, 0x42}},
    };
    for (const Case &c : cases) {
        uint8_t out[M3_CMD_FRAME_SIZE] = {};
        m3_encode_command(c.frame, out);
        for (size_t i = 0; i < M3_CMD_FRAME_SIZE; i++)
            EXPECT_EQ(out[i], c.expected[i]) << c.name << " byte " << i;
    }
}

// Builds a status frame whose last byte is the sum of the six before it, modulo 256. The bytes 43
// C0 0C 80 01 8D add up to 0x21D, so the frame ends in 0x1D.
std::vector<uint8_t> status(uint8_t bits, uint8_t t0, uint8_t t1, uint8_t v0, uint8_t v1)
{
    std::vector<uint8_t> frame = {0x43, bits, t0, t1, v0, v1, 0};
    unsigned sum = 0;
    for (int i = 0; i < 6; i++)
        sum += frame[i];
    frame[6] = uint8_t(sum);
    return frame;
}

TEST(M3StatusFrame, OffsetsBitsAndValidity)
{
    // 0x80 is acc, 0x40 external power and 0x10 the power key; 0x04, left clear here, would mark a
    // version.
    std::vector<uint8_t> frame = status(0x80 | 0x40 | 0x10, 0x0C, 0x80, 0x01, 0x8D);
    M3StatusFrame parsed = m3_decode_status(frame.data());
    EXPECT_TRUE(parsed.valid());
    EXPECT_TRUE(parsed.acc());
    EXPECT_TRUE(parsed.externalPower());
    EXPECT_TRUE(parsed.powerKey());
    EXPECT_FALSE(parsed.carriesVersion());
    EXPECT_EQ(parsed.temperatureWord, 0x0C80);  // bytes 2 (high) and 3
    EXPECT_EQ(parsed.voltageWord, 0x018D);      // bytes 4 (high) and 5
    EXPECT_EQ(parsed.receivedSum, frame[6]);

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        // Validity needs a good sum, a good header and status bits other than 0xFF, so a frame can
        // pass both checks and still be refused.
        bool valid, sumOk, headerOk;
    } cases[] = {
        {"bad sum",
         [] {
             auto f = status(0xC0, 0, 0, 1, 0x90);
             f[6]++;
             return f;
         }(),
         false, false, true},
        {"bad header",
         [] {
             auto f = status(0xC0, 0, 0, 1, 0x90);
             f[0] = 0x44;
             // Raised along with the header, so the sum still matches and the header is the only
             // fault.
             f[6]++;
             return f;
         }(),
         false, true, false},
        {"status 0xFF", status(0xFF, 0, 0, 1, 0x90), false, true, true},
        {"acc off, no power", status(0x00, 0, 0, 1, 0x90), true, true, true},
    };
    for (const Case &c : cases) {
        M3StatusFrame f = m3_decode_status(c.bytes.data());
        EXPECT_EQ(f.valid(), c.valid) << c.name;
        EXPECT_EQ(f.sumOk, c.sumOk) << c.name;
        EXPECT_EQ(f.headerOk, c.headerOk) << c.name;
    }
    // The vector is gone after this statement, so the decoded frame must not refer back to its
    // bytes.
    M3StatusFrame off = m3_decode_status(status(0x00, 0, 0, 1, 0x90).data());
    EXPECT_FALSE(off.acc());
    EXPECT_FALSE(off.externalPower());
    EXPECT_FALSE(off.powerKey());
}

// The same byte vectors the simulated controller's coding is checked against.
TEST(M3StatusFrame, ReferenceVectors)
{
    struct Case {
        const char *name;
        uint8_t bytes[7];
        bool acc, power, key;
        double degrees, shown;
    } cases[] = {
        {"12.5 C, 12.0 V, acc and power",
         {0x43, 0xC0, 0x0C, 0x80, 0x01, 0x8D, 0x1D},
         true,
         true,
         false,
         12.5,
         12.0},
        {"1.5625 C, 12.1 V, power only",
         {0x43, 0x40, 0x01, 0x90, 0x01, 0x90, 0xA5},
         false,
         true,
         false,
         1.5625,
         12.1},
        {"-0.03124 C with the key",
         {0x43, 0xD0, 0xFF, 0xF8, 0x00, 0x00, 0x0A},
         true,
         true,
         true,
         -0.03124,
         0.94},
    };
    for (const Case &c : cases) {
        M3StatusFrame f = m3_decode_status(c.bytes);
        // Stops here on an invalid frame, whose fields would mean nothing below.
        ASSERT_TRUE(f.valid()) << c.name;
        EXPECT_EQ(f.acc(), c.acc) << c.name;
        EXPECT_EQ(f.externalPower(), c.power) << c.name;
        EXPECT_EQ(f.powerKey(), c.key) << c.name;
        EXPECT_NEAR(m3_temperature(f.temperatureWord), c.degrees, 1e-9) << c.name;
        EXPECT_NEAR(m3_shown_voltage(m3_raw_voltage(f.voltageWord)).shown, c.shown, 1e-6) << c.name;
    }
    // 0xC4 is acc and power plus the version bit, and the temperature bytes then hold major and
    // minor. Ask carriesVersion() before converting them: read as a temperature, 01 02 would pass
    // for 1.0 degree.
    const uint8_t version[7] = {0x43, 0xC4, 0x01, 0x02, 0x01, 0x90, 0x9B};
    M3StatusFrame v = m3_decode_status(version);
    ASSERT_TRUE(v.valid() && v.carriesVersion());
    EXPECT_EQ(v.versionMajor(), 1);
    EXPECT_EQ(v.versionMinor(), 2);
}

TEST(M3StatusFrame, FirmwareVersionInTheTemperatureBytes)
{
    M3StatusFrame f = m3_decode_status(status(0xC4, 0x01, 0x07, 0x01, 0x90).data());
    ASSERT_TRUE(f.carriesVersion());
    EXPECT_EQ(f.versionMajor(), 1);
    EXPECT_EQ(f.versionMinor(), 7);
}

TEST(M3Conversions, Temperatures)
{
    struct Case {
        uint8_t high, low;
        double degrees;
    } cases[] = {
        {0x0C, 0x80, 12.5}, {0x01, 0x90, 1.5625}, {0xFF, 0xF8, -0.03124}, {0x00, 0x00, 0.0},
        {0x2D, 0x00, 45.0}, {0x46, 0x00, 70.0},   {0x5A, 0x00, 90.0},     {0xFF, 0x00, -1.0 * 0.03124 * 32},
        {0x00, 0x07, 0.0},  // the low three bits are below the resolution
    };
    // The word is signed and counts in steps of eight. 0x0C80 is 400 steps of 0.03125, or 12.5;
    // below zero the step is 0.03124, so 0xFFF8, one step down, gives -0.03124. The tolerance of
    // 1e-9 is tight enough to tell the two steps apart.
    for (const Case &c : cases)
        EXPECT_NEAR(m3_temperature(uint16_t(c.high << 8 | c.low)), c.degrees, 1e-9)
            << std::hex << int(c.high) << " " << int(c.low);
}

TEST(M3Conversions, VoltagesThroughTheTable)
{
    struct Case {
        const char *name;
        uint16_t word;
        double raw, shown;
        bool error;
    } cases[] = {
        {"397", 0x018D, 12.62768, 12.0, false},           {"400", 0x0190, 12.716, 12.1, false},
        {"below the table", 291, 9.50704, 9.50704, true}, {"zero", 0, 0.94, 0.94, true},
        {"above 30 V", 0x0400, 31.08656, 31.08656, true},
    };
    for (const Case &c : cases) {
        // The raw value is word * 0.02944 + 0.94, so 400 gives 12.716 and a word of 0 still gives
        // 0.94.
        double raw = m3_raw_voltage(c.word);
        EXPECT_NEAR(raw, c.raw, 1e-4) << c.name;
        // Outside the table's range the raw value comes back unchanged with the error flag set;
        // inside, the table replaces it.
        M3Voltage v = m3_shown_voltage(raw);
        EXPECT_NEAR(v.shown, c.shown, 1e-4) << c.name;
        EXPECT_EQ(v.error, c.error) << c.name;
    }
    M3Voltage low = m3_shown_voltage(9.5);
    EXPECT_DOUBLE_EQ(low.shown, 9.5);
    EXPECT_TRUE(low.error);
}

TEST(M3Conversions, TableRowsAtTheirEdges)
{
    struct Case {
        const char *name;
        double raw, shown;
    } cases[] = {
        {"lowest in range", 10.1, 10.1},  // row 0's threshold is above: row 0
        {"exactly row 20's threshold", 12.65, 12.0},
        {"just above row 20's", 12.6501, 12.1},
        {"top of range", 30.0, 28.6},  // first threshold >= 30.0 is row 186 (30.05)
        {"row 12 threshold", 11.80, 11.2},
    };
    // The row used is the first whose threshold is at or above the raw value. 12.65 therefore
    // stays in row 20 and shows 12.0, while 12.6501 moves on to the next row and shows 12.1.
    for (const Case &c : cases)
        EXPECT_NEAR(m3_shown_voltage(c.raw).shown, c.shown, 1e-9) << c.name;
    EXPECT_DOUBLE_EQ(get_volt_value(200), 30.0);
    EXPECT_NEAR(get_volt_value(199), 30.0, 1e-9);
}

TEST(M3RxBuffer, FramesNoiseAndSplits)
{
    std::vector<uint8_t> a = status(0xC0, 0x0C, 0x80, 0x01, 0x8D);
    std::vector<uint8_t> b = status(0x40, 0x01, 0x90, 0x01, 0x90);

    M3RxBuffer rx;
    std::vector<uint8_t> two = a;
    two.insert(two.end(), b.begin(), b.end());
    // Both frames arrive in one append, so each nextFrame() call must remove one frame and leave
    // the rest.
    ASSERT_TRUE(rx.append(two.data(), two.size()));
    uint8_t frame[7];
    ASSERT_TRUE(rx.nextFrame(frame));
    EXPECT_EQ(frame[1], 0xC0) << "first frame first";
    ASSERT_TRUE(rx.nextFrame(frame));
    EXPECT_EQ(frame[1], 0x40);
    EXPECT_FALSE(rx.nextFrame(frame));
    EXPECT_EQ(rx.size(), 0u);

    // Noise in front is dropped, the frame found; a split frame waits for its tail.
    std::vector<uint8_t> noisy = {0x00, 0x11, 0xFF};
    noisy.insert(noisy.end(), a.begin(), a.begin() + 5);
    ASSERT_TRUE(rx.append(noisy.data(), noisy.size()));
    EXPECT_FALSE(rx.nextFrame(frame));
    // Of the eight bytes the three in front are dropped, and the five from the header on are kept
    // for the next append.
    EXPECT_EQ(rx.size(), 5u);
    ASSERT_TRUE(rx.append(a.data() + 5, 2));
    ASSERT_TRUE(rx.nextFrame(frame));
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 7), a);
    // Waiting for the tail is not a failed scan, because a header was found.
    EXPECT_EQ(rx.failedScans(), 0);

    // Noise without a header is dropped whole and counts one failed scan.
    std::vector<uint8_t> noise(20, 0x55);
    ASSERT_TRUE(rx.append(noise.data(), noise.size()));
    EXPECT_FALSE(rx.nextFrame(frame));
    EXPECT_EQ(rx.size(), 0u);
    EXPECT_EQ(rx.failedScans(), 1);
    // The count runs over scans in a row, so the same noise again makes it two.
    ASSERT_TRUE(rx.append(noise.data(), noise.size()));
    EXPECT_FALSE(rx.nextFrame(frame));
    EXPECT_EQ(rx.failedScans(), 2);
    // A frame at the first byte ends the run.
    ASSERT_TRUE(rx.append(b.data(), b.size()));
    EXPECT_TRUE(rx.nextFrame(frame));
    EXPECT_EQ(rx.failedScans(), 0);
}

TEST(M3RxBuffer, OverflowDropsTheNewBytes)
{
    M3RxBuffer rx;
    // Leaves exactly three bytes free. Four are refused as a whole, with the size unchanged, and
    // three then fill the buffer to its last byte.
    std::vector<uint8_t> header(M3RxBuffer::kCapacity - 3, 0x43);
    ASSERT_TRUE(rx.append(header.data(), header.size()));
    uint8_t four[4] = {1, 2, 3, 4};
    EXPECT_FALSE(rx.append(four, 4));
    EXPECT_EQ(rx.size(), header.size());
    EXPECT_TRUE(rx.append(four, 3));
}

}  // namespace
