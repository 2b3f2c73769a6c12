// The report device's records: the host's input_event, every field at its
// offset, one report event and its SYN_REPORT in one write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "proto/wire.h"
#include "sim/report_device.h"

namespace {

// x86-64: 64-bit seconds and microseconds, then type, code, value.
constexpr size_t kRecord = 24;
// The offsets below hold only for this layout: 8 + 8 + 2 + 2 + 4 = 24 bytes. A host with another
// input_event stops the build here.
static_assert(sizeof(input_event) == kRecord, "the host's input_event");

// The low half comes first. The high half is widened before the shift, as shifting a 32-bit value
// by 32 is undefined.
uint64_t get_u64(const uint8_t *p) { return wire_get_u32(p) | (uint64_t{wire_get_u32(p + 4)} << 32); }

TEST(ReportDevice, RecordsCarryTimeTypeCodeAndValueAtTheirOffsets)
{
    char pattern[] = "/tmp/sim-report-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ASSERT_EQ(mkdir((root + "/sim").c_str(), 0755), 0);
    setenv("SIM_ROOT", root.c_str(), 1);
    EXPECT_EQ(sim_report_send(0x22), -1) << "no reader yet";
    ASSERT_EQ(mkfifo((root + "/sim/report.fifo").c_str(), 0644), 0);
    // On Linux a FIFO opened for both reading and writing doesn't wait for a partner, and it
    // counts as the reader the sender needs. O_NONBLOCK makes a missing record fail the read
    // instead of hanging the test.
    int reader = open((root + "/sim/report.fifo").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    time_t before = time(nullptr);
    // Four different bytes, so a swapped or cut value would show.
    ASSERT_EQ(sim_report_send(0x0A0B0C22), 0);
    // One byte of room beyond two records: a longer write would read as 49 and fail the check for
    // 48.
    uint8_t raw[2 * kRecord + 1] = {};
    ASSERT_EQ(read(reader, raw, sizeof raw), ssize_t(2 * kRecord));
    uint64_t seconds = get_u64(raw);
    EXPECT_GE(seconds, uint64_t(before));
    EXPECT_LE(seconds, uint64_t(time(nullptr)));
    EXPECT_LT(get_u64(raw + 8), 1000000u) << "microseconds";
    EXPECT_EQ(wire_get_u16(raw + 16), EV_MSC);
    EXPECT_EQ(wire_get_u16(raw + 18), MSC_RAW);
    EXPECT_EQ(wire_get_u32(raw + 20), 0x0A0B0C22u);
    // The second record starts at byte 24, which puts its type at 40, its code at 42 and its value
    // at 44.
    EXPECT_EQ(wire_get_u16(raw + kRecord + 16), EV_SYN);
    EXPECT_EQ(wire_get_u16(raw + kRecord + 18), SYN_REPORT);
    EXPECT_EQ(wire_get_u32(raw + kRecord + 20), 0u);
    close(reader);
    ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

}  // namespace
