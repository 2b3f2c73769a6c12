// The rear video chip's check attribute on the simulated board: it reads
// the rear camera's plug state, and the GUI's arming writes (1/0) do not
// change that reading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "sim/rear_chip_device.h"

namespace {

// Runs the simulated platform on a temporary root. reading() and arm() both go through the plat_
// calls with the same attribute path, while sim_rear_camera_plug() changes the plug state from the
// board's side.
class RearChip : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sim-rear-chip-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Only the chip's folder is made, not the attribute in it, so the first reading of a test
        // finds nothing to open.
        ASSERT_EQ(
            system(("mkdir -p " + root + "/sim " + root + "/sys/devices/platform/i2c-gpio.2/i2c-2/2-0044")
                       .c_str()),
            0);
        setenv("SIM_ROOT", root.c_str(), 1);
        ASSERT_EQ(platform_select("sim"), 0);
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + root + "'").c_str()), 0); }
    // As the recorder and the GUI read it: at most 7 characters.
    std::string reading()
    {
        int fd = plat_open(SIM_REAR_CHECK_PATH, O_RDONLY);
        if (fd < 0)
            return "unreadable";
        // One byte more than is read. The text is built from the returned length, so an empty
        // attribute gives "" and stays distinct from "unreadable".
        char text[8] = {};
        ssize_t got = plat_read(fd, text, sizeof text - 1);
        plat_close(fd);
        return got < 0 ? "unreadable" : std::string(text, size_t(got));
    }
    int arm(const char *value)
    {
        // The write is a shell line like the programs use; the result is 0 when the board took the
        // value.
        return plat_system(("/bin/echo " + std::string(value) + " > " + SIM_REAR_CHECK_PATH).c_str());
    }
    std::string root;
};

TEST_F(RearChip, CheckReadsThePlugStateWhateverWasWritten)
{
    EXPECT_EQ(reading(), "unreadable") << "a board without the chip has no attribute";
    // The steps build on each other. The telling ones write the opposite of the plug state: "1"
    // while the camera is out must still read "0\n", and "0" while it is in must still read "1\n".
    // A plain file would give back what was written.
    const struct {
        const char *step;
        int plugged;  // -1: leave as it is
        const char *armed;
        const char *reads;
    } steps[] = {
        {"plugged in", 1, nullptr, "1\n"}, {"insertion checking off (the menu opens)", -1, "0", "1\n"},
        {"taken out", 0, nullptr, "0\n"},  {"insertion checking on", -1, "1", "0\n"},
        {"put back", 1, nullptr, "1\n"},   {"insertion checking off again", -1, "0", "1\n"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        if (s.plugged >= 0) {
            ASSERT_EQ(sim_rear_camera_plug(s.plugged == 1), 0);
        }
        if (s.armed) {
            EXPECT_EQ(arm(s.armed), 0);
        }
        EXPECT_EQ(reading(), s.reads);
    }
    // The camera was last put back, so the refused write must leave "1\n" standing.
    EXPECT_NE(arm("7"), 0) << "only 1 and 0 arm or disarm";
    EXPECT_EQ(reading(), "1\n");
}

}  // namespace
