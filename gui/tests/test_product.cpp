// The factory test's checks: what a status frame from the micro controller
// sets, and the GPS check setting the board's clock once, nine hours
// ahead of UTC whatever zone is stored, from the first sentence with the
// time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "gui_test_support.h"
#include "sim/gps_device.h"
#include "system_test_support.h"
#include "system/services/environment.h"
#include "system/control/product_gps.h"
#include "system/control/product_status.h"

namespace {

// Builds a seven-byte frame: a fixed 0x43, the bits, two 16-bit values with the high byte first,
// and the low byte of the sum of those six. For the version row, 0x43 + 0xC4 + 2 + 7 + 0x01 + 0x9A
// is 0x1AB, so the last byte is 0xAB.
std::vector<uint8_t> frame(uint8_t bits, uint16_t first, uint16_t volts)
{
    std::vector<uint8_t> f = {0x43,          bits, uint8_t(first >> 8), uint8_t(first), uint8_t(volts >> 8),
                              uint8_t(volts)};
    unsigned sum = 0;
    for (uint8_t b : f)
        sum += b;
    f.push_back(uint8_t(sum));
    return f;
}

TEST(ProductStatus, FramesSetTheVersionOrTheStatus)
{
    SysStatus &s = *Environment::getSysStatus();
    // Turns 13.0 into a raw count. The 0.5 makes the cast round to the nearest count: 409.65
    // becomes 410, where plain truncation would give 409.
    const uint16_t volts13 = uint16_t((13.0 - 0.94) / 0.02944 + 0.5);
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        ProductStatus::Result result;
        bool versionKnown, statusReceived;
        int acc;
    } cases[] = {
        {"version: no status field changes", frame(0xC4, 0x0207, volts13), ProductStatus::Result::Version,
         true, false, 7},
        {"ACC on", frame(0xC0, 31 * 256, volts13), ProductStatus::Result::Status, false, true, 1},
        {"ACC off", frame(0x40, 31 * 256, volts13), ProductStatus::Result::Status, false, true, 0},
        {"external power lost", frame(0x80, 31 * 256, volts13), ProductStatus::Result::StatusWithoutPower,
         false, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProductStatus status;
        // Neither 7 nor -1.0 comes out of a status frame in the table, so finding them afterwards
        // proves the version frame left the fields alone. The status object is shared, so each row
        // has to set them again.
        s.acc = 7;
        s.sysTemp = -1.0;
        EXPECT_EQ(status.take(c.bytes.data()), c.result);
        EXPECT_EQ(status.versionKnown(), c.versionKnown);
        EXPECT_EQ(status.statusReceived(), c.statusReceived);
        EXPECT_EQ(s.acc, c.acc);
        if (c.versionKnown) {
            EXPECT_EQ(status.versionMajor(), 2);
            EXPECT_EQ(status.versionMinor(), 7);
            EXPECT_EQ(s.sysTemp, -1.0);
        } else {
            EXPECT_NEAR(s.sysTemp, 31.0, 0.05);
            EXPECT_GT(s.voltage, 11.0);
        }
    }
    std::vector<uint8_t> bad = frame(0xC0, 0, volts13);
    // Only the sum is spoiled. The other six bytes still form a status frame, so nothing but the
    // checksum can cause the refusal.
    bad[6]++;
    ProductStatus status;
    guitest::Capture console(STDOUT_FILENO);
    EXPECT_EQ(status.take(bad.data()), ProductStatus::Result::Invalid);
    EXPECT_NE(console.text().find("MICOM : CHECKSUM ERROR"), std::string::npos);
    EXPECT_FALSE(status.statusReceived());
}

class ProductGpsTest : public guitest::DeviceRoot {
protected:
    time_t boardClock()
    {
        timespec now{};
        plat_clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec;
    }
};

TEST_F(ProductGpsTest, TheFirstTimeSentenceSetsTheClockOnceNineHoursAheadWhateverTheStoredZone)
{
    ASSERT_EQ(mkdir(path("/sim").c_str(), 0755), 0);
    // Zone index 34 has an offset of 0, so a clock set from the stored zone would come out nine
    // hours short of the expected time.
    Environment::getTinyStorage()->timeZone = 34;  // UTC
    sim_gps_attach();
    // A non-blocking open for writing fails on a FIFO that has no reader, so the simulated device
    // is attached first.
    const int fifo = open(sim_gps_fifo_path().c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    ProductGps gps;
    ASSERT_TRUE(gps.openGps());
    // The GSA sentence carries no time, so the RMC sentence after it is the first that can set the
    // clock.
    const std::string lines =
        guitest::nmea_sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") +
        guitest::nmea_sentence("GPRMC,030000.00,A,3733.5000,N,12658.0000,E,0.0,0.0,060524,,,A");
    ASSERT_EQ(write(fifo, lines.data(), lines.size()), ssize_t(lines.size()));
    EXPECT_FALSE(gps.clockSet());
    // One poll may return before both sentences have been taken in, so polling repeats until the
    // clock is reported set.
    ASSERT_TRUE(systest::eventually([&] { return gps.poll(50) && gps.clockSet(); }));
    // One hour later than the first. If it were applied, the clock would move by 3600 seconds, far
    // outside the 5 second tolerance below.
    const std::string later =
        guitest::nmea_sentence("GPRMC,040000.00,A,3733.5000,N,12658.0000,E,0.0,0.0,060524,,,A");
    ASSERT_EQ(write(fifo, later.data(), later.size()), ssize_t(later.size()));
    // The polls give the second sentence time to be read. Without them the clock would stay put
    // simply because nothing had arrived.
    for (int i = 0; i < 20; i++)
        gps.poll(50);
    close(fifo);
    EXPECT_TRUE(gps.clockSet());
    // 2024-05-06 03:00:00 UTC plus nine hours; the second sentence did not
    // move the clock.
    EXPECT_NEAR(double(boardClock()), 1714964400.0 + 32400, 5.0);
    EXPECT_NEAR(std::atof(guitest::read_host_file(path("/sim/hwclock")).c_str()), 1714964400.0 + 32400, 5.0)
        << "the hardware clock follows";
    // The storage outlives this test, so the zone returns to 81, the value a default TinyStorage
    // holds.
    Environment::getTinyStorage()->timeZone = 81;
}

}  // namespace
